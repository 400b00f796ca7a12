/*
 * Tests the Restart Manager helpers that report which processes hold a file open. Most tests
 * install `fake_restart_manager_t` through a scoped API replacement, script its start, register
 * and list answers, then check both the formatted report and the calls the fake recorded. A few
 * tests run against the system implementation with a real temporary file or the current process.
 * The expected strings pin the exact report format, the fallback text used when any step fails,
 * and the UTF-8 overload's conversion both ways.
 */
#include "framework/win/restart_manager.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "support/restart_manager_fake.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Converts wide text to UTF-8 in two passes: the first call with a null buffer returns the byte
// count, and the second fills a string of exactly that size. An empty input gives size 0 and an
// empty result.
std::string Narrow(const std::wstring& text)
{
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

// Mirror of Narrow: one UTF-8 to UTF-16 sizing pass, then one pass that fills the string.
std::wstring Wide(const std::string& text)
{
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

using test::fake_restart_manager_t;
using test::kNoSuchProcess;
using test::Process;

// Fixture that routes every Restart Manager call in a test to `fake`. `fake` is declared before
// `useFake`, so it is built first and destroyed last. The replacement therefore never outlives the
// object it points at, and the previous API is restored when the test ends.
class RestartManagerFake : public ::testing::Test {
protected:
    fake_restart_manager_t fake;
    win::scoped_restart_manager_api_t useFake{fake};
};

// Reduces a process list to its ids so tests can compare order and membership without comparing
// whole records.
std::vector<DWORD> Ids(const std::vector<RM_PROCESS_INFO>& processes)
{
    std::vector<DWORD> ids;
    for (const auto& process : processes)
        ids.push_back(process.Process.dwProcessId);
    return ids;
}

// The fallback text of a failed query for an exception's what() text.
std::wstring FallbackText(const std::wstring& path, const std::string& what)
{
    // Each newline in the exception text becomes ". ", so "a\nb" gives "a. b". The search resumes
    // at the replaced position, which now holds '.', so it cannot loop on the inserted text. This
    // leaves the fallback with exactly one line break, after the heading.
    std::string reason = what;
    for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at))
        reason.replace(at, 1, ". ");
    return L"File '" + path + L"' locked by another process:\n  Failed to get file lockers info. " + Wide(reason);
}

