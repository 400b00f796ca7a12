/*
 * Tests the instance side of win_reg_key_t, the single owner of an open registry handle, against a
 * scratch key under HKEY_CURRENT_USER. It also tests the multi-string parser and the
 * bounds-checked cnt::array_t that the parser reads from. Reads are driven through one table in
 * which each reader meets each stored type. Outcome turns each result into text and also checks
 * the shape of the exception parts. Writes are checked byte for byte through the scratch key's raw
 * view, followed by failed writes, subkey opening and creation, enumeration, deletion and
 * read-only opening under HKEY_LOCAL_MACHINE. Expected failures are built with WinSysParts, so a
 * change in the order of message, code trace and context breaks the matching tests.
 */
#include "framework/win/reg_key.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "support/exception_checks.h"
#include "support/scratch_key.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using test::bytes_t;
using test::Message;
using test::NumberBytes;
using test::scratch_key_t;
using test::ThrownBy;
using test::Trace;
using test::WideBytes;
using parts_t = std::vector<exc::message_part_t>;

// The parts of an exc::win_sys_exc_t built from `message` and `code`, followed
// by the context that callers added.
parts_t WinSysParts(DWORD code, const std::string& message, const parts_t& context = {})
{
    // The parts come in a fixed order: the system's text for the code, the call's own message,
    // then the code in hex as a trace. Context added by callers goes after all three.
    parts_t parts{Message(exc::GetWin32ErrorText(code)), Message(message),
                  Trace("Error code: " + strings::ToHexString(static_cast<unsigned long>(code)))};
    parts.insert(parts.end(), context.begin(), context.end());
    return parts;
}

// scratch_ is declared before key_ so that it exists when key_ opens it. Members are destroyed in
// reverse order, so key_'s handle is closed while the scratch key is still there.
class RegKeyTest : public ::testing::Test {
protected:
    scratch_key_t scratch_{HKEY_CURRENT_USER};
    win::win_reg_key_t key_{scratch_.Open(KEY_ALL_ACCESS)};
};

// ---- the owner -------------------------------------------------------------

static_assert(!std::is_copy_constructible<win::win_reg_key_t>::value, "a key has exactly one owner");
static_assert(!std::is_copy_assignable<win::win_reg_key_t>::value, "a key has exactly one owner");

// RegQueryInfoKeyW with every output null only asks whether the handle is an open key, which lets
// the tests observe a close.
bool IsOpenKey(HKEY key)
{
    return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr) == ERROR_SUCCESS;
}

TEST_F(RegKeyTest, DestructionClosesTheOwnedKey)
{
    HKEY raw = scratch_.Open(KEY_READ);
    {
        const win::win_reg_key_t owner(raw);
        EXPECT_EQ(raw, owner.Get());
        EXPECT_TRUE(IsOpenKey(raw));
    }
    // Leaving the block destroyed the owner, and that closed the raw handle it was given.
    EXPECT_FALSE(IsOpenKey(raw));

    auto shared = key_.CreateSubKey(L"child", KEY_READ);
    raw = shared->Get();
    EXPECT_TRUE(IsOpenKey(raw));
    // The shared owner from CreateSubKey closes its handle when the last pointer to it goes.
    shared.reset();
    EXPECT_FALSE(IsOpenKey(raw));
}

// ---- typed reads -------------------------------------------------------------

std::string ReadContext(const std::string& name)
{
    return "Cannot retrieve a registry value. Value name: [" + name + "].";
}

std::string TypeError(int type)
{
    return "Unexpected registry type: [" + std::to_string(type) + "].";
}

std::string StatusOf(DWORD code)
{
    return "status " + std::to_string(code);
}

// What a read gave: its value as text, "false" for a missing value, a type
// error's text or "status N" for a registry failure. Both kinds of failure
// must carry the value name as their last part.
std::string Outcome(const std::function<std::string()>& read, const std::string& name)
{
    // Any exception of another type escapes and fails the test.
    try {
        return read();
    } catch (const exc::win_sys_exc_t& e) {
        // A registry failure must be exactly: the system text, the RegQueryValueEx message, the
        // code trace, and then the value name as context.
        EXPECT_EQ(WinSysParts(e.GetCode(), "RegQueryValueEx() function call failed.", {Message(ReadContext(name))}),
                  e.GetParts());
        return StatusOf(e.GetCode());
    } catch (const exc::runtime_exc_t& e) {
        // Any other failure must have just two parts, the reason and then the value name. The
        // reason is what the table expects.
        EXPECT_EQ(2u, e.GetParts().size());
        EXPECT_EQ(Message(ReadContext(name)), e.GetParts().back());
        return e.GetParts().front().text;
    }
}

std::string Join(const std::vector<std::wstring>& strings)
{
    std::string text;
    for (const std::wstring& s : strings)
        text += (text.empty() ? "" : "|") + strings::WideToUtf8(s);
    return text;
}

std::string HexBytes(const cnt::array_t<char>& data)
{
    std::string text;
    for (const char c : data)
        text += (text.empty() ? "" : " ") +
                strings::ToHexDigits(static_cast<unsigned int>(static_cast<unsigned char>(c))).substr(6);
    return text;
}

// One reader in the table: its name for traces, and a call that turns the read into text.
struct reader_t {
    const char* operation;
    std::function<std::string(const win::win_reg_key_t&, const std::string&)> read;
};

