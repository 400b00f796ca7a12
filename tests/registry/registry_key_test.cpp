/*
 * Checks RegistryKey, a key handle paired with an access mask, and CRegistryKeyWrapper, the
 * IRegistryKey implementation over it that also carries a flag. Subkeys opened or created from
 * either inherit the parent's mask, so under a read-only root every write fails. The wrapper's
 * flag is passed on by TryOpenSubKey, while the throwing open and the create operations set it to
 * true. Typed Get operations go through the virtual Read operations, which leave a holder
 * untouched when a value is missing and throw when its type does not fit. Most tests use a
 * NetworkRegistryFixture registry; the root tests open the machine's own HKEY_LOCAL_MACHINE.
 */
#include "registry/registry_key.h"
#include "registry/registry_key_wrapper.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "model_test_support.h"
#include "support/exception_checks.h"
#include "support/network_registry_fixture.h"

#include <boost/pointer_cast.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using registry::CRegistryKeyWrapper;
using registry::IRegistryKey;
using registry::RegistryKey;
using test::NetworkRegistryFixture;
using test::NumberBytes;
using test::WideBytes;

const REGSAM kReadMask = 0x20119;
const REGSAM kWriteMask = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

// Reads the wrapper flag of a key returned through IRegistryKey. It throws logic_error if the key
// is not a CRegistryKeyWrapper, so a wrong return type fails the test loudly.
bool FlagOf(const boost::shared_ptr<IRegistryKey>& key)
{
    const auto wrapper = boost::dynamic_pointer_cast<CRegistryKeyWrapper>(key);
    if (!wrapper)
        throw std::logic_error("not a wrapper");
    return wrapper->GetFlag();
}

// Reaches through the wrapper to the RegistryKey underneath, to read the access mask that
// IRegistryKey does not expose.
REGSAM AccessOf(const boost::shared_ptr<IRegistryKey>& key)
{
    return boost::dynamic_pointer_cast<CRegistryKeyWrapper>(key)->GetKey()->GetAccess();
}

// ---- the root of the service ------------------------------------------------

TEST(RegistryKeyRoot, IsLocalMachineForReadingInThe64BitView)
{
    const auto root = RegistryKey::OpenLocalMachine();
    ASSERT_TRUE(root);
    // The root is the predefined HKEY_LOCAL_MACHINE handle itself, seen both through GetHandle and
    // through the held key, with an empty path.
    EXPECT_EQ(HKEY_LOCAL_MACHINE, root->GetHandle());
    EXPECT_EQ(HKEY_LOCAL_MACHINE, root->GetKey()->Get());
    EXPECT_EQ(kReadMask, root->GetAccess());
    EXPECT_EQ(kReadMask, RegistryKey::kLocalMachineAccess);
    EXPECT_TRUE(root->GetPath().empty());
}

// The adapter wait's road: root, the throwing open of the control set, a
// wrapper with flag false over it.
TEST(RegistryKeyRoot, OpensTheControlSetReadOnly)
{
    // This opens the real machine registry through the throwing OpenSubKey, so the test depends on
    // SYSTEM\CurrentControlSet existing.
    const auto controlSet = RegistryKey::OpenLocalMachine()->OpenSubKey(L"SYSTEM\\CurrentControlSet");
    EXPECT_EQ(kReadMask, controlSet->GetAccess());
    EXPECT_EQ(controlSet->GetKey()->Get(), controlSet->GetHandle());

    // The wrapper is created with flag false. A subkey reached by TryOpenSubKey keeps that flag
    // and the read-only mask.
    const auto wrapped = CRegistryKeyWrapper::Create(controlSet, false);
    const auto services = wrapped->TryOpenSubKey(L"Services");
    ASSERT_TRUE(services);
    EXPECT_FALSE(FlagOf(services));
    EXPECT_EQ(kReadMask, AccessOf(services));
    // The write returns false instead of throwing, because the mask came down from the read-only
    // root.
    EXPECT_FALSE(services->SetDword(L"ZorvoTestValue", 1));
}

