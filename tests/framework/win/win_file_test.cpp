/*
 * Tests win_file_t in synchronous and overlapped modes: positioning, reads and writes, size reset,
 * error texts and the write retry policy. Writes go through a replaceable file_write_api_t;
 * WinFileWrites installs scripted_writes_t for the length of each test, so WriteFile failures,
 * short byte counts and retry pauses are scripted and recorded, and nothing sleeps. Settings
 * overrides change the attempt count, the pause cap and the statistics interval for one test. The
 * last tests read the process-wide workload counters and the performance event log that the
 * wrapper feeds.
 */
#include "framework/win/win_file.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/system/activity_tracker.h"
#include "framework/system/perf_events.h"
#include "framework/system/perf_logger.h"
#include "framework/system/settings.h"
#include "framework/system/workload_counters.h"
#include "framework/win/file_write_api.h"
#include "support/exception_checks.h"
#include "support/held_file.h"
#include "support/log_capture.h"
#include "support/restart_manager_fake.h"
#include "support/scratch_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

// Returns count bytes rising by one from first and wrapping in char: Bytes(3, 5) is 5, 6, 7, so a
// read can be checked against its file offset.
std::string Bytes(std::size_t count, char first = 0)
{
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(first + i);
    return bytes;
}

void WriteText(win::win_file_t& file, const std::string& text)
{
    file.Write(text.size(), text.data());
}

// Shrinks the buffer to the count Read returns, so a read at end of file yields an empty string.
std::string ReadText(win::win_file_t& file, std::size_t count)
{
    std::string buffer(count, '\0');
    buffer.resize(static_cast<std::size_t>(file.Read(&buffer[0], count)));
    return buffer;
}

// A WriteFile that fails with the scripted codes first, optionally reports
// fewer bytes than asked, and records the pauses instead of sleeping.
class scripted_writes_t : public win::file_write_api_t {
public:
    std::vector<DWORD> failures;
    boost::optional<DWORD> reportedBytes;
    std::vector<std::uint32_t> pauses;
    std::size_t calls = 0;

    // The first failures.size() calls fail with the listed codes in order; calls counts every
    // call, including the failed ones.
    BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, OVERLAPPED* overlapped) override
    {
        if (calls++ < failures.size()) {
            ::SetLastError(failures[calls - 1]);
            return FALSE;
        }
        // A scripted byte count is reported without writing anything.
        if (reportedBytes) {
            *written = *reportedBytes;
            return TRUE;
        }
        return ::WriteFile(file, data, size, written, overlapped);
    }

    void Pause(std::uint32_t milliseconds) override { pauses.push_back(milliseconds); }
};

class WinFile : public ::testing::Test {
protected:
    // Opens a file inside the scratch folder, synchronous unless async is set.
    boost::shared_ptr<win::win_file_t> Open(const std::wstring& name, bool async = false)
    {
        return win::win_file_t::Open(util::CUtfString(scratch.Join(name)), true, async);
    }

    test::scratch_folder_t scratch;
};

class WinFileWrites : public WinFile {
protected:
    scripted_writes_t writes;
    // Declared after writes, so the override is installed after the scripted object is built and
    // removed before it is destroyed.
    win::scoped_file_write_api_t useScript{writes};
};

// An 8-byte file plus 5 appended bytes gives 13. Reading 9 bytes from offset 2 gives "isting+mo",
// the next read gives the last 2 bytes, then nothing, and seeking back 3 from 13 lands at 10.
TEST_F(WinFile, SynchronousOperations)
{
    const std::wstring path = scratch.WriteFile(L"a.bin", "existing");
    const auto file = win::win_file_t::Open(Utf8(path), true);
    EXPECT_EQ(Utf8(path), file->GetPath());
    EXPECT_FALSE(file->IsAsync());
    EXPECT_EQ(8, file->GetSize());

    EXPECT_EQ(8u, file->Seek(0, FILE_END));
    WriteText(*file, "+more");
    file->Flush();
    EXPECT_EQ(13, file->GetSize());
    EXPECT_EQ(2u, file->Seek(2, FILE_BEGIN));
    EXPECT_EQ("isting+mo", ReadText(*file, 9));
    EXPECT_EQ("re", ReadText(*file, 100));
    EXPECT_EQ("", ReadText(*file, 100));
    EXPECT_EQ(10u, file->Seek(-3, FILE_CURRENT));

    // After the truncation the write lands at offset 4 and not at the old position 10, which gives
    // "exis!".
    file->ResetSize(4);
    EXPECT_EQ(4, file->GetSize());
    WriteText(*file, "!");
    EXPECT_EQ("exis!", test::ReadFileBytes(path));

    // The negative distance appears in the text as an unsigned 64-bit number: -1 prints as
    // 18446744073709551615.
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { file->Seek(-1, FILE_BEGIN); });
    EXPECT_THAT(test::PartTexts(error),
                ::testing::Contains("Seek operation has failed. File: [" + Utf8(path) +
                                    "]. Distance to move: [18446744073709551615]. Move method: [FILE_BEGIN]."));
}

