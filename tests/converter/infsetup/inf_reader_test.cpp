// The INF reader and the section parsers over INF files in an image folder.

#include "converter/infsetup/inf_file.h"
#include "converter/infsetup/inf_registry.h"
#include "converter/infsetup/inf_sections.h"

#include "framework/exc/win_sys_exc.h"
#include "support/exception_checks.h"
#include "support/offline_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using namespace Windows::InfSetup;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Minimal Version section that most tests put in front of the sections they exercise.
const std::string kHeader = "[Version]\nSignature=\"$WINDOWS NT$\"\n";

class InfReader : public ::testing::Test {
protected:
    // Writes the text as the image's INF in the given encoding and opens it; file_ keeps the file
    // for the test body.
    std::shared_ptr<CInfSetupFile> Open(const std::string& text,
                                        test::text_encoding_t encoding = test::text_encoding_t::ansi)
    {
        file_ = CInfSetupFile::Open(image_.WriteInf(text, encoding));
        return file_;
    }

    // Runs the action, expects an exception derived from exc_base_t, and returns its message for
    // exact comparison.
    template <typename Action>
    std::string FailureOf(Action&& action)
    {
        return test::ThrownBy<exc::exc_base_t>(action).what();
    }

    test::offline_image_t image_;
    std::shared_ptr<CInfSetupFile> file_;
};

TEST_F(InfReader, SectionsLinesAndTokens)
{
    Open(kHeader + "[A]\nx=1\ny=2\n[Strings]\nName=\"Expanded\"\n");
    auto line = file_->MoveToSection(L"A");
    // Field 0 is the key, so ReadString(0) gives 'x'; on the next line, ReadInt32(1) parses the
    // first value, 2.
    EXPECT_EQ(L"x", line->ReadString(0));
    line = line->MoveNext();
    EXPECT_EQ(2, line->ReadInt32(1));
    // MoveNext returns null at the end of a section and does not step into [Strings].
    EXPECT_EQ(nullptr, line->MoveNext());
    EXPECT_EQ(L"Expanded", file_->ExpandToken(L"Name"));
    // ExpandToken looks the name up in [Strings] and falls back to the name itself when it is
    // absent.
    EXPECT_EQ(L"Missing", file_->ExpandToken(L"Missing"));
    EXPECT_EQ("Cannot move to the section Absent.", FailureOf([&] { file_->MoveToSection(L"Absent"); }));
    EXPECT_EQ("Cannot match the next line 'z'.", FailureOf([&] { file_->MoveToSection(L"A")->MatchNext(L"z"); }));
    // Close is called twice, and the second call must not throw.
    file_->Close();
    file_->Close();
}

TEST_F(InfReader, StringArraysCheckTheirFirstFieldAndSkipEmptyOnes)
{
    Open(kHeader + "[A]\nAddReg = a,,b\nModel = Section\n");
    const auto line = file_->MoveToSection(L"A");
    // The line has four fields: AddReg, a, an empty one and b. The third argument drops empty
    // fields, so reading from field 1 yields a,b with it and a,'',b without it.
    EXPECT_THAT(*line->ReadStringArray(1, false, true), ElementsAre(L"a", L"b"));
    EXPECT_THAT(*line->ReadStringArray(1, false, false), ElementsAre(L"a", L"", L"b"));
    const auto model = line->MoveNext();
    // 'Model = Section' has two fields, so index 2 is out of range and throws.
    EXPECT_EQ("Invalid argument: 'index' must be less than '2'",
              FailureOf([&] { model->ReadStringArray(2, false, false); }));
    // Index 4 equals the first line's field count; with the second argument true, the result is an
    // empty array instead of an exception.
    EXPECT_TRUE(line->ReadStringArray(4, true, false)->empty());
}

TEST_F(InfReader, BinaryFieldsAsSixtyFourBitValues)
{
    Open(kHeader + "[R]\nHKR,,Q,0xB0001,ff,ff,ff,ff,ff,ff,ff,ff\nHKR,,S,0xB0001,01,02,03,04\n");
    const auto line = file_->MoveToSection(L"R");
    // Eight ff bytes give a value with all bits set, while the four-byte value on the next line is
    // expected to fail.
    EXPECT_EQ(~0ull, line->ReadInt64());
    EXPECT_EQ("Failed to parse '5' as a 64-bit integer.", FailureOf([&] { line->MoveNext()->ReadInt64(); }));
}

TEST_F(InfReader, TokenKeysAsWrittenInEveryEncoding)
{
    // The same text, written in each of three encodings, must read identically.
    for (auto encoding :
         {test::text_encoding_t::ansi, test::text_encoding_t::utf8_bom, test::text_encoding_t::utf16_bom}) {
        Open(kHeader + "[Manufacturer]\n%Mfg% = Mfg, NTamd64\nPlain = Mfg, NTamd64\n[Strings]\nMfg=\"Maker\"\n",
             encoding);
        const auto line = file_->MoveToSection(L"Manufacturer");
        // ReadTokenOrString returns the key as written, with %Mfg% unexpanded, while ReadString(0)
        // on the same line substitutes it from [Strings].
        EXPECT_EQ(L"%Mfg%", line->ReadTokenOrString());
        EXPECT_EQ(L"Maker", line->ReadString(0));
        EXPECT_EQ(L"Plain", line->MoveNext()->ReadTokenOrString());
    }
}