TEST(RegistryKeyRoot, AnEmptyKeyIsRefused)
{
    EXPECT_EQ(test::OnlyMessage("ArgumentNull: key"),
              test::ArgumentFailure([] { RegistryKey(boost::shared_ptr<win::win_reg_key_t>(), kReadMask); }));
    EXPECT_FALSE(CRegistryKeyWrapper::Create(boost::shared_ptr<RegistryKey>(), false));
}

// ---- opening and creating -------------------------------------------------------

class RegistryKeyTest : public ::testing::Test {
protected:
    // Every test in this fixture starts with the chain a\b\c, so the opens below can reach one,
    // two or three levels deep.
    RegistryKeyTest() { fixture_.CreateKey(L"a\\b\\c"); }

    NetworkRegistryFixture fixture_;
};

TEST_F(RegistryKeyTest, SubKeysKeepTheParentsAccessMask)
{
    // The third mask is neither the read mask nor the write mask. It shows the mask is copied as
    // given, not rounded to a standard set.
    for (const REGSAM mask : {kReadMask, kWriteMask, static_cast<REGSAM>(KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS)}) {
        SCOPED_TRACE(mask);
        const auto root = test::RootKey(fixture_, mask);
        const auto opened = root->OpenSubKey(L"a");
        EXPECT_EQ(mask, opened->GetAccess());
        EXPECT_EQ(mask, opened->OpenSubKey(L"b\\c")->GetAccess());
        // CreateSubKey on a path that already exists still returns a key with the root's mask, not
        // a wider one.
        EXPECT_EQ(mask, root->CreateSubKey(L"a\\b")->GetAccess());

        const auto wrapped = CRegistryKeyWrapper::Create(root, false);
        EXPECT_EQ(mask, AccessOf(wrapped->TryOpenSubKey(L"a")));
        EXPECT_EQ(mask, AccessOf(wrapped->OpenSubKey(L"a\\b")));
        EXPECT_EQ(mask, AccessOf(wrapped->OpenOrCreateSubKey(L"a\\b\\c")));
    }
}

TEST_F(RegistryKeyTest, OpeningAMissingPathThrowsWithThePath)
{
    const auto root = test::RootKey(fixture_);
    const auto wrapped = CRegistryKeyWrapper::Create(root, false);
    const std::vector<std::function<void()>> opens = {
        [&] { root->OpenSubKey(L"a\\missing"); },
        [&] { wrapped->OpenSubKey(L"a\\missing"); },
    };
    for (const auto& open : opens) {
        // The throwing opens report ERROR_FILE_NOT_FOUND and add a last message part that quotes
        // the relative path asked for.
        const auto e = test::ThrownBy<exc::win_sys_exc_t>(open);
        EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND), e.GetCode());
        EXPECT_EQ(test::Trace("Failed to open registry subkey \"a\\missing\"."), e.GetParts().back());
    }
    // TryOpenSubKey reports the same missing path by returning null.
    EXPECT_FALSE(wrapped->TryOpenSubKey(L"a\\missing"));
}

TEST_F(RegistryKeyTest, SubKeysGetTheFlagOfTheWayTheyWereOpened)
{
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        const auto root = CRegistryKeyWrapper::Create(test::RootKey(fixture_, kWriteMask), flag);
        EXPECT_EQ(flag, FlagOf(root));
        EXPECT_EQ(flag, FlagOf(root->TryOpenSubKey(L"a")));
        // Every operation except TryOpenSubKey gives flag true whatever the parent's flag, and a
        // TryOpenSubKey below such a key then passes true on.
        EXPECT_TRUE(FlagOf(root->OpenSubKey(L"a")));
        EXPECT_TRUE(FlagOf(root->CreateSubKey(L"new")));
        EXPECT_TRUE(FlagOf(root->OpenOrCreateSubKey(L"a")));
        EXPECT_TRUE(FlagOf(root->OpenSubKey(L"a")->TryOpenSubKey(L"b")));
    }
}