TEST_F(WinFile, OpenCreatesAMissingFile)
{
    const auto file = Open(L"new.bin");
    EXPECT_EQ(0, file->GetSize());
    EXPECT_TRUE(test::FileExists(scratch.Join(L"new.bin")));
}

// The fake restart manager answers with one console process, so the second of the three parts
// lists that process after the open failure.
TEST_F(WinFile, OpeningAHeldFileNamesItsHolders)
{
    test::fake_restart_manager_t lockers;
    lockers.answers = {{{test::Process(test::kNoSuchProcess, RmConsole, L"holder")}}};
    const win::scoped_restart_manager_api_t useFake(lockers);
    const std::wstring path = scratch.Join(L"held.log");
    const test::held_file_t held(path);

    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { win::win_file_t::Open(Utf8(path), true); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION), error.GetCode());
    ASSERT_EQ(3u, error.GetParts().size());
    EXPECT_THAT(error.GetParts()[1].text,
                ::testing::StartsWith("Failed to create or open file [" + Utf8(path) + "].\r\nFile '" + Utf8(path) +
                                      "' locked by 1 processes:\n  [2147483632:Console] holder:"));
}

// Two lock violations then a success: three calls, pauses of 0 and 100 ms before the second and
// third attempts, and each failure logged and followed by a warning Retry line.
TEST_F(WinFileWrites, LockViolationsAreRetriedWithGrowingPauses)
{
    const auto file = Open(L"a.bin");
    writes.failures = {ERROR_LOCK_VIOLATION, ERROR_LOCK_VIOLATION};
    test::LogCapture capture;
    WriteText(*file, "data");

    EXPECT_EQ(3u, writes.calls);
    EXPECT_THAT(writes.pauses, ElementsAre(0u, 100u));
    EXPECT_EQ("data", test::ReadFileBytes(scratch.Join(L"a.bin")));
    std::vector<std::string> relevant;
    for (const std::string& line : capture.Lines()) {
        if (line.find("Failed to write data") != std::string::npos || line.find("Retry.") != std::string::npos)
            relevant.push_back(line);
    }
    const std::string failure = "Failed to write data to the file [" + file->GetPath() + "].";
    EXPECT_THAT(relevant, ElementsAre(HasSubstr(failure), HasSubstr("WARN|Retry."), HasSubstr(failure),
                                      HasSubstr("WARN|Retry.")));
}

// Access denied is not retried: it throws on the first call with no pause and no log line.
TEST_F(WinFileWrites, OtherFailuresThrowAtOnce)
{
    const auto file = Open(L"a.bin");
    writes.failures = {ERROR_ACCESS_DENIED};
    test::LogCapture capture;
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { WriteText(*file, "data"); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_ACCESS_DENIED), error.GetCode());
    EXPECT_THAT(test::PartTexts(error),
                ::testing::Contains("Failed to write data to the file [" + file->GetPath() + "]."));
    EXPECT_EQ(1u, writes.calls);
    EXPECT_THAT(writes.pauses, IsEmpty());
    EXPECT_THAT(capture.Lines(), IsEmpty());
}