TEST_F(InfReader, OpenFailureNamesThePath)
{
    const std::wstring path = image_.Root() + L"\\missing.inf";
    EXPECT_THAT(FailureOf([&] { CInfSetupFile::Open(path); }), HasSubstr("Failed to open INF file "));
}

TEST(DriverVer, DateAndVersionForms)
{
    FILETIME date{};
    // Dates are month/day/year with a four-digit year and come out at midnight. A dash-separated
    // date returns false, while a two-digit year throws a system exception.
    ASSERT_TRUE(ParseDriverDate(L"06/21/2006", date));
    SYSTEMTIME time{};
    ASSERT_TRUE(::FileTimeToSystemTime(&date, &time));
    EXPECT_EQ(2006, time.wYear);
    EXPECT_EQ(6, time.wMonth);
    EXPECT_EQ(21, time.wDay);
    EXPECT_EQ(0, time.wHour);
    EXPECT_FALSE(ParseDriverDate(L"2006-06-21", date));
    EXPECT_THROW(ParseDriverDate(L"6/21/06", date), exc::win_sys_exc_t);

    std::uint64_t version = 0;
    ASSERT_TRUE(ParseDriverVersion(L"10.0.19041.1", version));
    // Version parts are packed 16 bits apiece from the low end: 10.0.19041.1 puts 10 at bit 0, 0
    // at bit 16, 19041 at bit 32 and 1 at bit 48.
    EXPECT_EQ(10ull + (19041ull << 32) + (1ull << 48), version);
    // Each part keeps only its low 16 bits, so 65537, which is 0x10001, packs as 1.
    ASSERT_TRUE(ParseDriverVersion(L"65537.0.0.0", version));
    EXPECT_EQ(1ull, version);
    // A version with only three parts is rejected.
    EXPECT_FALSE(ParseDriverVersion(L"10.0.19041", version));
}

TEST_F(InfReader, VersionOfTheFixture)
{
    Open(test::NetworkInfText());
    const auto version = ReadVersion(*file_);
    EXPECT_EQ(L"Net", version->Class);
    EXPECT_EQ(L"Microsoft", version->ProviderName);
    EXPECT_EQ(10ull + (19041ull << 32) + (1ull << 48), version->DriverVersion);
    EXPECT_EQ(0x4d36e972u, version->ClassGuid.Data1);
}

TEST_F(InfReader, VersionKeysOnTheSectionsFirstLineAreFound)
{
    // Provider sits on the section's first line, ahead of Signature, and is still read.
    Open(
        "[Version]\nProvider=First\nSignature=\"$WINDOWS NT$\"\nClass=Net\n"
        "ClassGuid={4d36e972-e325-11ce-bfc1-08002be10318}\nDriverVer=06/21/2006,10.0.19041.1\n");
    EXPECT_EQ(L"First", ReadVersion(*file_)->ProviderName);
}

TEST_F(InfReader, VersionFailures)
{
    const std::string good =
        "Class=Net\nClassGuid={4d36e972-e325-11ce-bfc1-08002be10318}\nProvider=P\n"
        "DriverVer=06/21/2006,10.0.19041.1\n";
    const struct {
        std::string from, to, failure;
    } cases[] = {
        {"Provider=P\n", "", "Cannot match the next line 'Provider'."},
        {"{4d36e972-e325-11ce-bfc1-08002be10318}", "4d36e972-e325-11ce-bfc1-08002be10318",
         "Invalid value: '4d36e972-e325-11ce-bfc1-08002be10318' is not in GUID format."},
        {"06/21/2006", "2006-06-21", "Failed to parse value '2006-06-21' as a date."},
        {"10.0.19041.1", "10.0.19041", "Invalid value: '10.0.19041' does not match the expected version format."},
    };
    // Each case breaks one field of an otherwise valid section: it drops the Provider line,
    // removes the GUID braces, writes the date with dashes, or gives only three version parts.
    // Each must fail with its own message.
    for (const auto& c : cases) {
        std::string text = good;
        text.replace(text.find(c.from), c.from.size(), c.to);
        Open(kHeader + text);
        EXPECT_EQ(c.failure, FailureOf([&] { ReadVersion(*file_); }));
    }
}

