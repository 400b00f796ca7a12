#include "converter/registry/registry_transaction.h"

#include "converter/library_log.h"
#include "platform/ktm/ktm.h"
#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Windows::Registry::CRegistryTransaction;

// Restores the library log level a test changed.
class level_scope_t {
public:
    explicit level_scope_t(std::int32_t level) : previous_(CLibraryLog::Instance().Level())
    {
        CLibraryLog::Instance().SetLevel(level);
    }
    ~level_scope_t() { CLibraryLog::Instance().SetLevel(previous_); }
    level_scope_t(const level_scope_t&) = delete;
    level_scope_t& operator=(const level_scope_t&) = delete;

private:
    std::int32_t previous_;
};

TEST(RegistryTransaction, NamesUpTo63Characters)
{
    const CRegistryTransaction longest(std::wstring(63, L'n'));
    EXPECT_EQ(std::wstring(63, L'n'), longest.GetName());
    EXPECT_NE(nullptr, longest.GetHandle());

    const auto e = test::ThrownBy<exc::runtime_exc_t>([] { CRegistryTransaction(std::wstring(64, L'n')); });
    EXPECT_EQ(test::OnlyMessage("Argument description is out of range."), e.GetParts());
}

TEST(RegistryTransaction, TracesCreationAndCommitAtLevelOne)
{
    const level_scope_t level(1);
    test::LogCapture capture;
    CRegistryTransaction transaction(L"HyperV_Create_{x}");
    transaction.Commit();
    EXPECT_THAT(capture.Lines(),
                ElementsAre(HasSubstr("[Registry] Creating registry transaction (\"HyperV_Create_{x}\" name)"),
                            HasSubstr("[Registry] Committing registry transaction (\"HyperV_Create_{x}\" name)")));
}

TEST(RegistryTransaction, ASecondCommitFails)
{
    const level_scope_t level(0);
    test::LogCapture capture;
    CRegistryTransaction transaction(L"Twice");
    transaction.Commit();
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { transaction.Commit(); });
    EXPECT_EQ(DWORD(platform::ktm::kTransactionNotActive), e.GetCode());
    EXPECT_EQ("Failed to commit \"Twice\" registry transaction.", test::PartTexts(e).at(1));
    EXPECT_TRUE(capture.Lines().empty());
}

}  // namespace
