/*
 * These tests check the ktm layer's transacted registry on a scratch hive that is seeded with
 * values and a nested key. A key opened through RegOpenKeyTransacted carries the transaction, and
 * so do keys created or opened below it through platform::reg or the framework key class. Those
 * changes show in the hive at once, are undone when the transaction closes uncommitted, and stay
 * when it is committed. Whole-tree dumps taken before and after compare the results. Emulation is
 * requested once for the suite before any transaction begins. Ended transactions and handles that
 * are not transactions are refused.
 */
#include "platform/ktm/ktm.h"
#include "platform/ktm/registry_gate.h"

#include "framework/win/reg_key.h"
#include "support/hive_fixture.h"
#include "support/tree_dump.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <string>

namespace {

// SDDL: owner and group are SYSTEM, and the protected DACL grants KEY_ALL_ACCESS only to SYSTEM
// and is inherited by subkeys. After Lock, the test's own user is denied even read access.
const wchar_t kSystemOnly[] = L"O:SYG:SYD:P(A;CI;KA;;;SY)";

// Under Wine the stand-in always emulates: advapi32 has no RegOpenKeyTransactedW.
class Transactions : public ::testing::Test {
protected:
    // A failed request stops the whole suite, since every test relies on emulation.
    static void SetUpTestSuite() { ASSERT_TRUE(platform::ktm::RequestEmulation()); }

    Transactions()
        : hive_([](test::scratch_key_t& key) {
              key.PutText(L"Kept", REG_SZ, L"old");
              key.Put(L"Number", REG_DWORD, test::NumberBytes<DWORD>(7));
              key.CreateChild(L"Existing\\Deep");
              key.PutText(L"Inner", REG_EXPAND_SZ, L"%SystemRoot%", L"Existing");
          })
    {
    }

    HANDLE Begin()
    {
        const HANDLE transaction = platform::ktm::CreateTransaction(L"Test");
        EXPECT_NE(INVALID_HANDLE_VALUE, transaction);
        return transaction;
    }

    // The hive's root reopened inside the transaction.
    HKEY OpenIn(HANDLE transaction, const wchar_t* subKey = L"")
    {
        HKEY key = nullptr;
        // An empty subKey reopens the root itself. The caller owns the returned key and must close
        // it.
        EXPECT_EQ(ERROR_SUCCESS,
                  platform::ktm::RegOpenKeyTransacted(hive_.Root(), subKey, 0, KEY_ALL_ACCESS, &key, transaction));
        return key;
    }