TEST_F(InfReader, ManufacturersModelsAndInstallSections)
{
    Open(test::NetworkInfText());
    const auto manufacturers = ReadManufacturers(*file_);
    ASSERT_EQ(1u, manufacturers->size());
    // Manufacturer ids and model descriptions keep their %token% form and are not expanded from
    // [Strings].
    EXPECT_EQ(L"%Msft%", (*manufacturers)[0]->Id);
    EXPECT_THAT(*(*manufacturers)[0]->Targets, ElementsAre(L"NTamd64"));
    const auto models = ReadModels(*file_, L"Msft.NTamd64");
    ASSERT_EQ(1u, models->size());
    EXPECT_EQ(L"%VmBusNic.DeviceDesc%", (*models)[0]->Description);
    EXPECT_EQ(std::wstring(test::kVmBusNetDeviceId), (*models)[0]->HardwareId);
    EXPECT_TRUE((*models)[0]->CompatibleIds->empty());

    const auto install = ReadNetInstallSection(*file_, L"VmBusNic.ndi");
    // Keys the fixture's install section sets come back through Get. Port1DeviceNumber is
    // unassigned, and Get on an unassigned key such as EnableDhcp throws.
    EXPECT_EQ(0x84, install->Characteristics.Get());
    EXPECT_EQ(L"15", install->BusType.Get());
    EXPECT_THAT(*install->AddReg.Get(), ElementsAre(L"VmBusNic.Reg", L"VmBusNic.Params"));
    EXPECT_FALSE(install->Port1DeviceNumber.IsAssigned());
    EXPECT_EQ("Failed to perform operation: the value has not been assigned.",
              FailureOf([&] { install->EnableDhcp.Get(); }));
    EXPECT_THAT(*ReadNetHardwareSection(*file_, L"VmBusNic.ndi.HW")->AddReg.Get(), ElementsAre(L"VmBusNic.HW.Reg"));
    const auto services = ReadServices(file_->MoveToSection(L"VmBusNic.ndi.Services"));
    ASSERT_EQ(1u, services->size());
    EXPECT_EQ(L"netvsc", (*services)[0]->ServiceName);
    // Flags is the second field of the AddService line, parsed as an integer.
    EXPECT_EQ(2, (*services)[0]->Flags);
    EXPECT_EQ(L"VmBusNic.Service", (*services)[0]->Configuration);
}

TEST_F(InfReader, InstallSectionKeys)
{
    Open(kHeader +
         "[I]\ncharacteristics = 0x84\nInclude = machine.inf\n[H]\nX=1\nAddReg=a\nAddReg=b\n"
         "[M]\n%Mfg% = Mfg\n");
    // Include is rejected as an unexpected key in a net install section.
    EXPECT_EQ("Failed to process INF file net install section: unexpected key 'Include'.",
              FailureOf([&] { ReadNetInstallSection(*file_, L"I"); }));
    // Of the two AddReg lines in [H], only the first, a, is kept, and the X key causes no failure.
    EXPECT_THAT(*ReadNetHardwareSection(*file_, L"H")->AddReg.Get(), ElementsAre(L"a"));
    // '%Mfg% = Mfg' has only two fields, so ReadDevice reads past them and throws.
    EXPECT_EQ("Invalid argument: 'index' must be less than '2'",
              FailureOf([&] { ReadDevice(*file_->MoveToSection(L"M")); }));
}

}  // namespace

namespace {

TEST_F(InfReader, RegistryEntriesByKindAndRoot)
{
    Open(kHeader +
         "[R]\nHKR, Ndi\\Interfaces, UpperRange, 0, ndis5\nhkr,,BusNumber,0x10003,7\n"
         "HKR,,Expand,0x20000,\"%%SystemRoot%%\"\nHKR,,Multi,0x10008,a,b\nHKR,,Bytes,1,01,02\n"
         "[Bad]\nHKR,,X,0x20001,1\n[Root]\nHKU,,X,0,1\n");
    // HKR gives Root 3 whether written in upper or lower case. Each entry is built as the subclass
    // its flags select, which the casts below rely on.
    const auto entries = ReadRegistrySection(*file_, L"R");
    ASSERT_EQ(5u, entries->size());
    EXPECT_EQ(3, (*entries)[0]->Root);
    EXPECT_EQ(L"Ndi\\Interfaces", (*entries)[0]->SubKey);
    EXPECT_EQ(L"ndis5", static_cast<const CInfSetupFileRegistryString&>(*(*entries)[0]).Value);
    // Flags 0x10003 come back as kind 0x10001, with a DWORD value of 7.
    EXPECT_EQ(0x10001u, (*entries)[1]->Kind());
    EXPECT_EQ(7u, static_cast<const CInfSetupFileRegistryDword&>(*(*entries)[1]).Value);
    EXPECT_EQ(0x20000u, (*entries)[2]->Kind());
    EXPECT_THAT(*static_cast<const CInfSetupFileRegistryMultiString&>(*(*entries)[3]).Value, ElementsAre(L"a", L"b"));
    EXPECT_THAT(*static_cast<const CInfSetupFileRegistryBinary&>(*(*entries)[4]).Value, ElementsAre(1, 2));
    // Flags outside the handled set, and a root other than the handled ones (here HKU), each
    // throw.
    EXPECT_EQ("Failed to process INF file: unexpected registry entry flags 0x00020001.",
              FailureOf([&] { ReadRegistrySection(*file_, L"Bad"); }));
    EXPECT_EQ("Failed to process INF file: unexpected registry key 'HKU'.",
              FailureOf([&] { ReadRegistrySection(*file_, L"Root"); }));
}

}  // namespace
