// The key operations on keys that a caller passes in.

#include "framework/win/reg_key.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/hex_text.h"
#include "support/exception_checks.h"
#include "support/scratch_key.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using test::Message;
using test::NumberBytes;
using test::scratch_key_t;
using test::ThrownBy;
using test::Trace;
using test::WideBytes;
using parts_t = std::vector<exc::message_part_t>;
using key_t = boost::shared_ptr<win::win_reg_key_t>;

// Every registry failure carries this trace part, with the status in hex as ToHexString writes it.
parts_t::value_type CodeTrace(DWORD status)
{
    return Trace("Error code: " + strings::ToHexString(static_cast<unsigned long>(status)));
}

// A status thrown as it came, with the operation's context added on the way out.
parts_t StatusWithContext(DWORD status, const std::string& context)
{
    return {Message(exc::GetWin32ErrorText(status)), CodeTrace(status), Message(context)};
}

// A status thrown together with the operation's own message.
parts_t StatusWithMessage(DWORD status, const std::string& message)
{
    return {Message(exc::GetWin32ErrorText(status)), Message(message), CodeTrace(status)};
}

// Each test gets a scratch key under HKEY_CURRENT_USER. Key opens a new handle to it with the
// given access and wraps it in the shared owner that the static functions take.
class RegKeyStaticsTest : public ::testing::Test {
protected:
    key_t Key(REGSAM access = KEY_ALL_ACCESS) const
    {
        return boost::make_shared<win::win_reg_key_t>(scratch_.Open(access));
    }

    scratch_key_t scratch_{HKEY_CURRENT_USER};
};

// ---- QueryString --------------------------------------------------------------

TEST_F(RegKeyStaticsTest, QueryStringReadsTextTypesUpToTheFirstNul)
{
    scratch_.PutText(L"plain", REG_SZ, L"text");
    scratch_.PutText(L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\x");
    scratch_.PutText(L"empty", REG_SZ, L"");
    // The stored data holds a NUL in the middle, so the read must stop there and drop cd.
    scratch_.Put(L"embedded", REG_SZ, WideBytes(std::wstring(L"ab\0cd", 5)));
    // Data without a terminating NUL, of an odd byte count.
    test::bytes_t odd = WideBytes(L"xy");
    odd.push_back('z');
    scratch_.Put(L"odd", REG_SZ, odd);

    const key_t key = Key(KEY_READ);
    EXPECT_EQ(win::win_reg_key_t::QueryString(key, L"plain"), L"text");
    EXPECT_EQ(win::win_reg_key_t::QueryString(key, L"expand"), L"%SystemRoot%\\x");
    EXPECT_EQ(win::win_reg_key_t::QueryString(key, L"empty"), L"");
    EXPECT_EQ(win::win_reg_key_t::QueryString(key, L"embedded"), L"ab");
    // Only the first two characters are checked; what the odd trailing byte becomes is left open.
    EXPECT_EQ(win::win_reg_key_t::QueryString(key, L"odd").substr(0, 2), L"xy");
}

TEST_F(RegKeyStaticsTest, QueryStringFailuresNameTheValue)
{
    scratch_.Put(L"number", REG_DWORD, NumberBytes<DWORD>(7));
    const key_t key = Key(KEY_READ);

    auto wrongType = ThrownBy<exc::runtime_exc_t>([&] { win::win_reg_key_t::QueryString(key, L"number"); });
    // REG_DWORD is type 4. A non-text type is a runtime error whose second part names the value.
    EXPECT_EQ(wrongType.GetParts(), parts_t({Message("Unexpected registry type: [4]."),
                                             Message("Cannot retrieve a registry value. Value name: [number].")}));

    auto missing = ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::QueryString(key, L"absent"); });
    // 2 is ERROR_FILE_NOT_FOUND, thrown as a win_sys_exc_t whose context part follows the code
    // trace.
    EXPECT_EQ(missing.GetCode(), 2u);
    EXPECT_EQ(missing.GetParts(), StatusWithContext(2, "Cannot retrieve a registry value. Value name: [absent]."));
}

TEST_F(RegKeyStaticsTest, KeysWithoutHandleAreNotInitialized)
{
    // A null shared pointer and an owner built with no handle are both refused as not initialized.
    for (const key_t& key : {key_t(), boost::make_shared<win::win_reg_key_t>()}) {
        auto query = ThrownBy<exc::runtime_exc_t>([&] { win::win_reg_key_t::QueryString(key, L"v"); });
        EXPECT_EQ(query.GetParts(), parts_t({Message("Registry key object is not initialized."),
                                             Message("Cannot retrieve a registry value. Value name: [v].")}));
        auto set = ThrownBy<exc::runtime_exc_t>([&] { win::win_reg_key_t::SetStringOfType(key, L"v", L"t", REG_SZ); });
        // For SetStringOfType only the first part is checked.
        EXPECT_EQ(set.GetParts().front(), Message("Registry key object is not initialized."));
    }
}

// ---- SetStringOfType -------------------------------------------------------------

TEST_F(RegKeyStaticsTest, SetStringOfTypeStoresTheTextWithItsNulUnderTheType)
{
    const key_t key = Key();
    const DWORD privateStringType = 0x20001;
    // SetStringOfType stores whatever type number it is given, here one that is neither REG_SZ nor
    // REG_EXPAND_SZ.
    win::win_reg_key_t::SetStringOfType(key, L"private", L"ab", privateStringType);
    win::win_reg_key_t::SetStringOfType(key, L"empty", L"", REG_SZ);

    // The data is the text plus its terminating NUL. ab becomes three wide characters, which is
    // six bytes, and an empty string becomes two zero bytes.
    EXPECT_EQ(scratch_.Raw(L"private"), std::make_pair(privateStringType, WideBytes(std::wstring(L"ab\0", 3))));
    EXPECT_EQ(scratch_.Raw(L"empty"), std::make_pair(DWORD{REG_SZ}, WideBytes(std::wstring(L"\0", 1))));
}