TEST_F(RegistryKeyTest, CreatingAnExistingSubKeyOpensIt)
{
    fixture_.SetDword(L"a\\b", L"v", 5);
    const auto root = test::ModelRoot(fixture_, kWriteMask);
    bool found = false;
    // Creating an existing key opens it with its values intact, so the DWORD stored before is
    // still 5.
    EXPECT_EQ(5u, root->CreateSubKey(L"a\\b")->GetDword(L"v", &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(5u, root->OpenOrCreateSubKey(L"a\\b")->GetDword(L"v", &found));

    // Creating a two-level path makes the missing intermediate key x as well.
    root->CreateSubKey(L"x\\y");
    EXPECT_TRUE(fixture_.HasKey(L"x\\y"));
}

// ---- typed reads ------------------------------------------------------------------

class RegistryValueTest : public RegistryKeyTest {
protected:
    // One value of each stored type under key "v". REG_BINARY appears twice, once with exactly
    // four bytes, to show a DWORD-sized binary is still not read as a DWORD.
    RegistryValueTest()
    {
        fixture_.SetString(L"v", L"sz", L"abc");
        fixture_.SetString(L"v", L"expand", L"%SystemRoot%\\x", REG_EXPAND_SZ);
        fixture_.SetMultiString(L"v", L"multi", {L"a", L"b"});
        fixture_.SetDword(L"v", L"dword", 7);
        fixture_.SetRaw(L"v", L"qword", REG_QWORD, NumberBytes<unsigned long long>(0x1122334455667788ull));
        fixture_.SetRaw(L"v", L"binary", REG_BINARY, {1, 2, 0xfe});
        fixture_.SetRaw(L"v", L"binary4", REG_BINARY, {1, 0, 0, 0});
        fixture_.SetRaw(L"v", L"none", REG_NONE, {1, 0, 0, 0});
        fixture_.SetRaw(L"v", L"bigendian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 7});
        fixture_.SetRaw(L"v", L"link", REG_LINK, WideBytes(L"x"));
        key_ = test::ModelRoot(fixture_)->OpenSubKey(L"v");
    }

    boost::shared_ptr<IRegistryKey> key_;
};

// Joins the strings as UTF-8 with commas, matching the "multi" column format, so {"a","b"} becomes
// "a,b".
std::string Join(const std::vector<std::wstring>& strings)
{
    std::string text;
    for (const auto& s : strings)
        text += (text.empty() ? "" : ",") + strings::WideToUtf8(s);
    return text;
}

// Formats bytes as two hex digits separated by spaces. It keeps what follows the first six
// characters of ToHexDigits' output; the expected rows show that gives two digits per byte, so {1,
// 2, 0xfe} becomes "01 02 fe".
std::string Hex(const std::vector<unsigned char>& bytes)
{
    std::string text;
    for (const unsigned char b : bytes)
        text += (text.empty() ? "" : " ") + strings::ToHexDigits(static_cast<unsigned int>(b)).substr(6);
    return text;
}

// What a Get operation gave: "-" when not found, which must come with an
// empty result; otherwise the value as text.
template <typename T, typename Show>
std::string Outcome(const std::function<T(bool*)>& get, Show&& show)
{
    // found starts true, so a getter that reports "not found" must clear it actively. Not-found
    // results are also required to equal a default-constructed T.
    bool found = true;
    const T value = get(&found);
    if (!found) {
        EXPECT_EQ(T(), value);
        return "-";
    }
    return show(value);
}

TEST_F(RegistryValueTest, GettersReadOnlyTheirOwnTypes)
{
    struct row_t {
        const wchar_t* name;
        const char* dword;
        const char* qword;
        const char* text;
        const char* multi;
        const char* binary;
        int type;
    };
    // The columns give the outcome of each getter and the value of GetValueType for one stored
    // value. Only "dword" is accepted by both GetDword and GetQword. The qword row expects the
    // decimal form of the REG_QWORD value set in the fixture.
    const row_t rows[] = {
        {L"sz", "-", "-", "abc", "-", "-", 1},
        {L"expand", "-", "-", "%SystemRoot%\\x", "-", "-", 2},
        {L"multi", "-", "-", "", "a,b", "-", 7},
        {L"dword", "7", "7", "", "-", "-", 4},
        {L"qword", "-", "1234605616436508552", "", "-", "-", 11},
        {L"binary", "-", "-", "", "-", "01 02 fe", 3},
        {L"binary4", "-", "-", "", "-", "01 00 00 00", 3},
        {L"none", "-", "-", "", "-", "-", -1},
        {L"bigendian", "-", "-", "", "-", "-", 0},
        {L"link", "-", "-", "", "-", "-", 0},
    };
    for (const row_t& row : rows) {
        const std::wstring name = row.name;
        SCOPED_TRACE(strings::WideToUtf8(name));
        EXPECT_EQ(row.dword, Outcome<unsigned int>([&](bool* f) { return key_->GetDword(name, f); },
                                                   [](unsigned int v) { return std::to_string(v); }));
        EXPECT_EQ(row.qword, Outcome<unsigned long long>([&](bool* f) { return key_->GetQword(name, f); },
                                                         [](unsigned long long v) { return std::to_string(v); }));
        EXPECT_EQ(row.text, Outcome<std::wstring>([&](bool* f) { return key_->GetString(name, f); },
                                                  [](const std::wstring& v) { return strings::WideToUtf8(v); }));
        EXPECT_EQ(row.multi,
                  Outcome<std::vector<std::wstring>>([&](bool* f) { return key_->GetMultiString(name, f); }, Join));
        EXPECT_EQ(row.binary,
                  Outcome<std::vector<unsigned char>>([&](bool* f) { return key_->GetBinary(name, f); }, Hex));
        EXPECT_EQ(row.type, key_->GetValueType(name));
    }
}

TEST_F(RegistryValueTest, AMissingValueIsNotFoundExceptForTextAndHasNoType)
{
    bool found = true;
    EXPECT_EQ(0u, key_->GetDword(L"missing", &found));
    EXPECT_FALSE(found);
    found = true;
    EXPECT_EQ(0u, key_->GetQword(L"missing", &found));
    EXPECT_FALSE(found);
    found = false;
    // A missing value is the exception for GetString: it reports found and returns an empty
    // string, while every other getter clears found.
    EXPECT_EQ(L"", key_->GetString(L"missing", &found));
    EXPECT_TRUE(found);
    found = true;
    EXPECT_TRUE(key_->GetMultiString(L"missing", &found).empty());
    EXPECT_FALSE(found);
    found = true;
    EXPECT_TRUE(key_->GetBinary(L"missing", &found).empty());
    EXPECT_FALSE(found);

    // The found pointer may be null, and the getter still returns the value or 0.
    EXPECT_EQ(7u, key_->GetDword(L"dword", nullptr));
    EXPECT_EQ(0u, key_->GetDword(L"missing", nullptr));

    // GetValueType has no not-found result, so a missing value throws with ERROR_FILE_NOT_FOUND.
    const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { key_->GetValueType(L"missing"); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND), e.GetCode());
}

TEST_F(RegistryValueTest, ReadsLeaveTheHolderWhenMissingAndThrowForOtherFailures)
{
    registry::dword_holder_t dword;
    dword.Set(42);
    // A missing value makes ReadDword return false and leaves both the held value and its type as
    // they were.
    EXPECT_FALSE(key_->ReadDword(L"missing", dword));
    EXPECT_EQ(42u, dword.Get());
    EXPECT_EQ(REG_DWORD, dword.GetType());
    // A four-byte REG_BINARY is still a type mismatch for ReadDword. It throws without touching
    // the holder.
    EXPECT_THROW(key_->ReadDword(L"binary4", dword), exc::exc_base_t);
    EXPECT_EQ(42u, dword.Get());

    registry::multi_string_holder_t multi;
    multi.Set({L"keep"});
    EXPECT_FALSE(key_->ReadMultiString(L"missing", multi));
    EXPECT_EQ(std::vector<std::wstring>{L"keep"}, multi.Get());
    EXPECT_THROW(key_->ReadMultiString(L"sz", multi), exc::exc_base_t);
    EXPECT_TRUE(key_->ReadMultiString(L"multi", multi));
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), multi.Get());

    registry::binary_holder_t binary;
    binary.Set({9});
    EXPECT_FALSE(key_->ReadBinary(L"missing", binary));
    EXPECT_EQ(std::vector<unsigned char>{9}, binary.Get());
    EXPECT_THROW(key_->ReadBinary(L"dword", binary), exc::exc_base_t);

    registry::qword_holder_t qword;
    EXPECT_THROW(key_->ReadQword(L"sz", qword), exc::exc_base_t);
    // ReadQword accepts a REG_DWORD and widens 7 into the 64-bit holder.
    EXPECT_TRUE(key_->ReadQword(L"dword", qword));
    EXPECT_EQ(7u, qword.Get());

    registry::string_holder_t text;
    text.Set(L"old");
    // ReadString treats a missing value as present and empty, so it returns true and overwrites
    // "old".
    EXPECT_TRUE(key_->ReadString(L"missing", text));
    EXPECT_EQ(L"", text.Get());
}

