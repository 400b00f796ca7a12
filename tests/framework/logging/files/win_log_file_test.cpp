/*
 * Tests win_log_file_t, the receiver that writes log lines into a Windows file. It covers opening
 * and appending, locking and sharing, rotation into a gzip archive, and the handover path that
 * lets lines from many threads share one write. Faults come from swapping the write API through
 * scoped_file_write_api_t or the file-system API through scoped_log_fs_api_t, each active only
 * while its seam object lives, and from zip_writer_t subclasses that throw. Each fixture test
 * works in its own scratch folder, with path_ naming the log inside it.
 */
#include "framework/logging/files/win_log_file.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/logging/files/log_fs.h"
#include "framework/logging/files/zip_writer.h"
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "framework/logging/receiver.h"
#include "framework/strings/conversion.h"
#include "framework/system/settings.h"
#include "framework/win/file_write_api.h"
#include "framework/win/win_file.h"
#include "support/exception_checks.h"
#include "support/gzip_file.h"
#include "support/held_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text)
{
    return strings::WideToUtf8(text);
}

std::string Pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

class WinLogFileTest : public ::testing::Test {
protected:
    test::scratch_folder_t folder_;
    // This member is initialised after folder_ because members are built in declaration order.
    std::wstring path_ = folder_.Join(L"Svc.ZorvoTools.log");
};

TEST_F(WinLogFileTest, OpeningKeepsTheContentsAndAppends)
{
    folder_.WriteFile(L"Svc.ZorvoTools.log", "old\r\n");
    {
        win::win_log_file_t log(Utf8(path_));
        EXPECT_EQ(Utf8(path_), log.GetPath());
        EXPECT_EQ("\r\n", log.GetLineTerminator());
        log.Write("new\r\n");
        // The size counts the four old bytes plus the six written, giving 10.
        EXPECT_EQ(10u, log.GetSize());
    }
    EXPECT_EQ("old\r\nnew\r\n", test::ReadFileBytes(path_));
}

TEST_F(WinLogFileTest, AFileHeldElsewhereIsReportedAsLocked)
{
    const test::held_file_t held(path_);
    // A file held open elsewhere makes the constructor throw file_locked_exc_t, which carries the
    // path.
    const auto e = test::ThrownBy<exc::file_locked_exc_t>([&] { win::win_log_file_t log(Utf8(path_)); });
    EXPECT_EQ(Utf8(path_), e.GetPath());
}

TEST_F(WinLogFileTest, OthersMayReadTheLogWhileItIsOpen)
{
    win::win_log_file_t log(Utf8(path_));
    log.Write("visible\r\n");
    // The read succeeds while log is still open, and the line is already on disk without any
    // flush.
    EXPECT_EQ("visible\r\n", test::ReadFileBytes(path_));
}

TEST_F(WinLogFileTest, RotationMovesEveryByteIntoTheArchiveAndEmptiesTheFile)
{
    const std::size_t chunk = win::win_log_file_t::kRotateChunkSize;
    // The sizes cover empty, below one chunk, exactly one chunk and past two chunks, so the chunk
    // loop is tried at its edges.
    for (const std::size_t size : {std::size_t(0), std::size_t(17), chunk, 2 * chunk + 17}) {
        SCOPED_TRACE(size);
        const std::string contents = Pattern(size);
        // A fresh folder for each size keeps an earlier archive or log from leaking into the next
        // case.
        test::scratch_folder_t folder;
        const std::wstring path = folder.WriteFile(L"Svc.ZorvoTools.log", contents);
        const std::wstring archive = path + L".gz";
        win::win_log_file_t log(Utf8(path));
        log.Rotate(boost::make_shared<util::zip_writer_t>(Utf8(archive)));
        EXPECT_EQ(contents, test::ReadGzipFile(archive));
        EXPECT_EQ(0u, log.GetSize());
        // After rotation the file is empty and writing starts again from offset zero.
        log.Write("next\r\n");
        EXPECT_EQ("next\r\n", test::ReadFileBytes(path));
    }
}

