// The library log exports through the built DLL: level, receivers and the
// compact line the library writes once a receiver is chosen.

#include "converter_dll.h"

#include "support/fake_library_logger.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using test::converter_dll_t;
using test::fake_library_logger_t;

const converter_dll_t& Dll()
{
    return converter_dll_t::Instance();
}

// Every test leaves the library with a receiver that drops everything, so no
// logger of a finished test stays in the library's log. The loggers are
// members: they outlive the receiver that holds them.
class LogExportsTest : public ::testing::Test {
protected:
    // Runs after every test, pass or fail. It sets the drop-all receiver and level 0, and takes
    // the thread's last error so that no test sees a message left behind by the one before.
    ~LogExportsTest() override
    {
        Dll().Initialize(L"", L"");
        Dll().SetLevel(0);
        Dll().TakeLastError();
    }

    test::scratch_folder_t folder_;
    fake_library_logger_t logger_;
    fake_library_logger_t other_;
};

// A failure record of the compact style: three lines of one head each.
const std::string kHead = R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\]    <\d\d> )";

TEST_F(LogExportsTest, LevelAcceptsZeroToTwoAndKeepsItOtherwise)
{
    // -5 is not a valid level, so reading 1 later shows that GetLevel really wrote.
    std::int32_t level = -5;
    ASSERT_EQ(Dll().SetLevel(1), 0);
    ASSERT_EQ(Dll().GetLevel(&level), 0);
    EXPECT_EQ(level, 1);

    // Both out-of-range values fail and leave the level at 1. -1 is printed as the 32-bit hex
    // 0xffffffff.
    EXPECT_EQ(Dll().SetLevel(3), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid 0x00000003 log level.");
    EXPECT_EQ(Dll().SetLevel(-1), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid 0xffffffff log level.");
    ASSERT_EQ(Dll().GetLevel(&level), 0);
    EXPECT_EQ(level, 1);

    // GetLevel's null check names its own parameter, pLevel, rather than pValue.
    EXPECT_EQ(Dll().GetLevel(nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pLevel pointer.");
}

TEST_F(LogExportsTest, InitializeRefusesTextsThatAreNotUtf16)
{
    // A lone 0xDC00 in the file name, and a 0xD800 at the end of the mutex name, each fail the
    // UTF-16 conversion with their own message.
    EXPECT_EQ(Dll().Initialize(L"\xDC00", L"m"), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid UTF16 high surrogate character '0x000000000000dc00'");
    EXPECT_EQ(Dll().Initialize(L"log.txt", L"m\xD800"), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Incomplete UTF16 surrogate pair");
    // Null texts are accepted just like empty ones.
    EXPECT_EQ(Dll().Initialize(nullptr, nullptr), 0);
}

TEST_F(LogExportsTest, FailuresReachTheSharedFileInTheCompactStyle)
{
    const std::wstring path = folder_.Join(L"library.log");
    ASSERT_EQ(Dll().Initialize(path.c_str(), L"ZorvoTestLogExportsMutex"), 0);
    // With a file receiver chosen, one failed call writes three lines: the export's failure, the
    // cause, and the throwing thread's line.
    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);

    const std::regex record(kHead + R"(  Error \(3\)    CLibrary_GetProtocol failed\.\r\n)" +       //
                            kHead + R"(  Error \(3\)    Invalid pValue pointer\.\r\n)" +            //
                            kHead + R"(  Error \(3\)    An exception was thrown from thread \[)" +  //
                            std::to_string(::GetCurrentThreadId()) + R"(\]\.\r\n)");
    const std::string text = test::ReadFileBytes(path);
    EXPECT_TRUE(std::regex_match(text, record)) << text;
}

TEST_F(LogExportsTest, AFileInAMissingFolderIsAcceptedAndStaysUnwritten)
{
    // The folder "missing" is never created. Initialize still succeeds, and the failing call still
    // sets its last error, but neither the folder nor the file appears.
    const std::wstring path = folder_.Join(L"missing\\library.log");
    ASSERT_EQ(Dll().Initialize(path.c_str(), L"ZorvoTestLogExportsMutex"), 0);
    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pValue pointer.");
    EXPECT_TRUE(test::FileNamesIn(folder_.Path()).empty());
    EXPECT_FALSE(test::FileExists(path));
}

TEST_F(LogExportsTest, ConnectedLoggerGetsWholeRecordsWithItsTerminator)
{
    fake_library_logger_t& logger = logger_;
    // A terminator that is easy to spot in the regex, appended by the library to every line.
    logger.terminator = L"|\n";
    ASSERT_EQ(Dll().Connect(&logger), 0);
    // Two references: the test's own and the one the library took on Connect.
    EXPECT_EQ(logger.references, 2);

    GUID noGuid{};
    // Everything is null except the out GUID, so the first check names pSessionId. The three lines
    // reach the logger as one record, each ending with the chosen terminator.
    EXPECT_EQ(Dll().CreateHvNic(nullptr, nullptr, FALSE, nullptr, nullptr, nullptr, nullptr, nullptr, &noGuid), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pSessionId pointer.");
    const std::vector<std::string> records = logger.Records();
    ASSERT_EQ(records.size(), 1u);
    const std::regex record(kHead +
                            R"(  Error \(3\)    CWindowsPlatformConverter_CreateHvNetworkAdapter failed\.\|\n)" +
                            kHead + R"(  Error \(3\)    Invalid pSessionId pointer\.\|\n)" +  //
                            kHead + R"(  Error \(3\)    An exception was thrown from thread \[\d+\]\.\|\n)");
    EXPECT_TRUE(std::regex_match(records[0], record)) << records[0];

    // Switching to the empty-file receiver drops the library's reference and leaves only the
    // test's.
    ASSERT_EQ(Dll().Initialize(L"", L""), 0);
    EXPECT_EQ(logger.references, 1) << "replacing the receiver releases the logger";
}

TEST_F(LogExportsTest, AFailedConnectKeepsTheCurrentReceiver)
{
    fake_library_logger_t& current = logger_;
    ASSERT_EQ(Dll().Connect(&current), 0);
    fake_library_logger_t& failing = other_;
    // The fake returns E_FAIL from one of its calls, so Connect fails. The stored text carries
    // 0x80004005, which is E_FAIL.
    failing.pathResult = E_FAIL;
    EXPECT_EQ(Dll().Connect(&failing), 1);
    EXPECT_EQ(Dll().TakeLastError(), L" Error code: 0x80004005");
    // The failed logger was let go: only the test's reference is left, and it received no records.
    EXPECT_EQ(failing.references, 1);
    EXPECT_EQ(failing.Records().size(), 0u);

    // The connect failure itself and the next one went to the logger in use.
    Dll().GetProtocol(nullptr);
    const std::string text = current.Text();
    EXPECT_NE(text.find("CLog_Connect failed."), std::string::npos) << text;
    EXPECT_NE(text.find("CLibrary_GetProtocol failed."), std::string::npos) << text;

    // A null logger is refused by its own pointer check.
    EXPECT_EQ(Dll().Connect(nullptr), 1);
    EXPECT_EQ(Dll().TakeLastError(), L"Invalid pLogger pointer.");
}

TEST_F(LogExportsTest, InitializeAfterConnectReleasesTheLoggerAndWritesTheFile)
{
    fake_library_logger_t& logger = logger_;
    ASSERT_EQ(Dll().Connect(&logger), 0);
    const std::wstring path = folder_.Join(L"library.log");
    ASSERT_EQ(Dll().Initialize(path.c_str(), L"ZorvoTestLogExportsMutex"), 0);
    // Initialize replaced the connected logger, so the library's reference is gone.
    EXPECT_EQ(logger.references, 1);
    const int callsAfterSwitch = logger.calls;

    EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
    // No further calls reach the old logger; the failure goes to the file only.
    EXPECT_EQ(logger.calls, callsAfterSwitch);
    EXPECT_NE(test::ReadFileBytes(path).find("CLibrary_GetProtocol failed."), std::string::npos);
}

// Longer object names are refused by the system, which would drop every record.
TEST_F(LogExportsTest, InitializeTakesMutexNamesOfUpToMaxPathCharacters)
{
    const struct {
        std::size_t length;
        bool taken;
    } cases[] = {{MAX_PATH, true}, {MAX_PATH + 1, false}, {4 * MAX_PATH, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Each round reconnects logger_. The refused cases can then show that it stays in use, and
        // the taken case that it is replaced.
        ASSERT_EQ(Dll().Connect(&logger_), 0);
        ASSERT_EQ(logger_.references, 2);
        const std::size_t recordsBefore = logger_.Records().size();
        // The process id keeps the name apart from other processes. resize pads the name with 'x',
        // or cuts it, to exactly the case's length.
        std::wstring name = L"ZorvoTestLongMutex" + std::to_wstring(::GetCurrentProcessId()) + L"_";
        name.resize(c.length, L'x');
        const std::wstring path = folder_.Join(L"library" + std::to_wstring(c.length) + L".log");

        const int status = Dll().Initialize(path.c_str(), name.c_str());
        // Taken right after Initialize, so the GetProtocol failure below does not overwrite it.
        const std::wstring error = Dll().TakeLastError();
        EXPECT_EQ(Dll().GetProtocol(nullptr), 1);
        if (c.taken) {
            // The file replaced the logger: its reference is gone, it got no new records, and the
            // file holds the failure.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(logger_.references, 1);
            EXPECT_EQ(logger_.Records().size(), recordsBefore);
            EXPECT_NE(test::ReadFileBytes(path).find("CLibrary_GetProtocol failed."), std::string::npos);
            continue;
        }
        // The refusal text states the given length and the 260 limit.
        const std::string refusal = "The log mutex name is " + std::to_string(c.length) +
                                    " characters long; at most 260 characters are allowed.";
        EXPECT_EQ(status, 1);
        EXPECT_EQ(error, std::wstring(refusal.begin(), refusal.end()));
        // The logger in use stays and hears of both failures; no file appears.
        EXPECT_EQ(logger_.references, 2);
        const std::string text = logger_.Text();
        EXPECT_NE(text.find("CLog_Initialize failed."), std::string::npos) << text;
        EXPECT_NE(text.find(refusal), std::string::npos) << text;
        EXPECT_NE(text.find("CLibrary_GetProtocol failed."), std::string::npos) << text;
        EXPECT_FALSE(test::FileExists(path));
        // Back to the drop-all receiver so the next round starts from the same state.
        ASSERT_EQ(Dll().Initialize(L"", L""), 0);
    }
}

}  // namespace