// Creates a uniquely named file in the temp folder for the test's lifetime and deletes it on
// destruction. With a unique value of 0, GetTempFileNameW creates the file itself. EXPECT_NE
// rather than ASSERT lets the test go on and report the describe result even if creation fails.
class TempFile {
public:
    TempFile()
    {
        wchar_t folder[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, folder);
        wchar_t name[MAX_PATH] = {};
        EXPECT_NE(0u, ::GetTempFileNameW(folder, L"rm", 0, name));
        path_ = name;
    }
    ~TempFile() { ::DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// Runs against the system API: a freshly created file that nothing else has open yields the
// heading with a count of 0 and no process lines. The check covers both the wide and UTF-8 forms.
TEST(RestartManagerSystem, AFileNoProcessHoldsHasNoLockers)
{
    const TempFile file;
    EXPECT_EQ(L"File '" + file.Path() + L"' locked by 0 processes:\n",
              win::win_restart_manager::DescribeFileLockers(file.Path()));
    EXPECT_EQ("File '" + Narrow(file.Path()) + "' locked by 0 processes:\n",
              win::DescribeFileLockers(Narrow(file.Path())));
}

// Replacements nest like a stack: each scope guard restores the API that was active when it was
// built, ending with the original system object.
TEST(RestartManagerSystem, TheSystemImplementationIsInUseWithoutAReplacement)
{
    win::restart_manager_api_t& system = win::RestartManagerApi();
    fake_restart_manager_t outer;
    fake_restart_manager_t inner;
    {
        const win::scoped_restart_manager_api_t useOuter(outer);
        EXPECT_EQ(&outer, &win::RestartManagerApi());
        {
            const win::scoped_restart_manager_api_t useInner(inner);
            EXPECT_EQ(&inner, &win::RestartManagerApi());
        }
        EXPECT_EQ(&outer, &win::RestartManagerApi());
    }
    EXPECT_EQ(&system, &win::RestartManagerApi());
}

TEST(AppTypeName, NamesEachTypeAndMarksUnknownOnes)
{
    // Known values map to their names; 6, 7, 999 and -1 fall between or outside them and are shown
    // with the raw number in the marker.
    const std::pair<int, const wchar_t*> cases[] = {
        {0, L"UnknownApp"},
        {1, L"MainWindow"},
        {2, L"OtherWindow"},
        {3, L"Service"},
        {4, L"Explorer"},
        {5, L"Console"},
        {1000, L"Critical"},
        {7, L"<<UnexpectedRmType:7>>"},
        {6, L"<<UnexpectedRmType:6>>"},
        {999, L"<<UnexpectedRmType:999>>"},
        {-1, L"<<UnexpectedRmType:-1>>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, win::win_restart_manager::AppTypeName(static_cast<RM_APP_TYPE>(c.first))) << c.first;
}

TEST(DescribeProcess, OneLinePerKindOfProcess)
{
    // Status is printed as eight lowercase hex digits. TerminalSession is left out when it is
    // 0xFFFFFFFF, as in the cmd case, but 0xFFFFFFFE is printed. ServiceShortName appears only for
    // RmService entries; the MainWindow case passes "NotAService" and it is dropped. These records
    // carry no image path in the expected text.
    const std::pair<RM_PROCESS_INFO, const wchar_t*> cases[] = {
        {Process(kNoSuchProcess, RmService, L"Print Spooler", 0x1, TRUE, 0, L"Spooler"),
         L"  [2147483632:Service] Print Spooler: Status = 00000001, IsRestartable = True, TerminalSession = 0, "
         L"ServiceShortName = Spooler"},
        {Process(kNoSuchProcess, RmMainWindow, L"Editor", 0xABC, FALSE, 1, L"NotAService"),
         L"  [2147483632:MainWindow] Editor: Status = 00000abc, IsRestartable = False, TerminalSession = 1"},
        {Process(kNoSuchProcess, RmConsole, L"cmd", 0xFFFFFFFF, TRUE, 0xFFFFFFFF),
         L"  [2147483632:Console] cmd: Status = ffffffff, IsRestartable = True"},
        {Process(kNoSuchProcess, static_cast<RM_APP_TYPE>(7), L"odd", 0x10, FALSE, 0xFFFFFFFE),
         L"  [2147483632:<<UnexpectedRmType:7>>] odd: Status = 00000010, IsRestartable = False, "
         L"TerminalSession = 4294967294"},
        {Process(kNoSuchProcess, RmCritical, L"", 0, FALSE, 3),
         L"  [2147483632:Critical] : Status = 00000000, IsRestartable = False, TerminalSession = 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, win::win_restart_manager::DescribeProcess(c.first));
}

TEST(DescribeProcess, EndsWithTheImagePathOfARunningProcess)
{
    // For a process that is running, the report appends its image path in parentheses. The current
    // process gives a path that can be predicted. The other fields come from Process()'s defaults:
    // status 0, not restartable, session 1.
    wchar_t image[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, image, MAX_PATH));
    const DWORD self = ::GetCurrentProcessId();
    EXPECT_EQ(L"  [" + std::to_wstring(self) + L":Console] test: Status = 00000000, IsRestartable = False, " +
                  L"TerminalSession = 1 (" + image + L")",
              win::win_restart_manager::DescribeProcess(Process(self, RmConsole, L"test")));
}

TEST(DescribeProcess, ReadsNoFurtherThanTheNameFieldsWhenTheyAreFull)
{
    // Both name arrays are filled to their last element with no terminator. The expected text
    // holds exactly CCH + 1 characters of each, which is the whole array and nothing beyond it.
    RM_PROCESS_INFO info = Process(kNoSuchProcess, RmService, L"");
    std::fill(std::begin(info.strAppName), std::end(info.strAppName), L'a');
    std::fill(std::begin(info.strServiceShortName), std::end(info.strServiceShortName), L's');
    info.AppStatus = 0x5A5A5A5A;  // the field after the service name, seen as text if read past it
    EXPECT_EQ(L"  [2147483632:Service] " + std::wstring(CCH_RM_MAX_APP_NAME + 1, L'a') +
                  L": Status = 5a5a5a5a, IsRestartable = False, TerminalSession = 1, ServiceShortName = " +
                  std::wstring(CCH_RM_MAX_SVC_NAME + 1, L's'),
              win::win_restart_manager::DescribeProcess(info));
}

TEST_F(RestartManagerFake, CreateStartsASessionKeyedByABracedGuidAndTheLastReferenceEndsIt)
{
    {
        // Copying the session handle shares it, so the session must stay open until the last copy
        // goes. The start key is 38 characters: a 36-character GUID plus its two braces.
        const auto session = win::win_restart_manager::Create();
        const auto copy = session;
        ASSERT_EQ(38u, fake.startKey.size()) << Narrow(fake.startKey);
        EXPECT_EQ(L'{', fake.startKey.front());
        EXPECT_EQ(L'}', fake.startKey.back());
        EXPECT_TRUE(fake.endedSessions.empty());
    }
    // The fake's session id 42 is ended only once both copies have left scope.
    EXPECT_EQ(std::vector<DWORD>{42}, fake.endedSessions);
}

TEST_F(RestartManagerFake, AFailedStartThrowsWithItsCodeAndStartsNoSession)
{
    // When start fails, Create throws and no session exists, so none may be ended.
    fake.startResult = ERROR_ACCESS_DENIED;
    try {
        win::win_restart_manager::Create();
        FAIL() << "no exception";
    } catch (const exc::win_sys_exc_t& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED), e.GetCode());
        EXPECT_EQ(exc::win_sys_exc_t("Failed to start restore manager session", ERROR_ACCESS_DENIED).GetParts(),
                  e.GetParts());
    }
    EXPECT_TRUE(fake.endedSessions.empty());
}

TEST_F(RestartManagerFake, RegisterFilesPassesEmptyListsAsNoArray)
{
    const auto session = win::win_restart_manager::Create();
    session->RegisterFiles({L"C:\\a.txt", L"C:\\b.txt"}, {}, {});
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\a.txt", L"C:\\b.txt"}), fake.registeredFiles);
    EXPECT_EQ(0u, fake.registeredProcessCount);
    EXPECT_EQ(0u, fake.registeredServiceCount);
    EXPECT_FALSE(fake.processArrayPassed);
    EXPECT_FALSE(fake.serviceArrayPassed);

    RM_UNIQUE_PROCESS process = {};
    process.dwProcessId = 7;
    session->RegisterFiles({}, {process}, {L"Spooler"});
    EXPECT_EQ(1u, fake.registeredProcessCount);
    EXPECT_EQ(1u, fake.registeredServiceCount);
    EXPECT_TRUE(fake.processArrayPassed);
    EXPECT_TRUE(fake.serviceArrayPassed);
}

TEST_F(RestartManagerFake, AFailedRegistrationThrowsWithItsCode)
{
    fake.registerResult = ERROR_BAD_PATHNAME;
    const auto session = win::win_restart_manager::Create();
    try {
        session->RegisterFiles({L"x"}, {}, {});
        FAIL() << "no exception";
    } catch (const exc::win_sys_exc_t& e) {
        EXPECT_EQ(exc::win_sys_exc_t("Failed to register restart manager resources", ERROR_BAD_PATHNAME).GetParts(),
                  e.GetParts());
    }
}

TEST_F(RestartManagerFake, GetListAsksAgainWhileTheListGrows)
{
    const RM_PROCESS_INFO a = Process(11, RmMainWindow, L"a");
    const RM_PROCESS_INFO b = Process(12, RmService, L"b");
    const RM_PROCESS_INFO c = Process(13, RmConsole, L"c");
    // The answers are scripted per call. The first sizing call reports 2 processes, but by the
    // filling call the list has grown to 3, so GetList retries with room for 3. The third answer
    // fits, and the loop stops.
    fake.answers = {{{a, b}}, {{a, b, c}}, {{a, b, c}}};
    const auto processes = win::win_restart_manager::Create()->GetList();
    EXPECT_EQ((std::vector<DWORD>{11, 12, 13}), Ids(processes));
    ASSERT_EQ(3u, fake.listCalls.size());
    EXPECT_EQ(0u, fake.listCalls[0].count);
    EXPECT_FALSE(fake.listCalls[0].buffer);
    EXPECT_EQ(2u, fake.listCalls[1].count);
    EXPECT_TRUE(fake.listCalls[1].buffer);
    EXPECT_EQ(3u, fake.listCalls[2].count);
    EXPECT_TRUE(fake.listCalls[2].buffer);
}

TEST_F(RestartManagerFake, GetListKeepsOnlyTheRecordsTheSystemFilled)
{
    const RM_PROCESS_INFO a = Process(11, RmMainWindow, L"a");
    const RM_PROCESS_INFO b = Process(12, RmService, L"b");
    const RM_PROCESS_INFO c = Process(13, RmConsole, L"c");
    // One process ends between the two calls.
    fake.answers = {{{a, b, c}}, {{a, c}}};
    EXPECT_EQ((std::vector<DWORD>{11, 13}), Ids(win::win_restart_manager::Create()->GetList()));
}

TEST_F(RestartManagerFake, GetListOfNoProcessIsEmpty)
{
    // With no scripted answers the first sizing call returns nothing, and no second call is made.
    EXPECT_TRUE(win::win_restart_manager::Create()->GetList().empty());
    ASSERT_EQ(1u, fake.listCalls.size());
}

TEST_F(RestartManagerFake, ACancelledListIsEmpty)
{
    const RM_PROCESS_INFO a = Process(11, RmMainWindow, L"a");
    // ERROR_CANCELLED, on the first call or on a later one, gives an empty list rather than an
    // exception. The call count shows that no extra retries follow.
    for (const auto& script : {std::vector<fake_restart_manager_t::list_answer_t>{{{}, ERROR_CANCELLED}},
                               std::vector<fake_restart_manager_t::list_answer_t>{{{a}}, {{}, ERROR_CANCELLED}}}) {
        fake.answers = script;
        fake.listCalls.clear();
        EXPECT_TRUE(win::win_restart_manager::Create()->GetList().empty());
        EXPECT_EQ(script.size(), fake.listCalls.size());
    }
}

TEST_F(RestartManagerFake, AFailedListThrowsWithItsCode)
{
    fake.answers = {{{}, ERROR_ACCESS_DENIED}};
    try {
        win::win_restart_manager::Create()->GetList();
        FAIL() << "no exception";
    } catch (const exc::win_sys_exc_t& e) {
        EXPECT_EQ(
            exc::win_sys_exc_t("Failed to perform restart manager get list operation", ERROR_ACCESS_DENIED).GetParts(),
            e.GetParts());
    }
}

TEST_F(RestartManagerFake, DescribeFileLockersListsEachLocker)
{
    // The service line carries its short name. The MainWindow line drops "ignored" and, with
    // session 0xFFFFFFFF, its TerminalSession. Only the file path is registered, and session 42 is
    // ended after the report.
    fake.answers = {{{Process(kNoSuchProcess, RmService, L"Backup Agent", 0x2, TRUE, 0, L"BkAgent"),
                      Process(kNoSuchProcess, RmMainWindow, L"Notepad", 0x1, FALSE, 0xFFFFFFFF, L"ignored")}}};
    const std::wstring path = L"C:\\data\\x.vhd";
    EXPECT_EQ(
        L"File 'C:\\data\\x.vhd' locked by 2 processes:\n"
        L"  [2147483632:Service] Backup Agent: Status = 00000002, IsRestartable = True, TerminalSession = 0, "
        L"ServiceShortName = BkAgent\n"
        L"  [2147483632:MainWindow] Notepad: Status = 00000001, IsRestartable = False\n",
        win::win_restart_manager::DescribeFileLockers(path));
    EXPECT_EQ(std::vector<std::wstring>{path}, fake.registeredFiles);
    EXPECT_EQ(0u, fake.registeredProcessCount);
    EXPECT_EQ(0u, fake.registeredServiceCount);
    EXPECT_EQ(std::vector<DWORD>{42}, fake.endedSessions);
}

TEST_F(RestartManagerFake, AFailedStartGivesTheFallbackText)
{
    fake.startResult = ERROR_ACCESS_DENIED;
    const std::wstring path = L"C:\\x.txt";
    const std::wstring text = win::win_restart_manager::DescribeFileLockers(path);
    // The fallback flattens the exception's what() text onto one line: the system error text, then
    // the message, then the code part, joined by ". ".
    EXPECT_EQ(L"File 'C:\\x.txt' locked by another process:\n  Failed to get file lockers info. " +
                  Wide(exc::GetWin32ErrorText(ERROR_ACCESS_DENIED)) +
                  L". Failed to start restore manager session. --tr:Error code: 0x00000005",
              text);
    EXPECT_NE(std::wstring::npos, text.find(L"Failed to start restore manager session"));
    EXPECT_EQ(1, std::count(text.begin(), text.end(), L'\n'));
}

TEST_F(RestartManagerFake, EachFailedStepGivesTheFallbackTextAndEndsTheSession)
{
    // Each case fails at a different step after a successful start. A register failure leaves the
    // list answer unused, while a list failure comes after a successful registration.
    struct failure_case_t {
        DWORD registerResult;
        DWORD listFailure;
        const char* message;
        DWORD code;
    };
    const failure_case_t cases[] = {
        {ERROR_BAD_PATHNAME, ERROR_SUCCESS, "Failed to register restart manager resources", ERROR_BAD_PATHNAME},
        {ERROR_SUCCESS, ERROR_ACCESS_DENIED, "Failed to perform restart manager get list operation",
         ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fake.registerResult = c.registerResult;
        fake.answers = {{{}, c.listFailure}};
        fake.endedSessions.clear();
        EXPECT_EQ(FallbackText(L"C:\\x.txt", exc::win_sys_exc_t(c.message, c.code).what()),
                  win::win_restart_manager::DescribeFileLockers(L"C:\\x.txt"));
        // The session is ended even though the query threw part-way.
        EXPECT_EQ(std::vector<DWORD>{42}, fake.endedSessions);
    }
}

TEST_F(RestartManagerFake, TheUtf8FormConvertsBothWays)
{
    fake.answers = {{{Process(kNoSuchProcess, RmConsole, L"T\u00e4ter", 0, FALSE, 0xFFFFFFFF)}}};
    // The UTF-8 path is widened before it is registered, and the wide report, including the
    // non-ASCII process name, is narrowed back to UTF-8.
    const std::string path = "C:\\d\xc3\xa9j\xc3\xa0\\f.txt";
    EXPECT_EQ("File '" + path +
                  "' locked by 1 processes:\n  [2147483632:Console] T\xc3\xa4ter: Status = 00000000, "
                  "IsRestartable = False\n",
              win::DescribeFileLockers(path));
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\d\u00e9j\u00e0\\f.txt"}), fake.registeredFiles);
}

TEST_F(RestartManagerFake, TheFileLockedExceptionNamesTheLockers)
{
    fake.answers = {{{Process(kNoSuchProcess, RmService, L"Indexer", 0, TRUE, 0, L"WSearch")}}};
    // Building the exception runs the locker query itself. Its single part is the "is locked" line
    // followed by the full report.
    const exc::file_locked_exc_t e("C:\\x.txt");
    ASSERT_EQ(1u, e.GetParts().size());
    EXPECT_EQ(
        "File [C:\\x.txt] is locked.\nFile 'C:\\x.txt' locked by 1 processes:\n"
        "  [2147483632:Service] Indexer: Status = 00000000, IsRestartable = True, TerminalSession = 0, "
        "ServiceShortName = WSearch\n",
        e.GetParts()[0].text);
}

TEST_F(RestartManagerFake, TheFileLockedExceptionCarriesTheFallbackWhenTheQueryFails)
{
    // With the query failing at start, the exception is still built. Its text keeps the same
    // opening lines and carries the fallback's failure message instead of a process list.
    fake.startResult = ERROR_ACCESS_DENIED;
    const exc::file_locked_exc_t e("C:\\x.txt");
    ASSERT_EQ(1u, e.GetParts().size());
    const std::string text = e.GetParts()[0].text;
    EXPECT_EQ(0u, text.find("File [C:\\x.txt] is locked.\nFile 'C:\\x.txt' locked by another process:\n"));
    EXPECT_NE(std::string::npos, text.find("Failed to start restore manager session"));
}

}  // namespace