// With 5 attempts and a 150 ms cap, the growing pauses are cut to 150 from the third on, giving 0,
// 100, 150, 150, and the fifth failure is thrown.
TEST_F(WinFileWrites, RetriesEndAtTheLimitAndPausesAtTheCap)
{
    CCommonLibSettings settings;
    settings.writeAttempts = 5;
    settings.maxWriteRetryPauseMs = 150;
    const CCommonLibSettings::ScopedTestOverride useSettings(settings);
    const auto file = Open(L"a.bin");
    writes.failures.assign(10, ERROR_INVALID_USER_BUFFER);
    test::LogCapture capture;

    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { WriteText(*file, "data"); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_INVALID_USER_BUFFER), error.GetCode());
    EXPECT_EQ(5u, writes.calls);
    EXPECT_THAT(writes.pauses, ElementsAre(0u, 100u, 150u, 150u));
}

// A count below the request throws a runtime error naming both counts. With zero attempts
// WriteFile is never called and the text reports 0 bytes written.
TEST_F(WinFileWrites, ShortWritesAreReported)
{
    const auto file = Open(L"a.bin");
    writes.reportedBytes = 4;
    const auto error = test::ThrownBy<exc::runtime_exc_t>([&] { file->Write(10, Bytes(10).data()); });
    EXPECT_EQ(test::OnlyMessage("Failed to write 10 bytes to the file '" + file->GetPath() +
                                "': 4 bytes were written instead"),
              error.GetParts());

    CCommonLibSettings settings;
    settings.writeAttempts = 0;
    const CCommonLibSettings::ScopedTestOverride noAttempts(settings);
    writes.calls = 0;
    const auto none = test::ThrownBy<exc::runtime_exc_t>([&] { file->Write(10, Bytes(10).data()); });
    EXPECT_EQ(test::OnlyMessage("Failed to write 10 bytes to the file '" + file->GetPath() +
                                "': 0 bytes were written instead"),
              none.GetParts());
    EXPECT_EQ(0u, writes.calls);
}

// Overlapped mode keeps its own position: 100 bytes appended to a 50-byte file give 150. From
// offset 145 a 10-byte read returns only the last 5 bytes, whose values 145 to 149 match their
// offsets.
TEST_F(WinFile, OverlappedPositionFollowsWritesReadsSeeksAndResets)
{
    scratch.WriteFile(L"a.bin", Bytes(50));
    const auto file = Open(L"a.bin", true);
    ASSERT_TRUE(file->IsAsync());
    ASSERT_NE(nullptr, file->GetCompletion());

    EXPECT_EQ(50u, file->Seek(0, FILE_END));
    file->Write(100, Bytes(100, 50).data());
    EXPECT_EQ(150u, file->Seek(0, FILE_CURRENT));
    EXPECT_EQ(150, file->GetSize());

    EXPECT_EQ(0u, file->Seek(0, FILE_BEGIN));
    EXPECT_EQ(Bytes(10, 0), ReadText(*file, 10));
    EXPECT_EQ(Bytes(10, 10), ReadText(*file, 10));
    EXPECT_EQ(145u, file->Seek(125, FILE_CURRENT));
    EXPECT_EQ(Bytes(5, static_cast<char>(145)), ReadText(*file, 10));
    EXPECT_EQ("", ReadText(*file, 10));
    EXPECT_EQ(150u, file->Seek(0, FILE_CURRENT));

    file->ResetSize(0);
    EXPECT_EQ(0u, file->Seek(0, FILE_CURRENT));
    WriteText(*file, "fresh");
    EXPECT_EQ("fresh", test::ReadFileBytes(scratch.Join(L"a.bin")));

    // Method 3 is none of the three known methods: the call fails with ERROR_NOT_SUPPORTED and the
    // text shows the bare number.
    const auto error = test::ThrownBy<exc::win_sys_exc_t>([&] { file->Seek(7, 3); });
    EXPECT_EQ(static_cast<std::uint32_t>(ERROR_NOT_SUPPORTED), error.GetCode());
    EXPECT_THAT(test::PartTexts(error), ::testing::Contains("Seek operation has failed. File: [" + file->GetPath() +
                                                            "]. Distance to move: [7]. Move method: [3]."));
}

// An overlapped file's completion record stays incomplete while the file lives and completes when
// the file is destroyed; a synchronous file has no record.
TEST_F(WinFile, ClosingAnOverlappedFileCompletesItsRecord)
{
    auto file = Open(L"a.bin", true);
    const boost::shared_ptr<synch::completion_port_t> completion = file->GetCompletion();
    EXPECT_FALSE(completion->IsCompleted());
    file.reset();
    EXPECT_TRUE(completion->IsCompleted());
    EXPECT_EQ(nullptr, Open(L"b.bin")->GetCompletion());
}

