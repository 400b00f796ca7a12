#include "converter/capi/export_state.h"

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

TEST(ExportStateTest, LastErrorTextsBelongToTheirThread)
{
    capi::CExportState state;
    EXPECT_EQ(state.GetLastError(), "");
    state.SetLastError("first");
    state.SetLastError("second");

    std::string otherBefore;
    std::string otherTaken;
    std::thread other([&] {
        otherBefore = state.GetLastError();
        state.SetLastError("other");
        otherTaken = state.TakeLastError();
    });
    other.join();

    EXPECT_EQ(otherBefore, "");
    EXPECT_EQ(otherTaken, "other");
    EXPECT_EQ(state.GetLastError(), "second");
    EXPECT_EQ(state.TakeLastError(), "second");
    EXPECT_EQ(state.TakeLastError(), "");
}

struct counted_t {
    explicit counted_t(int& destroyed) : destroyed_(destroyed) {}
    ~counted_t() { ++destroyed_; }
    int& destroyed_;
};

TEST(ExportStateTest, RegistryHoldsTheOnlyLongLivedOwner)
{
    capi::CExportState state;
    int destroyed = 0;
    auto object = std::make_shared<counted_t>(destroyed);
    const std::uint64_t id = capi::HandleId(object.get());
    state.RegisterObject(id, object);
    object.reset();
    EXPECT_EQ(destroyed, 0);

    auto found = state.GetObject<counted_t>(id);
    state.RemoveObject(id);
    EXPECT_EQ(destroyed, 0) << "a caller's copy keeps the object alive";
    found.reset();
    EXPECT_EQ(destroyed, 1);

    state.RemoveObject(id);
    state.RemoveObject(0);
}

TEST(ExportStateTest, LookupFailuresHaveFixedTexts)
{
    capi::CExportState state;
    auto missing = test::ThrownBy<exc::runtime_exc_t>([&] { state.GetObject<int>(42); });
    EXPECT_STREQ(missing.what(), "Failed to get object by its id: no such object");

    state.RegisterObject(42, std::make_shared<int>(1));
    auto twice = test::ThrownBy<exc::runtime_exc_t>([&] { state.RegisterObject(42, std::make_shared<int>(2)); });
    EXPECT_STREQ(twice.what(), "Failed to register object: object has already been registered");
    EXPECT_EQ(*state.GetObject<int>(42), 1);

    auto wrongType = test::ThrownBy<boost::bad_any_cast>([&] { state.GetObject<long>(42); });
    EXPECT_STREQ(wrongType.what(), "boost::bad_any_cast: failed conversion using boost::any_cast");
}

}  // namespace
