// The spinf.dll double in the prefix's system folder: the key of a line as
// the file spells it, for lines SetupAPI found.

#include "support/offline_image.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <setupapi.h>

#include <initializer_list>
#include <string>

namespace {

// The lines a reader of INF files most easily gets wrong beside the usual
// constructs: one field and no "=", a "," before the first "=", quotes, %%,
// tokens, continuation lines, comments.
const char kCraftedInf[] =
    "[Version]\n"
    "Signature=\"$WINDOWS NT$\"\n"
    "\n"
    "[Lines]\n"
    "c_037.nls\n"
    "x,y = 14\n"
    "plain = value\n"
    "   spaced  key   =  v ; comment\n"
    "\"quoted key\" = 1\n"
    "\"with \"\"inner\"\" quotes\" = 2\n"
    "a\"\"b = 3\n"
    "x\"y z\"w = 4\n"
    "\"a=b\" = 5\n"
    "\"x,y\" = 6\n"
    "\"unclosed = 7\n"
    "%tok% = 8\n"
    "pre%tok%post = 9\n"
    "%tok%,%tok% = 10\n"
    "%% = 11\n"
    "a%%b\n"
    "%missing% = 12\n"
    "%tok%\n"
    "; a line of comment only\n"
    "key;comment = no\n"
    "only ; comment\n"
    "joined \\\n"
    "   key = 13\n"
    "split = a, \\\n"
    "   b\n"
    "trail \\ ; comment after the backslash\n"
    "continued = 14\n"
    "back\\slash = 15\n"
    "ends \\ x = 16\n"
    "a,b\n"
    ",lead\n"
    "trailing,\n"
    "= empty key\n"
    "\"\"\n"
    "\"\" = 17\n"
    "key = \"a,b\", c\n"
    "one field \t  with blanks\n"
    "tab\tkey\t= 18\n"
    "  one , two , three\n"
    "\\\n"
    "after = 19\n"
    "[Lines]\n"
    "again = 20\n"
    "[Strings]\n"
    "tok = \"Token Text\"\n"
    "plain = Plain\n";

// Copies each wide unit into one char, which is enough for the ASCII keys and section names shown
// in failure messages.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

class SpInfDouble : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t system[MAX_PATH];
        ::GetSystemDirectoryW(system, MAX_PATH);
        // The double is loaded from the system folder, so this test exercises the same module that
        // SetupAPI finds there.
        module_ = ::LoadLibraryW((std::wstring(system) + L"\\spinf.dll").c_str());
        ASSERT_NE(nullptr, module_) << "the test prefix set-up installs the double";
        lineFromContext_ = reinterpret_cast<decltype(lineFromContext_)>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "SpInfLineFromContext")));
        getField_ =
            reinterpret_cast<decltype(getField_)>(reinterpret_cast<void*>(::GetProcAddress(module_, "SpInfGetField")));
    }

    void TearDown() override
    {
        // The INF is closed before the double is unloaded, while the module that served its lines
        // is still present.
        if (inf_ != INVALID_HANDLE_VALUE)
            ::SetupCloseInfFile(inf_);
        if (module_)
            ::FreeLibrary(module_);
    }

    void Open(const std::string& text, test::text_encoding_t encoding = test::text_encoding_t::ansi)
    {
        inf_ = ::SetupOpenInfFileW(image_.WriteInf(text, encoding).c_str(), nullptr, INF_STYLE_WIN4, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, inf_);
    }

    // Key of the line `index` of a section, or "(null)".
    std::wstring KeyAt(const wchar_t* section, unsigned index)
    {
        // Lines are counted the way SetupAPI enumerates them, so blank and comment-only lines take
        // no index. A later section with the same name continues the numbering.
        INFCONTEXT context{};
        if (!::SetupFindFirstLineW(inf_, section, nullptr, &context))
            return L"(no line)";
        for (unsigned i = 0; i < index; ++i)
            ::SetupFindNextLine(&context, &context);
        void* line = lineFromContext_(&context);
        if (!line)
            return L"(no record)";
        // Field 0 with the following arguments 1 and 0 is the one request the double answers. A
        // null result means the line has no key and becomes "(null)".
        const wchar_t* key = getField_(context.CurrentInf, line, 0, 1, 0);
        return key ? key : L"(null)";
    }

    // SetupAPI's key of a line: %tokens% already replaced.
    static std::wstring SetupApiKey(INFCONTEXT context)
    {
        wchar_t key[1024];
        // Field 0 is SetupAPI's key, already expanded. Lines without a key make the call fail and
        // yield "(null)", the same marker KeyAt and StandInKey use.
        return ::SetupGetStringFieldW(&context, 0, key, 1024, nullptr) ? std::wstring(key) : L"(null)";
    }

    std::wstring StandInKey(INFCONTEXT context)
    {
        void* line = lineFromContext_(&context);
        if (!line)
            return L"(no record)";
        const wchar_t* key = getField_(context.CurrentInf, line, 0, 1, 0);
        return key ? key : L"(null)";
    }

    // A key as the file spells it, with %tokens% replaced as SetupAPI
    // replaces them: %% is one %, a name of [Strings] its text, and any
    // other name stays as it is.
    std::wstring Expand(const std::wstring& key)
    {
        std::wstring text;
        for (std::size_t at = 0; at < key.size();) {
            // For L"pre%tok%post": open = 3, close = 7 and name = L"tok". The result is "pre",
            // then the [Strings] text Token Text, then "post" on the next pass. L"a%%b" gives an
            // empty name and so "a%b". A lone % with no closing partner leaves the rest of the key
            // copied as it is.
            const std::size_t open = key.find(L'%', at);
            const std::size_t close = open == std::wstring::npos ? open : key.find(L'%', open + 1);
            if (close == std::wstring::npos) {
                text += key.substr(at);
                break;
            }
            text += key.substr(at, open - at);
            const std::wstring name = key.substr(open + 1, close - open - 1);
            INFCONTEXT context{};
            wchar_t value[1024];
            if (name.empty())
                text += L'%';
            else if (::SetupFindFirstLineW(inf_, L"Strings", name.c_str(), &context) &&
                     ::SetupGetStringFieldW(&context, 1, value, 1024, nullptr))
                text += value;
            else
                text += L'%' + name + L'%';
            // Scanning continues after the closing %, so the replaced text is never scanned again
            // for tokens.
            at = close + 1;
        }
        return text;
    }

    void Close()
    {
        ::SetupCloseInfFile(inf_);
        // Resetting the handle keeps TearDown from closing it a second time.
        inf_ = INVALID_HANDLE_VALUE;
    }

    test::offline_image_t image_;
    HINF inf_ = INVALID_HANDLE_VALUE;
    HMODULE module_ = nullptr;
    void*(WINAPI* lineFromContext_)(const INFCONTEXT*) = nullptr;
    const wchar_t*(WINAPI* getField_)(void*, void*, UINT, UINT, UINT) = nullptr;
};