TEST(MoveMethodName, NamesTheThreeMethods)
{
    EXPECT_EQ("FILE_BEGIN", win::MoveMethodName(FILE_BEGIN));
    EXPECT_EQ("FILE_CURRENT", win::MoveMethodName(FILE_CURRENT));
    EXPECT_EQ("FILE_END", win::MoveMethodName(FILE_END));
    // An unknown method prints as its decimal number.
    EXPECT_EQ("3", win::MoveMethodName(3));
}

// Runs the action on a thread of its own, so the process-wide counters show
// only what it did; its thread id is returned.
template <typename Action>
std::uint32_t OnNewThread(Action action)
{
    std::uint32_t id = 0;
    std::thread([&] {
        id = ::GetCurrentThreadId();
        action();
    }).join();
    return id;
}

// Counted amounts are in bytes and are filed under the thread that did the work. A file with
// accounting turned off adds no write counter, and a failed write still leaves a stopped counter
// and undoes its own tracker mark.
TEST_F(WinFileWrites, OperationsAreAccountedAlsoWhenTheyFail)
{
    const auto counted = Open(L"counted.bin");
    const auto quiet = Open(L"quiet.bin");
    quiet->SetWorkloadAccounting(false);
    const std::uint32_t countedThread = OnNewThread([&] {
        WriteText(*counted, "12345");
        counted->Seek(0, FILE_BEGIN);
        ReadText(*counted, 3);
    });
    const std::uint32_t quietThread = OnNewThread([&] { WriteText(*quiet, "12345"); });
    // calls is reset so that the scripted failure applies to the next write only.
    writes.calls = 0;
    writes.failures = {ERROR_ACCESS_DENIED};
    auto& tracker = workload::CThreadActivityTracker::Instance();
    std::uint32_t depthAfterFailure = 0;
    const std::uint32_t failedThread = OnNewThread([&] {
        // An outer mark keeps the entry from being purged as idle.
        tracker.Enter();
        EXPECT_ANY_THROW(WriteText(*counted, "x"));
        depthAfterFailure = tracker.Find(::GetCurrentThreadId())->depth;
        tracker.Leave();
    });

    auto& counters = workload::CWorkloadCounters::Instance();
    const auto writeCounters = counters.Writes().GetCounters();
    const auto readCounters = counters.Reads().GetCounters();
    ASSERT_EQ(1u, writeCounters.count(countedThread));
    EXPECT_EQ(5u, writeCounters.at(countedThread)->Amount());
    ASSERT_EQ(1u, readCounters.count(countedThread));
    EXPECT_EQ(3u, readCounters.at(countedThread)->Amount());
    EXPECT_EQ(0u, writeCounters.count(quietThread));
    ASSERT_EQ(1u, writeCounters.count(failedThread));
    EXPECT_EQ(workload::CTimeRatioCounter::kStopped, writeCounters.at(failedThread)->State());
    // Depth 1 is the outer Enter alone, which shows the failed write left its own mark.
    EXPECT_EQ(1u, depthAfterFailure);
}

// Installs an event mask and a logger that buffers what the file layer writes.
class FileEvents : public WinFile {
protected:
    // The logger is set here and removed together with the mask in the destructor, so events
    // enabled in one test do not reach the next.
    FileEvents() { registry.SetLogger(logger); }

    void Enable(std::initializer_list<std::uint32_t> events)
    {
        for (const std::uint32_t event : events)
            registry.EnableEvent(event);
    }

    ~FileEvents() override
    {
        registry.SetMask({});
        registry.SetLogger(nullptr);
    }

    // Event numbers of the buffered records, in order.
    std::vector<std::uint32_t> Events() const
    {
        std::vector<std::uint32_t> events;
        const std::vector<std::uint8_t> records = logger->GetBuffered();
        // Each record has a 20-byte header holding the event number at offset 8 and the payload
        // size at offset 12. The loop steps over header plus payload and stops before a partial
        // header.
        for (std::size_t at = 0; at + 20 <= records.size();) {
            std::uint32_t event = 0, size = 0;
            std::memcpy(&event, &records[at + 8], 4);
            std::memcpy(&size, &records[at + 12], 4);
            events.push_back(event);
            at += 20 + size;
        }
        return events;
    }