TEST_F(RegKeyStaticsTest, SetStringOfTypeFailureNamesValueAndData)
{
    const key_t readOnly = Key(KEY_READ);
    auto e =
        ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::SetStringOfType(readOnly, L"name", L"data", REG_SZ); });
    // The handle has only KEY_READ, so the write fails with 5, ERROR_ACCESS_DENIED, and the
    // message quotes both the name and the data.
    EXPECT_EQ(e.GetCode(), 5u);
    EXPECT_EQ(e.GetParts(), StatusWithContext(5, "Failed to store string value [name]. Specified data: [data]."));
}

// ---- opening and creating ------------------------------------------------------

TEST_F(RegKeyStaticsTest, OpenKeyWithEmptySubkeyIsASecondHandleToTheParent)
{
    scratch_.PutText(L"v", REG_SZ, L"seen");
    HKEY parent = scratch_.Open(KEY_READ);
    key_t reopened = win::win_reg_key_t::OpenKey(parent, L"", 0, KEY_READ);
    ::RegCloseKey(parent);
    ASSERT_TRUE(reopened);
    EXPECT_NE(reopened->Get(), parent);
    EXPECT_EQ(win::win_reg_key_t::QueryString(reopened, L"v"), L"seen");
}

TEST_F(RegKeyStaticsTest, OpenKeyFailureNamesTheSubkey)
{
    const key_t parent = Key(KEY_READ);
    auto e = ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::OpenKey(parent->Get(), L"absent", 0, KEY_READ); });
    // The context names the subkey as it was passed, relative to the parent.
    EXPECT_EQ(e.GetParts(), StatusWithContext(2, "Failed to open registry key [absent]."));
    // Reopening a parent that is no key at all names nothing.
    auto reopen = ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::OpenKey(nullptr, L"", 0, KEY_READ); });
    // The code for a null parent is taken from the exception itself, so only the order of the
    // parts and the empty brackets are pinned down.
    EXPECT_EQ(reopen.GetParts(), StatusWithContext(reopen.GetCode(), "Failed to open registry key []."));
}

TEST_F(RegKeyStaticsTest, TryOpenSubKeyGivesEmptyForMissingAndThrowsOtherwise)
{
    // present\child creates both levels; locked is a child that the test cannot open for reading.
    scratch_.CreateChild(L"present\\child");
    scratch_.CreateUnreadableChild(L"locked");
    const key_t parent = Key(KEY_READ);

    EXPECT_TRUE(win::win_reg_key_t::TryOpenSubKey(parent->Get(), L"present\\child", KEY_READ));
    // Under the default list, both a missing leaf and a missing intermediate key count as missing
    // and give an empty pointer.
    EXPECT_FALSE(win::win_reg_key_t::TryOpenSubKey(parent->Get(), L"absent", KEY_READ));
    EXPECT_FALSE(win::win_reg_key_t::TryOpenSubKey(parent->Get(), L"absent\\deeper", KEY_READ));

    auto direct =
        ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::TryOpenSubKey(parent->Get(), L"locked", KEY_READ); });
    // Access denied is not tolerated by default, so it throws. Here the message comes before the
    // code trace, unlike the context of QueryString.
    EXPECT_EQ(direct.GetCode(), 5u);
    EXPECT_EQ(direct.GetParts(), StatusWithMessage(5, "Failed to open subkey. Path: [locked]."));

    // The caller's own list decides what counts as missing; the path is UTF-8.
    auto strict = ThrownBy<exc::win_sys_exc_t>(
        [&] { win::win_reg_key_t::TryOpenSubKey(parent->Get(), L"absent\\\u00fc", KEY_READ, {}); });
    // With the empty list even a missing key throws, with status 2.
    EXPECT_EQ(strict.GetParts(), StatusWithMessage(2, "Failed to open subkey. Path: [absent\\\xC3\xBC]."));
    EXPECT_FALSE(win::win_reg_key_t::TryOpenSubKey(parent->Get(), L"locked", KEY_READ, {ERROR_ACCESS_DENIED}));
}

TEST_F(RegKeyStaticsTest, CreateChildKeyCreatesOrOpens)
{
    const key_t parent = Key();
    // CreateChildKey creates the intermediate key a as well as b.
    key_t created = win::win_reg_key_t::CreateChildKey(parent->Get(), L"a\\b", KEY_ALL_ACCESS);
    win::win_reg_key_t::SetStringOfType(created, L"v", L"1", REG_SZ);
    // A second call on an existing path opens it, so the value written through the first handle is
    // read back.
    key_t again = win::win_reg_key_t::CreateChildKey(parent->Get(), L"a\\b", KEY_READ);
    EXPECT_TRUE(scratch_.HasChild(L"a\\b"));
    EXPECT_EQ(win::win_reg_key_t::QueryString(again, L"v"), L"1");

    auto e = ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::CreateChildKey(nullptr, L"new", KEY_ALL_ACCESS); });
    // A null parent fails with ERROR_INVALID_HANDLE, with the message first and the trace last.
    EXPECT_EQ(e.GetParts(), StatusWithMessage(ERROR_INVALID_HANDLE, "Failed to create subkey [new]."));
}

}  // namespace