std::vector<reader_t> Readers()
{
    // A Try reader that returns false shows as false, whatever it left in its output.
    const auto found = [](bool ok, const std::string& text) { return ok ? text : std::string("false"); };
    const auto wide = [](const std::string& name) { return strings::Utf8ToWide(name); };
    // The order of this list is the order of the rows in the expected table, and the empty-owner
    // test walks the same list.
    return {
        {"TryQueryString",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             std::wstring text;
             const bool ok = key.TryQueryString(wide(name), text);
             return found(ok, strings::WideToUtf8(text));
         }},
        {"TryQueryStringA",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             std::string text;
             const bool ok = key.TryQueryStringA(name, text);
             return found(ok, text);
         }},
        {"TryQueryMultiString",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             std::vector<std::wstring> strings;
             const bool ok = key.TryQueryMultiString(wide(name), strings);
             return found(ok, Join(strings));
         }},
        {"TryQueryDword",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             DWORD value = 0;
             const bool ok = key.TryQueryDword(wide(name), value);
             return found(ok, std::to_string(value));
         }},
        {"TryQueryDwordA",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             DWORD value = 0;
             const bool ok = key.TryQueryDwordA(name, value);
             return found(ok, std::to_string(value));
         }},
        {"TryQueryQword",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             unsigned long long value = 0;
             const bool ok = key.TryQueryQword(wide(name), value);
             return found(ok, std::to_string(value));
         }},
        {"TryQueryBinary",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             win::win_reg_key_t::binary_t data;
             const bool ok = key.TryQueryBinary(wide(name), data);
             // A successful binary read that left a null pointer would show as null, which tells
             // it apart from an empty array.
             return found(ok, data ? HexBytes(*data) : std::string("null"));
         }},
        {"QueryValueType", [=](const win::win_reg_key_t& key,
                               const std::string& name) { return std::to_string(key.QueryValueType(wide(name))); }},
        {"QueryStringA",
         [=](const win::win_reg_key_t& key, const std::string& name) { return key.QueryStringA(name); }},
        {"QueryDwordA",
         [=](const win::win_reg_key_t& key, const std::string& name) { return std::to_string(key.QueryDwordA(name)); }},
        {"QueryStringOrDefault",
         [=](const win::win_reg_key_t& key, const std::string& name) {
             return strings::WideToUtf8(key.QueryStringOrDefault(wide(name), L"fallback"));
         }},
    };
}

TEST_F(RegKeyTest, EachReadAcceptsItsTypesAndReportsTheOthers)
{
    // sz1 holds one character, so with its NUL it is four bytes, the size of a DWORD. sz is longer
    // than a QWORD.
    scratch_.PutText(L"sz", REG_SZ, L"abcdef");
    scratch_.PutText(L"sz1", REG_SZ, L"a");
    scratch_.PutText(L"expand", REG_EXPAND_SZ, L"%SystemRoot%\\x");
    scratch_.Put(L"multi", REG_MULTI_SZ, WideBytes(std::wstring(L"a\0b\0\0", 5)));
    scratch_.Put(L"dword", REG_DWORD, NumberBytes<DWORD>(5));
    scratch_.Put(L"qword", REG_QWORD, NumberBytes<unsigned long long>(0x1122334455667788ull));
    scratch_.Put(L"bin", REG_BINARY, {1, 2, 0xfe});

    const std::vector<std::string> names = {"sz", "sz1", "expand", "multi", "dword", "qword", "bin", "none"};
    const std::string qword = std::to_string(0x1122334455667788ull);
    // A fixed-size read reports ERROR_MORE_DATA when the stored data is bigger than its buffer.
    // For example, TryQueryDword of sz meets 14 bytes with the NUL against a 4-byte buffer.
    const std::string more = StatusOf(ERROR_MORE_DATA);
    const std::string missing = StatusOf(ERROR_FILE_NOT_FOUND);
    // One row per reader, one column per value above.
    const std::vector<std::vector<std::string>> expected = {
        {"abcdef", "a", "%SystemRoot%\\x", TypeError(7), TypeError(4), TypeError(11), TypeError(3), "false"},
        {"abcdef", "a", "%SystemRoot%\\x", TypeError(7), TypeError(4), TypeError(11), TypeError(3), "false"},
        {TypeError(1), TypeError(1), TypeError(2), "a|b", TypeError(4), TypeError(11), TypeError(3), "false"},
        {more, TypeError(1), more, more, "5", more, TypeError(3), "false"},
        {more, TypeError(1), more, more, "5", more, TypeError(3), "false"},
        {more, TypeError(1), more, more, "5", qword, TypeError(3), "false"},
        {TypeError(1), TypeError(1), TypeError(2), TypeError(7), TypeError(4), TypeError(11), "01 02 fe", "false"},
        {"1", "1", "2", "7", "4", "11", "3", missing},
        {"abcdef", "a", "%SystemRoot%\\x", TypeError(7), TypeError(4), TypeError(11), TypeError(3), missing},
        {more, TypeError(1), more, more, "5", more, TypeError(3), missing},
        {"abcdef", "a", "%SystemRoot%\\x", "fallback", "fallback", "fallback", "fallback", "fallback"},
    };

    // Rows and columns meet like this. TryQueryDword of sz1 fits its four bytes and then fails the
    // type check as TypeError(1). TryQueryQword of dword reads 5, a short value widened. The
    // throwing readers turn a missing value into status 2, where the Try readers give false.
    const std::vector<reader_t> readers = Readers();
    // The table needs one row per reader, so adding a reader without a row stops the test here.
    ASSERT_EQ(expected.size(), readers.size());
    for (std::size_t r = 0; r < readers.size(); ++r) {
        for (std::size_t v = 0; v < names.size(); ++v) {
            // The trace names the reader and the value, so a failing cell can be found in the
            // table.
            SCOPED_TRACE(std::string(readers[r].operation) + " of " + names[v]);
            EXPECT_EQ(expected[r][v], Outcome([&] { return readers[r].read(key_, names[v]); }, names[v]));
        }
    }
}