// Get operations read through the virtual read operations, so a derived key
// changes both.
class ScriptedKey : public CRegistryKeyWrapper {
public:
    explicit ScriptedKey(const boost::shared_ptr<RegistryKey>& key) : CRegistryKeyWrapper(key, false) {}

    // These overrides replace the real reads. The test sees their results only if the Get
    // operations call ReadDword and ReadString virtually.
    bool ReadDword(const std::wstring&, registry::dword_holder_t& holder) override
    {
        holder.Set(99);
        return true;
    }

    bool ReadString(const std::wstring&, registry::string_holder_t&) override
    {
        throw std::runtime_error("unreadable");
    }
};

TEST_F(RegistryValueTest, GetOperationsCallTheVirtualReads)
{
    ScriptedKey key(test::RootKey(fixture_));
    bool found = false;
    EXPECT_EQ(99u, key.GetDword(L"anything", &found));
    EXPECT_TRUE(found);
    found = true;
    // An exception from ReadString is absorbed by GetString and turned into an empty string with
    // found cleared.
    EXPECT_EQ(L"", key.GetString(L"anything", &found));
    EXPECT_FALSE(found);
}

// ---- writes -----------------------------------------------------------------------

TEST_F(RegistryKeyTest, WritesStoreTypedValues)
{
    const auto key = test::ModelRoot(fixture_, kWriteMask)->OpenSubKey(L"a");
    EXPECT_TRUE(key->SetDword(L"dword", 0x01020304));
    EXPECT_TRUE(key->SetQword(L"qword", 0x0102030405060708ull));
    EXPECT_TRUE(key->SetString(L"sz", L"ab"));
    EXPECT_TRUE(key->SetMultiString(L"multi", {L"a", L"bc"}));
    EXPECT_TRUE(key->SetBinary(L"binary", {0, 0xff}));

    using raw_t = std::pair<DWORD, test::bytes_t>;
    EXPECT_EQ(raw_t(REG_DWORD, NumberBytes<DWORD>(0x01020304)), fixture_.Raw(L"a", L"dword"));
    EXPECT_EQ(raw_t(REG_QWORD, NumberBytes<unsigned long long>(0x0102030405060708ull)), fixture_.Raw(L"a", L"qword"));
    // REG_SZ is stored with its terminating null, and REG_MULTI_SZ with a null after each string
    // plus a final one.
    EXPECT_EQ(raw_t(REG_SZ, WideBytes(std::wstring(L"ab\0", 3))), fixture_.Raw(L"a", L"sz"));
    EXPECT_EQ(raw_t(REG_MULTI_SZ, WideBytes(std::wstring(L"a\0bc\0\0", 6))), fixture_.Raw(L"a", L"multi"));
    EXPECT_EQ(raw_t(REG_BINARY, test::bytes_t{0, 0xff}), fixture_.Raw(L"a", L"binary"));

    const auto names = key->GetValueNames();
    EXPECT_EQ((std::set<std::wstring>{L"dword", L"qword", L"sz", L"multi", L"binary"}),
              std::set<std::wstring>(names.begin(), names.end()));
}

