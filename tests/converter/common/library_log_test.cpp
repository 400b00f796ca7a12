/*
 * Checks the CLibraryLog singleton. Detail lines need level 1, and a Detail with a number is
 * indented. Debug entries are never written. SetLevel accepts only 0 to 2. Lines reach the shared
 * log file in compact style, and ExportLogSection writes under the "cil" section.
 */
#include "converter/common/library_log.h"

#include "converter/log/shared_log_file.h"
#include "framework/logging/log.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using lines_t = std::vector<std::string>;

// The log is a process-wide singleton, so each test leaves it at level 0 on teardown.
class LibraryLogTest : public ::testing::Test {
protected:
    ~LibraryLogTest() override { CLibraryLog::Instance().SetLevel(0); }

    CLibraryLog& log_ = CLibraryLog::Instance();
};

TEST_F(LibraryLogTest, DetailLinesNeedLevelOneAndTraceEntriesAreNeverWritten)
{
    test::LogCapture capture;
    log_.SetLevel(0);
    log_.Detail("hidden detail");
    log_.Detail(2, "hidden detail");
    log_.Info("info");
    log_.Warning("warning");
    log_.Error("error");
    // Lines start with an empty section column padded to nine characters. Info has no tag, while
    // warnings and errors carry "WARN|" and "ERR |".
    EXPECT_EQ(capture.Lines(), lines_t({"         | info", "         | WARN|warning", "         | ERR |error"}));

    capture.Clear();
    log_.SetLevel(1);
    log_.Detail("detail");
    // Detail with 2 adds four spaces before the text.
    log_.Detail(2, "indented");
    log_.Debug("trace");
    log_.SetLevel(2);
    // Debug stays silent even at the highest level.
    log_.Debug("trace");
    log_.Debug(1, "trace");
    EXPECT_EQ(capture.Lines(), lines_t({"         | detail", "         |     indented"}));
}

TEST_F(LibraryLogTest, OnlyLevelsZeroToTwoAreAccepted)
{
    for (std::int32_t level : {0, 1, 2}) {
        log_.SetLevel(level);
        EXPECT_EQ(log_.GetLevel(), level);
    }
    // The rejected level appears as eight hex digits, so -1 shows as ffffffff.
    const std::vector<std::pair<std::int32_t, std::string>> invalid = {{3, "Invalid 0x00000003 log level."},
                                                                       {-1, "Invalid 0xffffffff log level."},
                                                                       {0x7fffffff, "Invalid 0x7fffffff log level."}};
    for (const auto& c : invalid) {
        auto e = test::ThrownBy<exc::runtime_exc_t>([&] { log_.SetLevel(c.first); });
        EXPECT_STREQ(e.what(), c.second.c_str());
        // A refused SetLevel keeps the last accepted level, 2 from the loop above.
        EXPECT_EQ(log_.GetLevel(), 2);
    }
}

TEST_F(LibraryLogTest, CompactLinesThroughTheSharedFile)
{
    test::scratch_folder_t folder;
    const std::wstring path = folder.Join(L"library.log");
    const auto processLog = logging::log_t::Instance();
    const auto previous = processLog->GetReceiver();
    // Points the process log at a shared file guarded by a named mutex. The previous receiver and
    // line style are restored afterwards so later tests log as before.
    processLog->SetReceiver(
        boost::make_shared<win::tlmngr_sync_log_file_t>("\r\n", path, "log", L"ZorvoTestLibraryLogMutex"));
    processLog->SetLineStyle(1);
    log_.SetLevel(1);
    // Written at level 1; the same call at level 0 below is dropped.
    log_.Detail(1, "detail line");
    log_.SetLevel(0);
    log_.Detail(1, "hidden line");
    log_.Info("info line");
    log_.Warning("two\nlines");
    processLog->SetLineStyle(0);
    processLog->SetReceiver(previous);

    // Each line begins with a bracketed dd.mm.yyyy time with milliseconds and a two-digit thread
    // tag.
    const std::string head = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\]    <\d\d> )";
    // The detail line is written as Info with (6) and the info line as Info with (3). "two\nlines"
    // becomes two lines, each with its own header.
    const std::regex expected(head + R"(   Info \(6\)      detail line\r\n)" +  //
                              head + R"(   Info \(3\)    info line\r\n)" +      //
                              head + R"(Warning \(3\)    two\r\n)" +            //
                              head + R"(Warning \(3\)    lines\r\n)");
    const std::string text = test::ReadFileBytes(path);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
    // The tag is the thread id modulo 100, zero-padded to two digits: id 4107 gives "<07>".
    const std::string threadTag = "<" + std::string(::GetCurrentThreadId() % 100 < 10 ? "0" : "") +
                                  std::to_string(::GetCurrentThreadId() % 100) + ">";
    EXPECT_NE(text.find(threadTag), std::string::npos);
}

TEST(ExportLogSectionTest, IsTheCilSection)
{
    test::LogCapture capture;
    ExportLogSection().Error("failure");
    EXPECT_EQ(capture.Lines(), lines_t({"cil      | ERR |failure"}));
}

}  // namespace