TEST(RegKey, EveryReadOfAnEmptyOwnerSaysItIsNotInitialized)
{
    const win::win_reg_key_t empty;
    for (const reader_t& reader : Readers()) {
        SCOPED_TRACE(reader.operation);
        // QueryStringOrDefault is the one reader that answers an empty owner with its fallback
        // instead of throwing.
        if (std::string(reader.operation) == "QueryStringOrDefault") {
            EXPECT_EQ("fallback", reader.read(empty, "v"));
            continue;
        }
        const auto e = ThrownBy<exc::runtime_exc_t>([&] { reader.read(empty, "v"); });
        // Every other reader refuses with the not-initialized reason, and the value name as
        // context.
        EXPECT_EQ((parts_t{Message("Registry key object is not initialized."), Message(ReadContext("v"))}),
                  e.GetParts());
    }
}

TEST_F(RegKeyTest, MissingValuesLeaveTheOutputsAsTheyWere)
{
    std::wstring wide = L"keep";
    std::string narrow = "keep";
    std::vector<std::wstring> strings{L"keep"};
    DWORD dword = 7;
    DWORD dwordA = 7;
    unsigned long long qword = 7;
    // The binary output starts as a one-element array, and comparing the pointers shows that a
    // missing value does not replace it.
    auto binary = boost::make_shared<cnt::array_t<char>>(1);
    const auto original = binary;

    EXPECT_FALSE(key_.TryQueryString(L"none", wide));
    EXPECT_FALSE(key_.TryQueryStringA("none", narrow));
    EXPECT_FALSE(key_.TryQueryMultiString(L"none", strings));
    EXPECT_FALSE(key_.TryQueryDword(L"none", dword));
    EXPECT_FALSE(key_.TryQueryDwordA("none", dwordA));
    EXPECT_FALSE(key_.TryQueryQword(L"none", qword));
    EXPECT_FALSE(key_.TryQueryBinary(L"none", binary));

    EXPECT_EQ(L"keep", wide);
    EXPECT_EQ("keep", narrow);
    EXPECT_EQ(std::vector<std::wstring>{L"keep"}, strings);
    EXPECT_EQ(7u, dword);
    EXPECT_EQ(7u, dwordA);
    EXPECT_EQ(7u, qword);
    EXPECT_EQ(original, binary);
}

TEST_F(RegKeyTest, ADwordReadThatFailsLeavesTheOutputAlone)
{
    // Four bytes of REG_SZ fit the DWORD buffer before the type is checked.
    scratch_.PutText(L"sz1", REG_SZ, L"a");
    for (const bool narrowName : {false, true}) {
        // The pattern shows the output is written only after the type check passes, both for the
        // wide name and the narrow name.
        DWORD value = 0xAAAAAAAA;
        EXPECT_THROW(narrowName ? key_.TryQueryDwordA("sz1", value) : key_.TryQueryDword(L"sz1", value),
                     exc::runtime_exc_t);
        EXPECT_EQ(0xAAAAAAAAu, value);
    }
}

TEST_F(RegKeyTest, AShortDwordValueReadsZeroExtended)
{
    // The two bytes, little-endian, make 0x1234. The DWORD read fills the rest with zeros rather
    // than keeping 0xAAAA.
    scratch_.Put(L"short", REG_DWORD, {0x34, 0x12});
    DWORD value = 0xAAAAAAAA;
    ASSERT_TRUE(key_.TryQueryDword(L"short", value));
    EXPECT_EQ(0x1234u, value);
    unsigned long long qword = ~0ull;
    // The QWORD read starts from all ones and still gets 0x1234, so its upper six bytes are
    // cleared too.
    ASSERT_TRUE(key_.TryQueryQword(L"short", qword));
    EXPECT_EQ(0x1234u, qword);
}

TEST_F(RegKeyTest, TextEndsAtTheFirstNulWithOrWithoutATerminator)
{
    const std::pair<bytes_t, std::string> cases[] = {
        {WideBytes(std::wstring(L"ab\0cd", 5)), "ab"},
        {WideBytes(L"abc"), "abc"},
        {WideBytes(std::wstring(L"ab\0", 3)), "ab"},
        {{}, ""},
        // An odd byte count; the ANSI functions convert whole characters only.
        {{'a', 0, 'b', 0, 'c'}, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second + " in " + std::to_string(c.first.size()) + " bytes");
        scratch_.Put(L"text", REG_SZ, c.first);
        // Starting each output from old shows that an empty value is written as an empty string
        // rather than leaving the output alone.
        std::wstring wide = L"old";
        ASSERT_TRUE(key_.TryQueryString(L"text", wide));
        EXPECT_EQ(c.second, strings::WideToUtf8(wide));
        if (c.first.size() % 2 != 0)
            continue;
        std::string narrow = "old";
        ASSERT_TRUE(key_.TryQueryStringA("text", narrow));
        EXPECT_EQ(c.second, narrow);
        // QueryStringA returns the same text that the Try form writes.
        EXPECT_EQ(c.second, key_.QueryStringA("text"));
    }
}