// An archive writer that fails on its first write or on closing.
class failing_writer_t : public util::zip_writer_t {
public:
    // failClose chooses where it fails. With false, the first Write throws before any data; with
    // true, it writes normally and throws after closing.
    failing_writer_t(const std::string& path, bool failClose) : zip_writer_t(path), failClose_(failClose) {}

    void Write(const void* data, std::size_t length) override
    {
        if (!failClose_)
            throw std::runtime_error("disk full");
        zip_writer_t::Write(data, length);
    }

    void Close() override
    {
        zip_writer_t::Close();
        if (failClose_)
            throw std::runtime_error("close failed");
    }

private:
    bool failClose_;
};

TEST_F(WinLogFileTest, AFailingArchiveLeavesTheLogWholeAndAppendsAfterIt)
{
    for (const bool failClose : {false, true}) {
        SCOPED_TRACE(failClose ? "close fails" : "write fails");
        // The log is 1,572,864 bytes, written again in each iteration.
        const std::string contents = Pattern(3 * 1024 * 1024 / 2);
        folder_.WriteFile(L"Svc.ZorvoTools.log", contents);
        win::win_log_file_t log(Utf8(path_));
        const auto archive = boost::make_shared<failing_writer_t>(Utf8(path_ + L".gz"), failClose);
        const auto e = test::ThrownBy<exc::exc_base_t>([&] { log.Rotate(archive); });
        const std::string trace = "Cannot compress log file. Log: [" + Utf8(path_) + "].";
        // Only the path-bearing part of the message is checked; the rest of the text may vary.
        EXPECT_NE(std::string::npos, std::string(e.what()).find(trace));
        log.Write("after\r\n");
        // The old contents are whole and the next write lands after them, so a failed rotation
        // truncated nothing.
        EXPECT_EQ(contents + "after\r\n", test::ReadFileBytes(path_));
    }
}

TEST_F(WinLogFileTest, AReadErrorFailsTheRotationAndKeepsTheLog)
{
    folder_.WriteFile(L"Svc.ZorvoTools.log", "kept\r\n");
    // Without read access every read fails, as a failing disk would.
    const HANDLE handle = ::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    {
        // The log is built around this write-only handle instead of opening the path itself.
        win::win_log_file_t log(boost::make_shared<win::win_file_t>(handle, util::CUtfString(path_), true, false));
        EXPECT_THROW(log.Rotate(boost::make_shared<util::zip_writer_t>(Utf8(path_ + L".gz"))), exc::exc_base_t);
        log.Write("more\r\n");
    }
    EXPECT_EQ("kept\r\nmore\r\n", test::ReadFileBytes(path_));
}

// Every write fails with a lock violation, as when another program has
// locked a range of the file, and no retry waits.
class locked_range_api_t : public win::file_write_api_t {
public:
    BOOL WriteFile(HANDLE, const void*, DWORD, DWORD* written, OVERLAPPED*) override
    {
        ++calls;
        if (written)
            *written = 0;
        ::SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
    }
    // Pause does nothing, so retries run back to back without waiting.
    void Pause(std::uint32_t) override {}

    int calls = 0;
};

