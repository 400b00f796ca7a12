/*
 * Tests CRegistryTransaction on its own and on a scratch hive. The plain tests check the name
 * limit (63 characters are accepted, 64 throw), the traces written at log level 1, and that a
 * second commit fails with the transaction-not-active code. The fixture requests KTM emulation
 * once per suite and seeds each hive with Existing=1 and an empty Enum key. ChangeLikeARun then
 * adds keys and values, replaces Existing and locks a Properties key, all through one transaction.
 * The tests show these changes vanish when the transaction is destroyed uncommitted and stay after
 * Commit.
 */
#include "converter/registry/registry_transaction.h"

#include "converter/common/library_log.h"
#include "converter/registry/registry_operations.h"
#include "framework/exc/win_sys_exc.h"
#include "platform/ktm/ktm.h"
#include "support/exception_checks.h"
#include "support/hive_fixture.h"
#include "support/library_log_level.h"
#include "support/tree_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::ElementsAre;
using Windows::Registry::CRegistryTransaction;

TEST(RegistryTransaction, NamesUpTo63Characters)
{
    // 63 characters is the longest name accepted, and such a transaction still gets a non-null
    // handle.
    const CRegistryTransaction longest(std::wstring(63, L'n'));
    EXPECT_EQ(std::wstring(63, L'n'), longest.GetName());
    EXPECT_NE(nullptr, longest.GetHandle());

    // One character more throws runtime_exc_t from the constructor, so no transaction object is
    // ever made.
    const auto e = test::ThrownBy<exc::runtime_exc_t>([] { CRegistryTransaction(std::wstring(64, L'n')); });
    EXPECT_EQ(test::OnlyMessage("Argument description is out of range."), e.GetParts());
}

TEST(RegistryTransaction, TracesCreationAndCommitAtLevelOne)
{
    // At level 1 both the creation and the commit are traced; the test below uses level 0 and
    // expects no lines at all.
    test::library_log_level_t level(1);
    CRegistryTransaction transaction(L"HyperV_Create_{x}");
    transaction.Commit();
    // Creation is traced before commit, and each line quotes the name given to the constructor.
    EXPECT_THAT(level.Texts(), ElementsAre("[Registry] Creating registry transaction (\"HyperV_Create_{x}\" name)",
                                           "[Registry] Committing registry transaction (\"HyperV_Create_{x}\" name)"));
}

TEST(RegistryTransaction, ASecondCommitFails)
{
    test::library_log_level_t level(0);
    CRegistryTransaction transaction(L"Twice");
    transaction.Commit();
    // The first commit ended the transaction, so the second fails with a system exception rather
    // than succeeding quietly.
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { transaction.Commit(); });
    EXPECT_EQ(DWORD(platform::ktm::kTransactionNotActive), e.GetCode());
    // The named failure text is the second of the exception's message parts.
    EXPECT_EQ("Failed to commit \"Twice\" registry transaction.", test::PartTexts(e).at(1));
    // At level 0 not even the failed commit is traced.
    EXPECT_TRUE(level.Texts().empty());
}

}  // namespace

namespace {

namespace reg = Windows::Registry;

// A run's changes through its transacted key: created keys, new and replaced
// values, and the lock that the run puts on its Properties keys.
void ChangeLikeARun(const CRegistryTransaction& transaction, HKEY hive)
{
    // An empty subkey opens the hive key itself through the transaction, so the keys created below
    // root belong to it, as the rollback test shows.
    const reg::key_t root = reg::OpenSubKeyTransacted(transaction, reg::key_t(new win::win_reg_key_t(hive)), L"");
    const reg::key_t device = reg::CreateSubKey(root, L"Enum\\VMBUS\\Device");
    reg::WriteString(device, L"Service", L"netvsc");
    // The fixture seeds Existing as 1, so this replaces a value, while New adds one.
    reg::WriteInt32(root, L"Existing", 2);
    reg::WriteMultiString(root, L"New", {L"a", L"b"});
    const reg::key_t properties = reg::CreateSubKey(device, L"Properties");
    // The lock goes on before the child key is created below it; CommittedChangesAreKept later
    // finds the key unreadable by the test's user.
    reg::SetSecurity(properties, L"O:SYG:SYD:P(A;CI;KA;;;SY)");
    reg::WriteInt32(reg::CreateSubKey(properties, L"{guid}\\0004"), L"Rank", 0xFF0000);
}

class RegistryTransactionRuns : public ::testing::Test {
protected:
    // Runs once, before any test in the suite creates a transaction.
    static void SetUpTestSuite() { platform::ktm::RequestEmulation(); }

    // Each test gets a fresh hive holding a DWORD Existing=1 and an empty Enum key, so
    // Enum\VMBUS\Device is created under a key that already exists.
    RegistryTransactionRuns()
        : hive_([](test::scratch_key_t& key) {
              key.Put(L"Existing", REG_DWORD, test::NumberBytes<DWORD>(1));
              key.CreateChild(L"Enum");
          })
    {
    }

    // A handle of the caller's own, as a host passes its hive key.
    HKEY HiveKey() const { return hive_.Open(L""); }

    test::hive_fixture_t hive_;
};

TEST_F(RegistryTransactionRuns, DroppingTheTransactionLeavesTheHiveAsItWas)
{
    // A dump of the whole tree, taken before any change, is the reference for the rollback.
    const std::string before = test::DumpTree(hive_.Root());
    {
        const CRegistryTransaction transaction(L"HyperV_Create_{dropped}");
        ChangeLikeARun(transaction, HiveKey());
        // While the transaction is alive the changes already show in the hive.
        EXPECT_NE(before, test::DumpTree(hive_.Root()));
    }
    // Destroying the transaction without Commit brings back the exact dump from before.
    EXPECT_EQ(before, test::DumpTree(hive_.Root()));
}

TEST_F(RegistryTransactionRuns, CommittedChangesAreKept)
{
    {
        CRegistryTransaction transaction(L"HyperV_Create_{kept}");
        ChangeLikeARun(transaction, HiveKey());
        transaction.Commit();
    }
    // Opened without any transaction, after the committed one is gone, so it reads only what the
    // commit kept.
    const reg::key_t root(new win::win_reg_key_t(HiveKey()));
    // 2 has replaced the seeded 1.
    EXPECT_EQ(2u, reg::ReadInt32(root, L"Existing"));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), *reg::ReadMultiString(root, L"New"));
    EXPECT_EQ(L"netvsc", reg::ReadString(reg::OpenSubKey(root, L"Enum\\VMBUS\\Device", KEY_READ), L"Service"));
    // The lock holds: the Wine user is not SYSTEM.
    EXPECT_THROW(reg::OpenSubKey(root, L"Enum\\VMBUS\\Device\\Properties", KEY_READ), exc::win_sys_exc_t);
}

}  // namespace