TEST_F(RegKeyTest, MultiStringsEndAtTheFirstEmptyString)
{
    const std::pair<bytes_t, std::vector<std::wstring>> cases[] = {
        {WideBytes(std::wstring(L"a\0b\0\0", 5)), {L"a", L"b"}},
        {{}, {}},
        {WideBytes(std::wstring(L"\0\0", 2)), {}},
        {WideBytes(std::wstring(L"a\0\0b\0\0", 6)), {L"a"}},
        {WideBytes(std::wstring(L"one\0two\0three\0\0", 15)), {L"one", L"two", L"three"}},
        // Stored without the closing NULs.
        {WideBytes(std::wstring(L"a\0b", 3)), {L"a", L"b"}},
        {WideBytes(L"ab"), {L"ab"}},
        // An odd byte count: the last byte is the low half of one more
        // character, and the list must still end inside the buffer.
        {{'a', 0, 0, 0, 'b', 0, 'c'}, {L"a", L"bc"}},
        {{'a', 0, 0, 0, 'b', 0, 0, 0, 'c'}, {L"a", L"b", L"c"}},
        {{'a', 0, 'b', 0, 0, 0, 'c'}, {L"ab", L"c"}},
        {{'a', 0, 'b', 0, 'c'}, {L"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Join(c.second) + " in " + std::to_string(c.first.size()) + " bytes");
        scratch_.Put(L"multi", REG_MULTI_SZ, c.first);
        // The list starts with before, so the test can see that parsed strings are appended after
        // it.
        std::vector<std::wstring> strings{L"before"};
        ASSERT_TRUE(key_.TryQueryMultiString(L"multi", strings));
        std::vector<std::wstring> expected{L"before"};
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(expected, strings);
    }
}

TEST(ParseMultiString, ReadingPastTheBufferThrows)
{
    cnt::array_t<wchar_t> data(2);
    data[0] = L'a';
    std::vector<std::wstring> strings;
    // The array holds a, then a zero from the zero fill, and nothing to end the list. The parser
    // asks for element 2, and the array's check throws with index 2 and size 2.
    const auto e = ThrownBy<exc::runtime_exc_t>([&] { win::ParseMultiString(data, strings); });
    EXPECT_EQ((parts_t{Message("Out of the array bound. Index of the requested array element: [2]. Array size: [2].")}),
              e.GetParts());
}

TEST(ParseMultiString, AStringWithoutItsNulIsDropped)
{
    cnt::array_t<wchar_t> data(3);
    data[0] = L'a';
    data[2] = L'b';
    std::vector<std::wstring> strings;
    // a ends at its NUL. b runs to the end of the array without one and is not added.
    win::ParseMultiString(data, strings);
    EXPECT_EQ(std::vector<std::wstring>{L"a"}, strings);
}

TEST(ArrayT, IsZeroFilledAndChecksEveryIndex)
{
    const cnt::array_t<char> data(3);
    EXPECT_EQ(3u, data.size());
    // A new array of size 3 holds three zero bytes.
    EXPECT_EQ(bytes_t(3, 0), bytes_t(data.begin(), data.end()));
    // Reading index 3, one past the end, throws even through a const array.
    const auto e = ThrownBy<exc::runtime_exc_t>([&] { (void)data[3]; });
    EXPECT_EQ((parts_t{Message("Out of the array bound. Index of the requested array element: [3]. Array size: [3].")}),
              e.GetParts());
}

TEST_F(RegKeyTest, BinaryReadsReplaceTheArray)
{
    scratch_.Put(L"bin", REG_BINARY, {0, 1, 0x80});
    scratch_.Put(L"empty", REG_BINARY, {});
    scratch_.PutText(L"sz", REG_SZ, L"x");

    auto data = boost::make_shared<cnt::array_t<char>>(10);
    const auto original = data;
    ASSERT_TRUE(key_.TryQueryBinary(L"bin", data));
    ASSERT_TRUE(data);
    // The old 10-byte array is not refilled; a new one of the stored size takes its place.
    EXPECT_NE(original, data);
    EXPECT_EQ((bytes_t{0, 1, 0x80}), bytes_t(data->begin(), data->end()));

    // An empty binary value gives a non-null array of size 0, not a null pointer.
    ASSERT_TRUE(key_.TryQueryBinary(L"empty", data));
    ASSERT_TRUE(data);
    EXPECT_EQ(0u, data->size());

    const auto before = data;
    // A value that is not binary throws, and the pointer held before is kept.
    EXPECT_THROW(key_.TryQueryBinary(L"sz", data), exc::runtime_exc_t);
    EXPECT_EQ(before, data);
}

// ---- writes ------------------------------------------------------------------

TEST_F(RegKeyTest, WritesStoreTheirTypeAndBytes)
{
    const unsigned char binary[] = {1, 2, 3};
    // Each row gives the call, the type it must store and the exact bytes. SetString of ab writes
    // six bytes with its NUL, and an empty multi-string writes two wide NULs, four zero bytes.
    // SetDword of 0x01020304 writes 4 3 2 1, low byte first.
    const std::vector<std::tuple<const char*, std::function<void()>, DWORD, bytes_t>> cases = {
        {"SetString ab", [&] { key_.SetString(L"v", L"ab"); }, REG_SZ, WideBytes(std::wstring(L"ab\0", 3))},
        {"SetString empty", [&] { key_.SetString(L"v", L""); }, REG_SZ, bytes_t(2, 0)},
        {"SetMultiString empty", [&] { key_.SetMultiString(L"v", {}); }, REG_MULTI_SZ, bytes_t(4, 0)},
        {"SetMultiString a bc",
         [&] {
             key_.SetMultiString(L"v", {L"a", L"bc"});
         },
         REG_MULTI_SZ, WideBytes(std::wstring(L"a\0bc\0\0", 6))},
        {"SetDword", [&] { key_.SetDword(L"v", 0x01020304); }, REG_DWORD, {4, 3, 2, 1}},
        {"SetQword", [&] { key_.SetQword(L"v", 0x0102030405060708ull); }, REG_QWORD, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"SetBinary", [&] { key_.SetBinary(L"v", binary, sizeof(binary)); }, REG_BINARY, {1, 2, 3}},
        {"SetBinary empty", [&] { key_.SetBinary(L"v", nullptr, 0); }, REG_BINARY, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::get<0>(c));
        std::get<1>(c)();
        const auto stored = scratch_.Raw(L"v");
        EXPECT_EQ(std::get<2>(c), stored.first);
        EXPECT_EQ(std::get<3>(c), stored.second);
        ::RegDeleteKeyValueW(key_.Get(), nullptr, L"v");
    }
}

TEST_F(RegKeyTest, WrittenValuesReadBack)
{
    key_.SetString(L"s", L"text");
    key_.SetMultiString(L"m", {L"x", L"yz"});
    // All-ones DWORD and QWORD values must read back unchanged.
    key_.SetDword(L"d", 0xFFFFFFFF);
    key_.SetQword(L"q", 0xFFFFFFFFFFFFFFFFull);

    EXPECT_EQ(L"text", key_.QueryStringOrDefault(L"s", L""));
    std::vector<std::wstring> strings;
    ASSERT_TRUE(key_.TryQueryMultiString(L"m", strings));
    EXPECT_EQ((std::vector<std::wstring>{L"x", L"yz"}), strings);
    EXPECT_EQ(0xFFFFFFFFu, key_.QueryDwordA("d"));
    unsigned long long qword = 0;
    ASSERT_TRUE(key_.TryQueryQword(L"q", qword));
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, qword);
}

// One write that is expected to fail, with the context part its failure must end with.
struct failed_write_t {
    const char* operation;
    std::function<void(win::win_reg_key_t&)> write;
    std::string context;
};

// The contexts show how each write quotes its data. 0xFFFFFFFF appears as -1 and
// 0x8000000000000000 as -9223372036854775808, printed as signed numbers. The binary write gives
// only its size, and the multi-string write gives no data.
std::vector<failed_write_t> FailedWrites()
{
    // static because the lambdas below capture nothing, so they can only name a local with static
    // storage.
    static const unsigned char binary[] = {1, 2, 3};
    return {
        {"SetString", [](win::win_reg_key_t& k) { k.SetString(L"n", L"ab"); },
         "Failed to store string value [n]. Specified data: [ab]."},
        {"SetMultiString", [](win::win_reg_key_t& k) { k.SetMultiString(L"n", {L"a"}); },
         "Failed to store multi string value [n]"},
        {"SetDword", [](win::win_reg_key_t& k) { k.SetDword(L"n", 0xFFFFFFFF); },
         "Failed to store DWORD value [n]. Specified data: [-1]."},
        {"SetQword", [](win::win_reg_key_t& k) { k.SetQword(L"n", 0x8000000000000000ull); },
         "Failed to store QWORD value [n]. Specified data: [-9223372036854775808]."},
        {"SetBinary", [](win::win_reg_key_t& k) { k.SetBinary(L"n", binary, sizeof(binary)); },
         "Failed to store BINARY value [n]. Size: [3]."},
    };
}

TEST_F(RegKeyTest, AKeyOpenedForReadingCannotWrite)
{
    // An empty subkey path opens a second handle to the same key, here with KEY_READ only.
    const auto readOnly = key_.OpenSubKeyA("", KEY_READ);
    for (const failed_write_t& c : FailedWrites()) {
        SCOPED_TRACE(c.operation);
        const auto e = ThrownBy<exc::win_sys_exc_t>([&] { c.write(*readOnly); });
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), e.GetCode());
        EXPECT_EQ(WinSysParts(ERROR_ACCESS_DENIED, "RegSetValueEx() function call failed.", {Message(c.context)}),
                  e.GetParts());
        // After each failure the value n is still absent, and the scratch key's raw view reports
        // REG_NONE for it.
        EXPECT_EQ(static_cast<DWORD>(REG_NONE), scratch_.Raw(L"n").first);
    }
}