TEST_F(RegistryKeyTest, AnEmptyBinaryWritesNothing)
{
    const auto key = test::ModelRoot(fixture_, kWriteMask)->OpenSubKey(L"a");
    // SetBinary reports success for an empty vector but stores nothing. Raw gives REG_NONE for the
    // absent value, and the key has no value names.
    EXPECT_TRUE(key->SetBinary(L"binary", {}));
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), fixture_.Raw(L"a", L"binary").first);
    EXPECT_TRUE(key->GetValueNames().empty());
}

TEST_F(RegistryKeyTest, DeletingValuesAndSubKeys)
{
    fixture_.SetDword(L"a", L"v", 1);
    fixture_.CreateKey(L"a\\b2");
    const auto key = test::ModelRoot(fixture_, kWriteMask)->OpenSubKey(L"a");
    EXPECT_EQ(0u, key->DeleteValue(L"v"));
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), fixture_.Raw(L"a", L"v").first);
    EXPECT_EQ(static_cast<unsigned int>(ERROR_FILE_NOT_FOUND), key->DeleteValue(L"v"));

    // "b" exists from the fixture constructor's a\b\c, so deleting it removes a key that has a
    // child of its own.
    EXPECT_EQ((std::vector<std::wstring>{L"b", L"b2"}), key->GetSubKeyNames());
    key->DeleteSubKey(L"b");
    EXPECT_FALSE(fixture_.HasKey(L"a\\b"));
    EXPECT_TRUE(fixture_.HasKey(L"a\\b2"));
}

