// The spinf.dll double in the prefix's system folder: the key of a line as
// the file spells it, for lines SetupAPI found.

#include "support/offline_image.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <setupapi.h>

#include <string>

namespace {

// Loads the spinf.dll double from the system directory and binds its two exports. Each test writes
// an INF through the offline image and opens it with SetupAPI, then compares the double's keys
// with what SetupAPI reports.
class SpInfDouble : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t system[MAX_PATH];
        ::GetSystemDirectoryW(system, MAX_PATH);
        module_ = ::LoadLibraryW((std::wstring(system) + L"\\spinf.dll").c_str());
        ASSERT_NE(nullptr, module_) << "the test prefix set-up installs the double";
        lineFromContext_ = reinterpret_cast<decltype(lineFromContext_)>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "SpInfLineFromContext")));
        getField_ = reinterpret_cast<decltype(getField_)>(
            reinterpret_cast<void*>(::GetProcAddress(module_, "SpInfGetField")));
    }

    void TearDown() override
    {
        // Tests that close inf_ themselves reset it, so it is closed at most once here.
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
        // Steps index lines forward from the section's first line, asks the double for that line's
        // record, then asks for field 0 with the 1 the double requires. Each point of failure
        // returns its own marker text.
        INFCONTEXT context{};
        if (!::SetupFindFirstLineW(inf_, section, nullptr, &context))
            return L"(no line)";
        for (unsigned i = 0; i < index; ++i)
            ::SetupFindNextLine(&context, &context);
        void* line = lineFromContext_(&context);
        if (!line)
            return L"(no record)";
        const wchar_t* key = getField_(context.CurrentInf, line, 0, 1, 0);
        return key ? key : L"(null)";
    }

    test::offline_image_t image_;
    HINF inf_ = INVALID_HANDLE_VALUE;
    HMODULE module_ = nullptr;
    // Maps a SetupAPI context to the double's record of that line. It gives null for a null
    // context.
    void*(WINAPI* lineFromContext_)(const INFCONTEXT*) = nullptr;
    // Field 0 is the key. ServesOnlyTheKeyField shows that field 1, or a zero fourth argument,
    // gives null.
    const wchar_t*(WINAPI* getField_)(void*, void*, UINT, UINT, UINT) = nullptr;
};

TEST_F(SpInfDouble, GivesTheKeyBeforeTokenReplacementInEveryEncoding)
{
    // The same INF is written in each encoding, and each must give the same raw keys.
    for (auto encoding : {test::text_encoding_t::ansi, test::text_encoding_t::utf8_bom,
                          test::text_encoding_t::utf16_bom}) {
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
        // Reset so the next Open and TearDown do not close this handle again.
        inf_ = INVALID_HANDLE_VALUE;
    }
}

TEST_F(SpInfDouble, NumbersLinesOfRepeatedSectionsAsSetupApiDoes)
{
    Open("[Version]\nSignature=\"$WINDOWS NT$\"\n[A]\n; comment\n%one%=1\n\n[B]\nb=2\n[a]\nplain, value\n"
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
    EXPECT_EQ(nullptr, getField_(context.CurrentInf, line, 1, 1, 0));
    EXPECT_EQ(nullptr, getField_(context.CurrentInf, line, 0, 0, 0));
    EXPECT_EQ(nullptr, lineFromContext_(nullptr));
}

}  // namespace