TEST(RegKey, WritesThroughAnEmptyOwnerReportTheRegistrysStatus)
{
    DWORD data = 0;
    // The status is taken from what the registry itself returns for a null handle, rather than
    // being written into the test.
    const LONG expected = ::RegSetValueExW(nullptr, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
    ASSERT_NE(ERROR_SUCCESS, expected);
    win::win_reg_key_t empty;
    for (const failed_write_t& c : FailedWrites()) {
        SCOPED_TRACE(c.operation);
        const auto e = ThrownBy<exc::win_sys_exc_t>([&] { c.write(empty); });
        // The empty owner's writes fail with that same status and the usual parts.
        EXPECT_EQ(WinSysParts(expected, "RegSetValueEx() function call failed.", {Message(c.context)}), e.GetParts());
    }
}

// ---- subkeys -------------------------------------------------------------------

TEST_F(RegKeyTest, OpenSubKeyUsesTheGivenAccess)
{
    scratch_.Put(L"v", REG_DWORD, NumberBytes<DWORD>(9), L"a\\b");
    const auto readable = key_.OpenSubKeyA("a\\b", KEY_READ);
    ASSERT_TRUE(readable);
    EXPECT_EQ(9u, readable->QueryDwordA("v"));
    // KEY_READ alone refuses a write.
    EXPECT_THROW(readable->SetDword(L"w", 1), exc::win_sys_exc_t);

    const auto writable = key_.OpenSubKeyA("a\\b", KEY_READ | KEY_SET_VALUE);
    writable->SetDword(L"w", 1);
    // A value written through one handle is seen through the other, read-only one.
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), readable->QueryValueType(L"w"));
}