// Everything below a read-only root is opened read-only, even through the
// create operations, so the Set operations report failure and store nothing.
TEST_F(RegistryKeyTest, WritesBelowAReadOnlyRootFail)
{
    fixture_.SetDword(L"a\\b", L"keep", 1);
    const auto root = test::ModelRoot(fixture_, kReadMask);
    for (const auto& key :
         {root->CreateSubKey(L"a\\b"), root->OpenOrCreateSubKey(L"a\\b"), root->OpenSubKey(L"a\\b")}) {
        EXPECT_EQ(kReadMask, AccessOf(key));
        EXPECT_FALSE(key->SetDword(L"dword", 1));
        EXPECT_FALSE(key->SetQword(L"qword", 1));
        EXPECT_FALSE(key->SetString(L"sz", L"x"));
        EXPECT_FALSE(key->SetMultiString(L"multi", {L"x"}));
        EXPECT_FALSE(key->SetBinary(L"binary", {1}));
        // Unlike the Set operations, DeleteValue throws when access is denied.
        const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { key->DeleteValue(L"keep"); });
        EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED), e.GetCode());
    }
    const std::vector<std::wstring> names = root->OpenSubKey(L"a\\b")->GetValueNames();
    EXPECT_EQ(std::vector<std::wstring>{L"keep"}, names);
}

}  // namespace