TEST_F(WinLogFileTest, RetriedWritesOfTheProcessLogFileDoNotLogIntoItselfWithoutEnd)
{
    // The process-wide log gets this file as its receiver, and the previous receiver is put back
    // afterwards.
    const auto log = logging::log_t::Instance();
    const auto previous = log->GetReceiver();
    const auto receiver = boost::make_shared<win::win_log_file_t>(Utf8(path_));
    log->SetReceiver(receiver);
    {
        locked_range_api_t locked;
        // Writes fail only while seam lives. The "written" line below goes through the real API.
        const win::scoped_file_write_api_t seam(locked);
        logging::DefaultSection().Info("lost");
        // Each retry logs a warning that reaches this same file; those are dropped.
        EXPECT_EQ(static_cast<int>(CCommonLibSettings::Instance().writeAttempts), locked.calls);
    }
    logging::DefaultSection().Info("written");
    log->SetReceiver(previous);
    const std::string text = test::ReadFileBytes(path_);
    // The lost line never reached the file, while the later one did.
    EXPECT_EQ(std::string::npos, text.find("| lost\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("| written\r\n")) << text;
}

// Lines of the form "t<thread> n<number>" in a file written by the log, each
// line checked whole, grouped by thread in file order.
std::map<int, std::vector<int>> NumbersByThread(const std::string& text)
{
    std::map<int, std::vector<int>> numbers;
    // The regex requires the date, time, a six-wide id field, the section name mt padded with
    // spaces, then the text.
    const std::regex line(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\] <[ \d]{6}> mt       \| t(\d+) n(\d+)$)");
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        const std::string whole = text.substr(start, end - start);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(whole, m, line)) << whole;
        // A line that fails to match has already failed the EXPECT. m is empty then, so the line
        // is skipped rather than parsed.
        if (!m.empty())
            numbers[std::stoi(m[1].str())].push_back(std::stoi(m[2].str()));
        start = end + 2;
    }
    // start reaches the text size only when the text ends with CRLF.
    EXPECT_EQ(text.size(), start) << "the file ends inside a line";
    return numbers;
}

TEST_F(WinLogFileTest, LinesOfManyThreadsArriveWholeOnceAndInEachThreadsOrder)
{
    const auto log = boost::make_shared<logging::log_t>();
    log->SetReceiver(boost::make_shared<win::win_log_file_t>(Utf8(path_)));
    logging::log_section_t section("mt", log);
    const int threads = 8;
    const int perThread = 1000;
    // Starting a thread takes longer than its lines: all start at once.
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&section, &ready, t] {
            // Each thread counts itself in and spins until all have arrived, so their logging
            // overlaps.
            ++ready;
            while (ready < threads)
                std::this_thread::yield();
            for (int i = 0; i < perThread; ++i)
                section.Info("t" + std::to_string(t) + " n" + std::to_string(i));
        });
    }
    for (auto& worker : workers)
        worker.join();
    // Every line reached the file before its call returned.
    const std::map<int, std::vector<int>> numbers = NumbersByThread(test::ReadFileBytes(path_));
    // Detaching the receiver lets the file go once it has been read.
    log->SetReceiver({});
    ASSERT_EQ(static_cast<std::size_t>(threads), numbers.size());
    std::vector<int> expected(perThread);
    for (int i = 0; i < perThread; ++i)
        expected[i] = i;
    // Each thread's numbers must run 0 to 999 in order, with none missing or repeated.
    for (const auto& thread : numbers)
        EXPECT_EQ(expected, thread.second) << "thread " << thread.first;
}

// Holds the first write until every caller has handed its line over, so that
// later writes carry many lines, and fails every write as a full disk would.
class full_disk_api_t : public win::file_write_api_t {
public:
    explicit full_disk_api_t(int callers) : callers_(callers) {}