TEST_F(RegKeyTest, OpenSubKeyFailuresNameTheSubkey)
{
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { key_.OpenSubKeyA("no\\such", KEY_READ); });
    // The subkey is named in a trace, with the path in double quotes, after the code trace.
    EXPECT_EQ(WinSysParts(ERROR_FILE_NOT_FOUND, "RegOpenKeyEx() function call failed.",
                          {Trace("Failed to open registry subkey \"no\\such\".")}),
              e.GetParts());

    HKEY ignored = nullptr;
    // As with writes, the expected status is what RegOpenKeyExA itself returns for a null key.
    const LONG expected = ::RegOpenKeyExA(nullptr, "x", 0, KEY_READ, &ignored);
    ASSERT_NE(ERROR_SUCCESS, expected);
    const win::win_reg_key_t empty;
    const auto onEmpty = ThrownBy<exc::win_sys_exc_t>([&] { empty.OpenSubKeyA("x", KEY_READ); });
    EXPECT_EQ(static_cast<DWORD>(expected), onEmpty.GetCode());
}

TEST_F(RegKeyTest, CreateSubKeyCreatesTheWholePathOrOpensIt)
{
    // One call creates both n1 and n2.
    const auto created = key_.CreateSubKey(L"n1\\n2", KEY_ALL_ACCESS);
    ASSERT_TRUE(created);
    created->SetDword(L"v", 3);
    EXPECT_TRUE(scratch_.HasChild(L"n1\\n2"));

    // Creating an existing path opens it and keeps the value written before.
    const auto reopened = key_.CreateSubKey(L"n1\\n2", KEY_READ);
    EXPECT_EQ(3u, reopened->QueryDwordA("v"));
    // The mask it was created with is the mask it has.
    EXPECT_THROW(reopened->SetDword(L"v", 4), exc::win_sys_exc_t);
    EXPECT_EQ(3u, reopened->QueryDwordA("v"));
}

TEST(RegKey, CreateSubKeyFailuresNameTheSubkey)
{
    HKEY ignored = nullptr;
    // The expected status is what RegCreateKeyExW returns for a null parent.
    const LONG expected = ::RegCreateKeyExW(nullptr, L"x", 0, nullptr, 0, KEY_READ, nullptr, &ignored, nullptr);
    ASSERT_NE(ERROR_SUCCESS, expected);
    const win::win_reg_key_t empty;
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { empty.CreateSubKey(L"x", KEY_READ); });
    EXPECT_EQ(WinSysParts(expected, "RegCreateKeyEx() function call failed.",
                          {Trace("Failed to create registry subkey \"x\".")}),
              e.GetParts());
}

// ---- enumeration ---------------------------------------------------------------

std::set<std::wstring> AsSet(const std::vector<std::wstring>& names)
{
    // Enumeration order is not checked, only which names came back.
    return std::set<std::wstring>(names.begin(), names.end());
}

TEST_F(RegKeyTest, EnumSubKeysAppendsEveryName)
{
    // 255 characters is the registry's limit for a key name, so the longest possible name must
    // come back whole.
    const std::wstring longest(255, L'k');
    const std::vector<std::wstring> children = {L"b", L"A", L"ccc", longest, L"k\u00e9y"};
    for (const std::wstring& child : children)
        scratch_.CreateChild(child);
    // The grandchild must not appear, because only direct children are listed.
    scratch_.CreateChild(L"b\\grandchild");

    std::vector<std::wstring> names{L"before"};
    key_.EnumSubKeys(names);
    // Names are appended after the existing entry, one per child.
    ASSERT_EQ(children.size() + 1, names.size());
    EXPECT_EQ(L"before", names.front());
    EXPECT_EQ(AsSet(children), AsSet(std::vector<std::wstring>(names.begin() + 1, names.end())));
}

TEST_F(RegKeyTest, EnumValuesAppendsEveryName)
{
    // Value names can be longer than key names; a 300-character name and the empty default-value
    // name must both be listed.
    const std::wstring longest(300, L'v');
    const std::vector<std::wstring> values = {L"", L"one", L"Two", longest, L"v\u00e4l"};
    for (const std::wstring& value : values)
        scratch_.Put(value, REG_DWORD, NumberBytes<DWORD>(1));
    // A subkey must not show up among the values.
    scratch_.CreateChild(L"child");

    std::vector<std::wstring> names{L"before"};
    key_.EnumValues(names);
    ASSERT_EQ(values.size() + 1, names.size());
    EXPECT_EQ(L"before", names.front());
    EXPECT_EQ(AsSet(values), AsSet(std::vector<std::wstring>(names.begin() + 1, names.end())));
}

TEST_F(RegKeyTest, AnEmptyKeyEnumeratesNothing)
{
    std::vector<std::wstring> names;
    key_.EnumSubKeys(names);
    key_.EnumValues(names);
    EXPECT_TRUE(names.empty());
}