TEST_F(SpInfDouble, GivesTheKeyBeforeTokenReplacementInEveryEncoding)
{
    for (auto encoding :
         {test::text_encoding_t::ansi, test::text_encoding_t::utf8_bom, test::text_encoding_t::utf16_bom}) {
        // The same network INF is read as ANSI, as UTF-8 with a byte-order mark and as UTF-16 with
        // one. Each round closes and resets inf_ so that the next Open starts clean.
        Open(test::NetworkInfText(), encoding);
        EXPECT_EQ(L"%Msft%", KeyAt(L"Manufacturer", 0));
        EXPECT_EQ(L"%VmBusNic.DeviceDesc%", KeyAt(L"Msft.NTamd64", 0));
        // SetupAPI itself already replaced the token.
        INFCONTEXT context{};
        ASSERT_TRUE(::SetupFindFirstLineW(inf_, L"Manufacturer", nullptr, &context));
        wchar_t key[64];
        ASSERT_TRUE(::SetupGetStringFieldW(&context, 0, key, 64, nullptr));
        EXPECT_EQ(std::wstring(L"Microsoft"), key);
        ::SetupCloseInfFile(inf_);
        inf_ = INVALID_HANDLE_VALUE;
    }
}

TEST_F(SpInfDouble, NumbersLinesOfRepeatedSectionsAsSetupApiDoes)
{
    Open(
        "[Version]\nSignature=\"$WINDOWS NT$\"\n[A]\n; comment\n%one%=1\n\n[B]\nb=2\n[a]\nplain, value\n"
        "%two% = 3 ; trailing\n[Strings]\none=One\ntwo=Two\n");
    EXPECT_EQ(L"%one%", KeyAt(L"A", 0));
    EXPECT_EQ(L"(null)", KeyAt(L"A", 1));
    EXPECT_EQ(L"%two%", KeyAt(L"A", 2));
    EXPECT_EQ(L"b", KeyAt(L"B", 0));
}