    perf::CPerfEventRegistry& registry = perf::CPerfEventRegistry::Instance();
    boost::shared_ptr<perf::CPerfLogger> logger =
        boost::make_shared<perf::CPerfLogger>(Utf8(scratch.Path()) + "\\perf\\", "events", "bin", 0, 4096);
};

// Six traced operations each write a begin record and an end record, so twelve records are
// expected in operation order.
TEST_F(FileEvents, TracedOperationsWriteTheirEvents)
{
    Enable({perf::kPathEvents, perf::kOpenBegin, perf::kOpenEnd, perf::kWriteBegin, perf::kWriteEnd, perf::kReadBegin,
            perf::kReadEnd, perf::kFlushBegin, perf::kFlushEnd, perf::kSizeResetBegin, perf::kSizeResetEnd,
            perf::kCloseBegin, perf::kCloseEnd});
    {
        const auto file = win::win_file_t::Open(util::CUtfString(scratch.Join(L"a.bin")), false, false);
        WriteText(*file, "abc");
        file->Seek(0, FILE_BEGIN);
        ReadText(*file, 3);
        file->Flush();
        file->ResetSize(1);
    }
    EXPECT_THAT(Events(), ElementsAre(515, 516, 261, 262, 259, 260, 263, 264, 265, 266, 517, 518));

    const std::vector<std::uint8_t> records = logger->GetBuffered();
    // 261 carries the file id and the byte count: [0][id][1][3 as 64 bits].
    std::size_t at = 0;
    // Steps over the two records that come before the first 261 record.
    for (int skip = 0; skip < 2; ++skip) {
        std::uint32_t size = 0;
        std::memcpy(&size, &records[at + 12], 4);
        at += 20 + size;
    }
    std::uint32_t size = 0;
    std::memcpy(&size, &records[at + 12], 4);
    // 14 bytes are 1 + 4 + 1 + 8: the first flag is at offset 20, the second at 25, and 26 holds
    // the low byte of the count.
    ASSERT_EQ(14u, size);
    EXPECT_EQ(0, records[at + 20]);
    EXPECT_EQ(1, records[at + 25]);
    EXPECT_EQ(3, records[at + 26]);
}

// A file opened through the fixture helper has a counting interval of 0, and then nothing is
// written even though the events are enabled.
TEST_F(FileEvents, StatisticsOffWritesNothing)
{
    Enable({perf::kPathEvents, perf::kOpenBegin, perf::kOpenEnd, perf::kWriteBegin, perf::kWriteEnd, perf::kCloseBegin,
            perf::kCloseEnd});
    {
        const auto file = Open(L"a.bin");
        EXPECT_EQ(0u, file->GetTraceOptions().countingInterval);
        WriteText(*file, "abc");
    }
    EXPECT_THAT(Events(), IsEmpty());
}

// With an interval of 2, three writes stay buffered and no log file exists yet; the flush then
// writes three records of 34 bytes each (a 20-byte header plus a 14-byte payload).
TEST_F(FileEvents, EveryCountingIntervalFlushesThePerformanceLog)
{
    CCommonLibSettings settings;
    settings.fileStatisticsInterval = 2;
    const CCommonLibSettings::ScopedTestOverride useSettings(settings);
    Enable({perf::kWriteBegin});
    const auto file = win::win_file_t::Open(util::CUtfString(scratch.Join(L"a.bin")), false, false);
    EXPECT_EQ(2u, file->GetTraceOptions().countingInterval);
    for (int i = 0; i < 3; ++i)
        WriteText(*file, "x");
    EXPECT_THAT(Events(), ElementsAre(261, 261, 261));
    EXPECT_FALSE(test::FileExists(scratch.Join(L"perf\\events.bin")));

    // The fourth passes the interval: the three records go to the file first.
    WriteText(*file, "x");
    EXPECT_THAT(Events(), ElementsAre(261));
    EXPECT_EQ(3u * (20 + 14), test::ReadFileBytes(scratch.Join(L"perf\\events.bin")).size());
}

}  // namespace
