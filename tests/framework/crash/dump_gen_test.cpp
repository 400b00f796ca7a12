// The dump type rule, the choice of generator and the generators that write
// inside the process.

#include "framework/crash/dump_gen.h"

#include "framework/crash/legacy_dump_gen.h"
#include "framework/crash/legacy_report.h"
#include "framework/crash/minidump_gen.h"
#include "framework/crash/out_of_proc_dump_gen.h"
#include "framework/system/settings.h"

#include "crash_test_support.h"

#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

namespace {

using crash::win32::GetDumpType;
using crash::win32::kFullDumpType;
using crash_test::LogTexts;
using crash_test::Narrow;
using test::scratch_folder_t;

// Kind 2 gives kFullDumpType, and kinds 1 and 7 give 0, whatever the settings hold. With kind 0, a
// non-zero dumpTypeOverride is returned as it is. Otherwise only a dumpKind of exactly "Full"
// gives kFullDumpType, so "full" and "Full " give 0.
TEST(DumpType, FollowsTheKindOrTheSettings)
{
    const struct {
        int kind;
        const char* dumpKind;
        std::uint32_t override;
        std::uint32_t type;
    } cases[] = {
        {2, "Normal", 5, kFullDumpType},
        {1, "Full", 5, 0},
        {7, "Full", 0, 0},
        {0, "Normal", 0, 0},
        {0, "Full", 0, kFullDumpType},
        {0, "full", 0, 0},
        {0, "Full ", 0, 0},
        {0, "Normal", 2, 2},
        {0, "Full", 2, 2},
    };
    for (const auto& c : cases) {
        CCommonLibSettings values;
        values.dumpKind = c.dumpKind;
        values.dumpTypeOverride = c.override;
        // It is made inside the loop body, so each case's settings reach only its own GetDumpType
        // call.
        const CCommonLibSettings::ScopedTestOverride use(values);
        EXPECT_EQ(c.type, GetDumpType(c.kind)) << c.kind << " " << c.dumpKind << " " << c.override;
    }
    EXPECT_EQ(137479u, kFullDumpType);
    // Outside the loop no override is in force, and kind 0 with the default settings gives 0.
    EXPECT_EQ(0u, GetDumpType(0));
}

TEST(DumpGeneratorChoice, OutOfProcessUnlessSwitchedOff)
{
    const scratch_folder_t folder;
    // The cast result is non-null only when the created generator really is of that type.
    EXPECT_TRUE(
        boost::dynamic_pointer_cast<crash::win32::COutOfProcDumpGen>(crash::win32::CreateDumpGenerator(folder.Path())));

    CCommonLibSettings values;
    values.outOfProcessDumps = false;
    const CCommonLibSettings::ScopedTestOverride use(values);
    EXPECT_TRUE(
        boost::dynamic_pointer_cast<crash::win32::minidump_gen_t>(crash::win32::CreateDumpGenerator(folder.Path())));
}

TEST(MinidumpGen, AFolderThatCannotBeMadeIsAnError)
{
    const scratch_folder_t folder;
    // A plain file named file stands where the parent of the dumps folder should be, so file\dumps
    // cannot be created.
    folder.PutFile(L"file");
    crash::win32::minidump_gen_t generator;
    try {
        generator.Generate(0, folder.Join(L"file\\dumps"), L"QM", nullptr);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Cannot define the name of the next crash dump."));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Crash details cannot be stored in minidump."));
    }
    // After the failure, the scratch folder still holds nothing but the plain file.
    EXPECT_EQ(1u, folder.FileNames().size());
}

// Leaves the process-wide report where it was.
class LegacyDumpGen : public ::testing::Test {
protected:
    // The path is copied into a std::string so that TearDown can pass it back through c_str after
    // the report state has changed.
    void SetUp() override { saved_ = crash::win32::GetLegacyReportState().reportPath; }
    void TearDown() override { crash::win32::SetLegacyReportPath(saved_.c_str()); }

    // A report for an access violation at a made-up address.
    static void Generate(const std::wstring& folder, bool withPointers = true)
    {
        // A zeroed record and context, given only a code and an address, are enough for the header
        // this test checks.
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        record.ExceptionAddress = reinterpret_cast<void*>(0x1234);
        CONTEXT context = {};
        EXCEPTION_POINTERS pointers = {&record, &context};
        crash::win32::legacy_dump_gen_t().Generate(0, folder, L"QM", withPointers ? &pointers : nullptr);
    }

    std::string saved_;
};

// UTF-16LE without a byte-order mark, as narrow text.
std::string ReportText(const std::wstring& path)
{
    // The bytes are read in pairs, low byte first. A pair with a non-zero high byte becomes '?',
    // and an odd last byte is dropped. For example, the bytes 0x41 0x00 give 'A'.
    const std::string bytes = test::ReadFileBytes(path);
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    return text;
}

TEST_F(LegacyDumpGen, WritesNumberedReportsIntoTheCrashFolder)
{
    const scratch_folder_t folder;
    const std::wstring dumps = folder.Join(L"dumps");
    test::LogCapture capture;
    Generate(dumps);
    Generate(dumps);

    // The dumps folder does not exist before the first call, and the two calls take numbers 0 and
    // 1.
    EXPECT_EQ((std::vector<std::wstring>{L"QM_crash_0.log", L"QM_crash_1.log"}), test::FileNamesIn(dumps));
    const std::string text = ReportText(dumps + L"\\QM_crash_0.log");
    // The header is a CRLF, a line of 85 slashes, a CRLF, then the EXCEPTION_ACCESS_VIOLATION code
    // in lower-case hex. The address digits that follow are not checked.
    const std::string header = "\r\n" + std::string(85, '/') + "\r\n// Exception: 0xc0000005, Address: 0x";
    EXPECT_EQ(header, text.substr(0, header.size()));
    // The heading's own line feed ends its line and leaves one empty line.
    const std::string end = "\r\nStack frames:\r\n\r\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(end, text.substr(text.size() - end.size()));
    const auto texts = LogTexts(capture.Lines());
    // Only the second call's log line is checked, so it must name QM_crash_1.log.
    EXPECT_TRUE(crash_test::Contains(texts, "Writing legacy dump. Dump path: " + Narrow(dumps) + "\\QM_crash_1.log."));
}

TEST_F(LegacyDumpGen, WritesNothingWithoutAnException)
{
    const scratch_folder_t folder;
    // Without exception pointers, no report file appears in the folder.
    Generate(folder.Path(), false);
    EXPECT_TRUE(folder.FileNames().empty());
}

}  // namespace