    static HKEY Create(HKEY parent, const wchar_t* path)
    {
        HKEY key = nullptr;
        // A path of several levels creates the missing intermediate keys. When the parent belongs
        // to a transaction, so do they.
        EXPECT_EQ(ERROR_SUCCESS, platform::reg::CreateKeyEx(parent, path, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        return key;
    }

    static void SetText(HKEY key, const wchar_t* name, const std::wstring& text)
    {
        EXPECT_EQ(ERROR_SUCCESS,
                  platform::reg::SetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    }

    static void Lock(HKEY key)
    {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(
            ::ConvertStringSecurityDescriptorToSecurityDescriptorW(kSystemOnly, SDDL_REVISION_1, &descriptor, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, platform::reg::SetKeySecurity(key,
                                                               OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                                                   DACL_SECURITY_INFORMATION,
                                                               descriptor));
        ::LocalFree(descriptor);
    }

    // Creates, new and replaced values, a deleted value, locked keys new and
    // old, and a key made below a locked one through a handle from before.
    void ChangeEverything(HKEY root)
    {
        HKEY created = Create(root, L"New\\Middle\\Leaf");
        SetText(created, L"Fresh", L"value");
        // Kept is written twice, so a rollback has to restore the seeded "old" rather than the
        // first replacement.
        SetText(root, L"Kept", L"replaced");
        SetText(root, L"Kept", L"replaced again");
        SetText(root, L"Added", L"x");
        EXPECT_EQ(ERROR_SUCCESS, platform::reg::DeleteValue(root, L"Number"));
        Lock(created);
        // The child is made through a handle opened before the lock, so the emulation must handle
        // keys that it can no longer reopen itself.
        HKEY below = Create(created, L"BelowLock");
        SetText(below, L"Hidden", L"y");
        HKEY existing = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, platform::reg::OpenKeyEx(root, L"Existing", 0, KEY_ALL_ACCESS, &existing));
        SetText(existing, L"Inner", L"changed");
        // Existing's value changes before its security does, so a rollback has to undo both.
        Lock(existing);
        for (HKEY key : {below, created, existing})
            EXPECT_EQ(ERROR_SUCCESS, platform::reg::CloseKey(key));
    }

    test::hive_fixture_t hive_;
};

TEST_F(Transactions, ClosingUncommittedPutsEverythingBack)
{
    const std::string before = test::DumpTree(hive_.Root());
    const HANDLE transaction = Begin();
    HKEY root = OpenIn(transaction);
    ChangeEverything(root);
    // Uncommitted changes are already visible through a handle outside the transaction.
    EXPECT_NE(before, test::DumpTree(hive_.Root()));
    EXPECT_EQ(ERROR_SUCCESS, platform::reg::CloseKey(root));

    EXPECT_TRUE(platform::ktm::CloseTransaction(transaction)) << ::GetLastError();
    EXPECT_EQ(before, test::DumpTree(hive_.Root()));
}

TEST_F(Transactions, CommittedChangesStay)
{
    const HANDLE transaction = Begin();
    HKEY root = OpenIn(transaction);
    ChangeEverything(root);
    EXPECT_EQ(ERROR_SUCCESS, platform::reg::CloseKey(root));
    const std::string changed = test::DumpTree(hive_.Root());

    EXPECT_TRUE(platform::ktm::CommitTransaction(transaction));
    EXPECT_TRUE(platform::ktm::CloseTransaction(transaction));
    // Committing does not change the tree again, and closing after a commit keeps it.
    EXPECT_EQ(changed, test::DumpTree(hive_.Root()));
    win::win_reg_key_t key(hive_.Open(L""));
    std::wstring text;
    EXPECT_TRUE(key.TryQueryString(L"Kept", text));
    EXPECT_EQ(L"replaced again", text);
    // Locked for SYSTEM alone, so the Wine user can no longer look inside.
    HKEY locked = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, ::RegOpenKeyExW(hive_.Root(), L"New\\Middle\\Leaf", 0, KEY_READ, &locked));
}

TEST_F(Transactions, FrameworkKeysPassTheGate)
{
    const std::string before = test::DumpTree(hive_.Root());
    const HANDLE transaction = Begin();
    {
        win::win_reg_key_t root(OpenIn(transaction));
        root.SetString(L"Kept", L"through the framework");
        root.SetDword(L"Number", 12);
        root.SetQword(L"Wide", 1);
        const auto child = root.CreateSubKey(L"Made\\Here", KEY_ALL_ACCESS);
        child->SetMultiString(L"List", {L"a", L"b"});
        const auto existing = root.OpenSubKeyA("Existing", KEY_ALL_ACCESS);
        existing->SetBinary(L"Blob", "\x01\x02", 2);
        // The framework key class routes its writes and deletions through the gate, so everything
        // here joins the transaction opened by OpenIn.
        EXPECT_EQ(DWORD(ERROR_SUCCESS), existing->DeleteValue(L"Inner"));
        // A key the transaction made may go again; one from before may not.
        root.DeleteSubKey(L"Made");
        EXPECT_THROW(existing->DeleteSubKey(L"Deep"), std::exception);
    }
    EXPECT_NE(before, test::DumpTree(hive_.Root()));
    EXPECT_TRUE(platform::ktm::CloseTransaction(transaction));
    EXPECT_EQ(before, test::DumpTree(hive_.Root()));
}

TEST_F(Transactions, OnlyKeysOpenedInTheTransactionBelongToIt)
{
    const HANDLE transaction = Begin();
    HKEY inside = OpenIn(transaction, L"Existing");
    HKEY outside = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, platform::reg::OpenKeyEx(hive_.Root(), L"Existing", 0, KEY_ALL_ACCESS, &outside));
    // The write through the handle opened outside the transaction is not part of it and survives
    // the rollback.
    SetText(inside, L"Inside", L"1");
    SetText(outside, L"Outside", L"2");
    platform::reg::CloseKey(inside);
    platform::reg::CloseKey(outside);
    EXPECT_TRUE(platform::ktm::CloseTransaction(transaction));

    win::win_reg_key_t existing(hive_.Open(L"Existing"));
    std::wstring text;
    EXPECT_FALSE(existing.TryQueryString(L"Inside", text));
    EXPECT_TRUE(existing.TryQueryString(L"Outside", text));
}

TEST_F(Transactions, EndedTransactionsRefuseChanges)
{
    for (const bool commit : {true, false}) {
        const HANDLE transaction = Begin();
        HKEY root = OpenIn(transaction);
        if (commit)
            EXPECT_TRUE(platform::ktm::CommitTransaction(transaction));
        else
            EXPECT_TRUE(platform::ktm::CloseTransaction(transaction));
        const DWORD value = 1;
        // Whether it is committed or closed, an ended transaction refuses value writes and key
        // creation on a key it had opened.
        EXPECT_EQ(platform::ktm::kTransactionNotActive,
                  platform::reg::SetValueEx(root, L"Late", REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4));
        HKEY child = nullptr;
        EXPECT_EQ(platform::ktm::kTransactionNotActive,
                  platform::reg::CreateKeyEx(root, L"Late", 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
        if (commit) {
            EXPECT_FALSE(platform::ktm::CommitTransaction(transaction));
            EXPECT_EQ(DWORD(platform::ktm::kTransactionNotActive), ::GetLastError());
            // A second commit fails and sets the last error, but closing a committed transaction
            // still succeeds and releases it.
            EXPECT_TRUE(platform::ktm::CloseTransaction(transaction));
        }
        platform::reg::CloseKey(root);
    }
    win::win_reg_key_t root(hive_.Open(L""));
    DWORD late = 0;
    EXPECT_FALSE(root.TryQueryDword(L"Late", late));
}

TEST_F(Transactions, UnknownTransactionHandlesAreRefused)
{
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HKEY key = nullptr;
    // The event handle is not a transaction, so opening and committing with it fail with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(ERROR_INVALID_HANDLE, platform::ktm::RegOpenKeyTransacted(hive_.Root(), L"", 0, KEY_READ, &key, event));
    EXPECT_FALSE(platform::ktm::CommitTransaction(event));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), ::GetLastError());
    // Closing a handle that is no transaction just closes it.
    EXPECT_TRUE(platform::ktm::CloseTransaction(event));
}

}  // namespace