    BOOL WriteFile(HANDLE, const void*, DWORD size, DWORD* written, OVERLAPPED*) override
    {
        // Only the first call waits, for up to about 10000 one-millisecond sleeps, until every
        // caller has handed over, so lines queue up behind it.
        if (calls++ == 0) {
            for (int waited = 0; handedOver < callers_ && waited < 10000; ++waited)
                ::Sleep(1);
        }
        // Every requested size is summed, so lines carried by a failing write are counted even
        // though nothing is written.
        bytes += size;
        if (written)
            *written = 0;
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    void Pause(std::uint32_t) override {}

    std::atomic<int> handedOver{0};
    std::atomic<int> calls{0};
    std::atomic<std::uint64_t> bytes{0};

private:
    int callers_;
};

TEST_F(WinLogFileTest, AFailedWriteReachesEveryCallerWhoseLineItCarried)
{
    win::win_log_file_t receiver(Utf8(path_));
    const int callers = 8;
    const std::string line = "a line of its own\r\n";
    std::vector<std::uint32_t> codes(callers, 0);
    {
        full_disk_api_t disk(callers);
        const win::scoped_file_write_api_t seam(disk);
        std::vector<std::thread> workers;
        for (int t = 0; t < callers; ++t) {
            // Each thread hands its line over, marks that on the disk, then waits. Await rethrows
            // the write's failure as win_sys_exc_t.
            workers.emplace_back([&, t] {
                logging::receiver::handover_t handover;
                std::atomic<unsigned long> writer{0};
                receiver.HandOver(line, handover);
                ++disk.handedOver;
                try {
                    receiver.Await(handover, writer);
                } catch (const exc::win_sys_exc_t& e) {
                    codes[t] = e.GetCode();
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        // The first write may carry one line or more; all the others wait for the second.
        EXPECT_LE(disk.calls.load(), 2);
        // The byte total equals eight lines once each, so no line was sent twice or lost across
        // the writes.
        EXPECT_EQ(callers * line.size(), disk.bytes.load());
    }
    // Every caller got ERROR_DISK_FULL, including those whose line rode in another caller's write.
    EXPECT_EQ(std::vector<std::uint32_t>(callers, ERROR_DISK_FULL), codes);
    // Once the seam is gone the file is still empty and can be written.
    receiver.Write("after\r\n");
    EXPECT_EQ("after\r\n", test::ReadFileBytes(path_));
}

TEST_F(WinLogFileTest, SizeAndRotationSeeEveryLineHandedOver)
{
    win::win_log_file_t receiver(Utf8(path_));
    logging::receiver::handover_t handover;
    receiver.HandOver("queued\r\n", handover);
    // The 8 bytes of "queued\r\n" count toward the size as soon as they are handed over, before
    // Await.
    EXPECT_EQ(8u, receiver.GetSize());
    std::atomic<unsigned long> writer{0};
    receiver.Await(handover, writer);
    EXPECT_TRUE(handover.done);
    receiver.HandOver("rotated\r\n", handover);
    // Rotate runs with a line still pending, which must be written first so it ends up in the
    // archive.
    receiver.Rotate(boost::make_shared<util::zip_writer_t>(Utf8(path_ + L".gz")));
    receiver.Await(handover, writer);
    EXPECT_EQ("queued\r\nrotated\r\n", test::ReadGzipFile(path_ + L".gz"));
    EXPECT_EQ(0u, receiver.GetSize());
}

class reparse_fs_t : public logging::log_fs_api_t {
public:
    explicit reparse_fs_t(std::wstring reparse) : reparse_(std::move(reparse)) {}
    // Any path ending with reparse_ reports FILE_ATTRIBUTE_REPARSE_POINT, even before the file
    // exists; other paths get their real attributes.
    DWORD GetAttributes(const std::wstring& path) override
    {
        const DWORD real = ::GetFileAttributesW(path.c_str());
        const bool marked = path.size() >= reparse_.size() &&
                            path.compare(path.size() - reparse_.size(), reparse_.size(), reparse_) == 0;
        if (marked)
            return (real == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : real) | FILE_ATTRIBUTE_REPARSE_POINT;
        return real;
    }
    DWORD CreateFolder(const std::wstring& path, const wchar_t*) override
    {
        // Returns a Win32 error code, ERROR_SUCCESS on success; the second argument is ignored.
        return ::CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : ::GetLastError();
    }

private:
    std::wstring reparse_;
};

TEST_F(WinLogFileTest, ALogFileThatIsAReparsePointIsRefused)
{
    reparse_fs_t fs(L"\\Svc.ZorvoTools.log");
    const logging::scoped_log_fs_api_t seam(fs);
    const auto e = test::ThrownBy<exc::exc_base_t>([&] { win::win_log_file_t log(Utf8(path_)); });
    EXPECT_NE(std::string::npos, std::string(e.what()).find("reparse point")) << e.what();
    // The refusal comes before the file is created, so nothing is left behind.
    EXPECT_FALSE(test::FileExists(path_));
}

}  // namespace
