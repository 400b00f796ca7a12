#include "converter/capi/guarded_call.h"

#include "converter/capi/export_state.h"
#include "framework/exc/exc_base.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using lines_t = std::vector<std::string>;

std::string ThreadLine()
{
    return "cil      | >>  |An exception was thrown from thread [" + std::to_string(::GetCurrentThreadId()) + "].";
}

class GuardedCallTest : public ::testing::Test {
protected:
    ~GuardedCallTest() override { capi::CExportState::Instance().TakeLastError(); }

    test::LogCapture log_;
};

TEST_F(GuardedCallTest, CompletedBodyReturnsZeroAndLeavesTheLastErrorAlone)
{
    capi::CExportState::Instance().SetLastError("earlier");
    EXPECT_EQ(capi::GuardedCall("Ctx_Call", [] {}), 0);
    EXPECT_EQ(capi::CExportState::Instance().GetLastError(), "earlier");
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(GuardedCallTest, FailureIsLoggedStoredAndReturnedAsOne)
{
    ::SetLastError(1234);
    const int result = capi::GuardedCall("Ctx_Call", [] {
        exc::runtime_exc_t e("First part.");
        e.AddTrace("trace part");
        throw e;
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(::GetLastError(), 1234u) << "the failure path keeps the thread's last error";
    EXPECT_EQ(capi::CExportState::Instance().GetLastError(), "First part.\n--tr:trace part");
    EXPECT_EQ(log_.Lines(), lines_t({"cil      | ERR |Ctx_Call failed.", "cil      | >>  |First part.",
                                     "cil      | >>  |--tr:trace part", ThreadLine()}));
}

TEST_F(GuardedCallTest, StandardAndForeignThrowsTakeTheSamePath)
{
    EXPECT_EQ(capi::GuardedCall("Ctx_Std", [] { throw std::runtime_error("std failure"); }), 1);
    EXPECT_EQ(capi::CExportState::Instance().GetLastError(), "std failure");

    EXPECT_EQ(capi::GuardedCall("Ctx_Int", [] { throw 42; }), 1);
    EXPECT_EQ(capi::CExportState::Instance().GetLastError(), capi::kUnknownFailure);
    const lines_t lines = log_.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 3], "cil      | ERR |Ctx_Int failed.");
    EXPECT_EQ(lines[lines.size() - 2], std::string("cil      | >>  |") + capi::kUnknownFailure);
}

TEST_F(GuardedCallTest, PointerResultsAndTheKeepingMode)
{
    int value = 0;
    EXPECT_EQ(capi::GuardedCall("Ctx_Ptr", static_cast<int*>(nullptr), capi::last_error_t::store,
                                [&] { return &value; }),
              &value);

    capi::CExportState::Instance().SetLastError("kept");
    int* failed = capi::GuardedCall("Ctx_Keep", &value, capi::last_error_t::keep,
                                    []() -> int* { throw exc::runtime_exc_t("not stored"); });
    EXPECT_EQ(failed, &value);
    EXPECT_EQ(capi::CExportState::Instance().GetLastError(), "kept");
    EXPECT_EQ(log_.Lines().front(), "cil      | ERR |Ctx_Keep failed.");
}

TEST_F(GuardedCallTest, PointerCheckNamesTheArgument)
{
    int value = 0;
    EXPECT_EQ(capi::GuardedCall("Ctx_Check", [&] { capi::CheckPointer(&value, "pValue"); }), 0);
    EXPECT_EQ(capi::GuardedCall("Ctx_Check", [&] { capi::CheckPointer(nullptr, "pValue"); }), 1);
    EXPECT_EQ(capi::CExportState::Instance().GetLastError(), "Invalid pValue pointer.");
}

}  // namespace