TEST(RegKey, EnumerationOfAnEmptyOwnerFailsAtTheKeyQuery)
{
    // Both enumerations query the key's info first, so with a null handle they fail with what
    // RegQueryInfoKeyW returns for one.
    const LONG expected = ::RegQueryInfoKeyW(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ERROR_SUCCESS, expected);
    const win::win_reg_key_t empty;
    std::vector<std::wstring> names;
    const auto subKeys = ThrownBy<exc::win_sys_exc_t>([&] { empty.EnumSubKeys(names); });
    EXPECT_EQ(WinSysParts(expected, "RegQueryInfoEx() function call failed.",
                          {Trace("Failed to enumerate subkeys of the registry key")}),
              subKeys.GetParts());
    const auto values = ThrownBy<exc::win_sys_exc_t>([&] { empty.EnumValues(names); });
    EXPECT_EQ(WinSysParts(expected, "RegQueryInfoEx() function call failed.",
                          {Trace("Failed to enumerate values of the registry key")}),
              values.GetParts());
}

TEST_F(RegKeyTest, EnumSubKeysWithoutTheRightToEnumerateFailsAtIndexZero)
{
    scratch_.CreateChild(L"child");
    // KEY_QUERY_VALUE lets the info query succeed but does not allow listing subkeys, so the
    // failure comes from the enumeration call at index 0.
    const win::win_reg_key_t queryOnly(scratch_.Open(KEY_QUERY_VALUE));
    std::vector<std::wstring> names;
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { queryOnly.EnumSubKeys(names); });
    EXPECT_EQ(WinSysParts(ERROR_ACCESS_DENIED, "RegEnumKey() function call failed. Index: [0].",
                          {Trace("Failed to enumerate subkeys of the registry key")}),
              e.GetParts());
}

// ---- deletion ------------------------------------------------------------------

TEST_F(RegKeyTest, DeleteValueReportsWhetherThereWasAValue)
{
    scratch_.Put(L"v", REG_DWORD, NumberBytes<DWORD>(1));
    // DeleteValue returns the status instead of throwing when the value is missing: ERROR_SUCCESS
    // first, then ERROR_FILE_NOT_FOUND on the second try.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), key_.DeleteValue(L"v"));
    EXPECT_EQ(static_cast<DWORD>(REG_NONE), scratch_.Raw(L"v").first);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), key_.DeleteValue(L"v"));
}

TEST_F(RegKeyTest, DeleteValueFailuresCarryTheStatus)
{
    scratch_.Put(L"v\u00e4", REG_DWORD, NumberBytes<DWORD>(1));
    const auto readOnly = key_.OpenSubKeyA("", KEY_READ);
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { readOnly->DeleteValue(L"v\u00e4"); });
    // Access denied throws and names the value in UTF-8, where ä is the bytes C3 A4. The value
    // stays stored.
    EXPECT_EQ(WinSysParts(ERROR_ACCESS_DENIED, "RegDeleteValue() function call failed.",
                          {Trace("Failed to delete registry value [v\xc3\xa4].")}),
              e.GetParts());
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), scratch_.Raw(L"v\u00e4").first);
}

TEST_F(RegKeyTest, DeleteSubKeyRemovesTheWholeTreeAndNothingElse)
{
    // ab shares a prefix with a, and keep\a is a key of the same name elsewhere; neither may be
    // touched.
    for (const wchar_t* path : {L"a\\b\\c", L"a\\b2", L"a\\b\\c2", L"ab", L"keep\\a"})
        scratch_.CreateChild(path);
    // Values at several depths check that keys holding both values and subkeys are still removed.
    scratch_.Put(L"v", REG_DWORD, NumberBytes<DWORD>(1), L"a\\b\\c");
    scratch_.Put(L"v", REG_DWORD, NumberBytes<DWORD>(1), L"a");

    key_.DeleteSubKey(L"a");

    EXPECT_FALSE(scratch_.HasChild(L"a"));
    EXPECT_TRUE(scratch_.HasChild(L"ab"));
    EXPECT_TRUE(scratch_.HasChild(L"keep\\a"));
}

TEST_F(RegKeyTest, DeleteSubKeyOfANestedPathKeepsItsParents)
{
    scratch_.CreateChild(L"a\\b\\c\\d");
    // Only b and what lies under it are removed; a stays.
    key_.DeleteSubKey(L"a\\b");
    EXPECT_FALSE(scratch_.HasChild(L"a\\b"));
    EXPECT_TRUE(scratch_.HasChild(L"a"));
}

TEST_F(RegKeyTest, DeleteSubKeyOfAMissingKeySucceeds)
{
    // A missing key, and one under a missing parent, are not errors.
    EXPECT_NO_THROW(key_.DeleteSubKey(L"none"));
    EXPECT_NO_THROW(key_.DeleteSubKey(L"none\\deeper"));
}

TEST_F(RegKeyTest, DeleteSubKeyRefusesAnEmptyName)
{
    scratch_.CreateChild(L"child");
    // An empty name is refused with ERROR_INVALID_PARAMETER. The checks below show that the child
    // survives and key_ stays open and usable.
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { key_.DeleteSubKey(L""); });
    EXPECT_EQ(WinSysParts(ERROR_INVALID_PARAMETER, "Sub-key [] cannot be removed.",
                          {Trace("Failed to delete registry key [].")}),
              e.GetParts());
    EXPECT_TRUE(scratch_.HasChild(L"child"));
    EXPECT_TRUE(IsOpenKey(key_.Get()));
    std::vector<std::wstring> names;
    key_.EnumSubKeys(names);
    EXPECT_EQ(std::vector<std::wstring>{L"child"}, names);
}