TEST_F(SpInfDouble, ServesOnlyTheKeyField)
{
    Open(test::NetworkInfText());
    INFCONTEXT context{};
    ASSERT_TRUE(::SetupFindFirstLineW(inf_, L"Manufacturer", nullptr, &context));
    void* line = lineFromContext_(&context);
    ASSERT_NE(nullptr, line);
    // Any field other than 0, or 0 as the following argument, is refused, and so is a null
    // context.
    EXPECT_EQ(nullptr, getField_(context.CurrentInf, line, 1, 1, 0));
    EXPECT_EQ(nullptr, getField_(context.CurrentInf, line, 0, 0, 0));
    EXPECT_EQ(nullptr, lineFromContext_(nullptr));
}

TEST_F(SpInfDouble, ReadsEveryKeyAsSetupApiDoes)
{
    for (auto encoding :
         {test::text_encoding_t::ansi, test::text_encoding_t::utf8_bom, test::text_encoding_t::utf16_bom}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        Open(kCraftedInf, encoding);
        std::size_t compared = 0;
        for (const wchar_t* section : {L"Version", L"Lines", L"Strings"}) {
            INFCONTEXT context{};
            for (bool found = ::SetupFindFirstLineW(inf_, section, nullptr, &context); found;
                 found = ::SetupFindNextLine(&context, &context)) {
                ++compared;
                const std::wstring expected = SetupApiKey(context);
                std::wstring key = StandInKey(context);
                // The markers are not keys, so they are compared as they are. Expanding them would
                // not turn them into SetupAPI's text.
                if (key != L"(null)" && key != L"(no record)")
                    key = Expand(key);
                EXPECT_EQ(Narrow(expected), Narrow(key)) << Narrow(section) << " line " << context.Line;
            }
        }
        // [Version] has 1 line and [Strings] 2. [Lines] has 37, 0 to 36, because its second block
        // adds "again".
        EXPECT_EQ(40u, compared);
        Close();
    }
}

TEST_F(SpInfDouble, KeysAreSpelledAsInTheFile)
{
    Open(kCraftedInf);
    const struct {
        unsigned line;
        const wchar_t* key;
    } cases[] = {
        {0, L"c_037.nls"},
        {1, L"(null)"},
        {3, L"spaced  key"},
        {5, L"with \"inner\" quotes"},
        {6, L"ab"},
        {10, L"unclosed = 7"},
        {11, L"%tok%"},
        {12, L"pre%tok%post"},
        {13, L"(null)"},
        {14, L"%%"},
        {15, L"a%%b"},
        {17, L"%tok%"},
        {18, L"key"},
        {20, L"joinedkey"},
        {22, L"trailcontinued"},
        {24, L"ends \\ x"},
        {25, L"(null)"},
        {28, L""},
        {29, L""},
        {32, L"one field \t  with blanks"},
        {35, L"after"},
        {36, L"again"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(entry.key, KeyAt(L"Lines", entry.line)) << entry.line;
}

// Lines handed out live as long as their handle; the text of a file goes with
// the last handle that holds it.
TEST_F(SpInfDouble, ATextGoesWithTheLastHandleThatHoldsIt)
{
    // The count covers the whole process, so the test measures against the value before it starts.
    const auto held = reinterpret_cast<std::size_t(WINAPI*)()>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "SpInfDouble_HeldTexts")));
    ASSERT_NE(nullptr, held);
    const std::size_t before = held();
    const std::wstring path = image_.WriteInf(test::NetworkInfText());
    const auto open = [&] {
        const HINF inf = ::SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, inf);
        INFCONTEXT context{};
        EXPECT_TRUE(::SetupFindFirstLineW(inf, L"Manufacturer", nullptr, &context));
        EXPECT_EQ(L"%Msft%", StandInKey(context));
        return inf;
    };
    const HINF first = open();
    const HINF second = open();
    // Two handles on the same unchanged file share one held text.
    EXPECT_EQ(before + 1, held()) << "one version of one file";
    // Rewriting the same path with other content makes the next open hold a second text.
    image_.WriteInf(test::NetworkInfText() + "[Extra]\nkey = value\n");
    const HINF third = open();
    EXPECT_EQ(before + 2, held()) << "a second version";
    ::SetupCloseInfFile(first);
    // The first handle's text is still held by the second handle, so the count does not drop until
    // both are closed.
    EXPECT_EQ(before + 2, held());
    ::SetupCloseInfFile(second);
    EXPECT_EQ(before + 1, held());
    ::SetupCloseInfFile(third);
    EXPECT_EQ(before, held());
}

}  // namespace