TEST_F(RegKeyTest, DeleteSubKeyStopsAtASubkeyItCannotRead)
{
    scratch_.CreateChild(L"a\\b");
    scratch_.CreateUnreadableChild(L"a\\locked");
    // The tree walk meets a child it cannot open, and the error names that child by its path from
    // key_.
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { key_.DeleteSubKey(L"a"); });
    scratch_.DeleteChild(L"a\\locked");
    EXPECT_EQ(WinSysParts(ERROR_ACCESS_DENIED, "Failed to open registry key [a\\locked].",
                          {Trace("Failed to delete registry key [a].")}),
              e.GetParts());
    // a is still there after the failed delete.
    EXPECT_TRUE(scratch_.HasChild(L"a"));
}

TEST_F(RegKeyTest, DeleteKeyTreeKeepsPathsRelativeToTheParent)
{
    scratch_.CreateChild(L"x\\y\\z");
    scratch_.CreateChild(L"x\\y2");
    // DeleteKeyTree removes x\y with its child z but leaves its sibling y2; the paths stay
    // relative to key_.
    win::win_reg_key_t::DeleteKeyTree(key_.Get(), L"x\\y", KEY_WOW64_64KEY);
    EXPECT_FALSE(scratch_.HasChild(L"x\\y"));
    EXPECT_TRUE(scratch_.HasChild(L"x\\y2"));

    // DeleteChildKeys empties x of its subkeys and keeps x itself.
    win::win_reg_key_t::DeleteChildKeys(key_.Get(), L"x", 0);
    EXPECT_TRUE(scratch_.HasChild(L"x"));
    EXPECT_FALSE(scratch_.HasChild(L"x\\y2"));
}

// ---- HKEY_LOCAL_MACHINE --------------------------------------------------------

class LocalMachineKeyTest : public ::testing::Test {
protected:
    // Each test gets v = 4 and a child it cannot read under a scratch key in HKEY_LOCAL_MACHINE;
    // TearDown removes the locked child.
    void SetUp() override
    {
        scratch_.Put(L"v", REG_DWORD, NumberBytes<DWORD>(4));
        scratch_.CreateUnreadableChild(L"locked");
    }
    void TearDown() override { scratch_.DeleteChild(L"locked"); }

    // The local-machine functions take the path from the root of HKEY_LOCAL_MACHINE, so the
    // scratch path is put in front.
    std::wstring Path(const std::wstring& child) const { return scratch_.Path() + L"\\" + child; }

    scratch_key_t scratch_{HKEY_LOCAL_MACHINE};
};

TEST_F(LocalMachineKeyTest, OpensForReadingOnly)
{
    const auto key = win::win_reg_key_t::TryOpenLocalMachineKey(scratch_.Path());
    ASSERT_TRUE(key);
    EXPECT_EQ(4u, key->QueryDwordA("v"));
    // The key opens for reading only, so a write fails with access denied.
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { key->SetDword(L"v", 5); });
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), e.GetCode());
}

TEST_F(LocalMachineKeyTest, ToleratedStatusesGiveNoKey)
{
    const std::vector<DWORD> none;
    const std::vector<DWORD> denied{ERROR_ACCESS_DENIED};
    struct row_t {
        std::wstring path;
        std::vector<DWORD> tolerated;
        DWORD status;  // 0: an empty pointer
    };
    // A status is tolerated only when it is in the list. A list holding only ERROR_ACCESS_DENIED
    // still throws 2 for a missing key, and the not-found list still throws 5 for locked.
    const row_t rows[] = {
        {Path(L"none"), {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}, 0},
        {Path(L"none"), none, ERROR_FILE_NOT_FOUND},
        {Path(L"none"), denied, ERROR_FILE_NOT_FOUND},
        {Path(L"locked"), none, ERROR_ACCESS_DENIED},
        {Path(L"locked"), {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}, ERROR_ACCESS_DENIED},
        {Path(L"locked"), denied, 0},
    };
    for (const row_t& row : rows) {
        const std::string path = strings::WideToUtf8(row.path);
        SCOPED_TRACE(path + " expecting " + std::to_string(row.status));
        if (row.status == 0) {
            EXPECT_FALSE(win::win_reg_key_t::OpenLocalMachineKey(row.path, row.tolerated));
            continue;
        }
        const auto e =
            ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::OpenLocalMachineKey(row.path, row.tolerated); });
        // These failures carry no context part, only the message with the path in UTF-8.
        EXPECT_EQ(WinSysParts(row.status, "Failed to open subkey. Path: [" + path + "]."), e.GetParts());
    }
}

TEST_F(LocalMachineKeyTest, TryOpenToleratesOnlyMissingKeys)
{
    // A key under a missing parent counts as missing too.
    EXPECT_FALSE(win::win_reg_key_t::TryOpenLocalMachineKey(Path(L"none\\deeper")));
    // Access denied is not tolerated here and throws.
    const auto e = ThrownBy<exc::win_sys_exc_t>([&] { win::win_reg_key_t::TryOpenLocalMachineKey(Path(L"locked")); });
    EXPECT_EQ(WinSysParts(ERROR_ACCESS_DENIED,
                          "Failed to open subkey. Path: [" + strings::WideToUtf8(Path(L"locked")) + "]."),
              e.GetParts());
}

}  // namespace
