#include "framework/logging/files/win_log_file.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/logging/files/log_fs.h"
#include "framework/logging/files/zip_writer.h"
#include "framework/strings/conversion.h"
#include "framework/win/handle.h"
#include "framework/win/paths.h"
#include "framework/win/win_file.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <utility>
#include <vector>

namespace win {
namespace {

win_handle_t OpenLogFile(const std::string& utf8Path)
{
    const std::wstring wide = strings::Utf8ToWide(utf8Path);
    logging::RefuseReparsePoint(wide);
    const std::wstring longPath = fs::ToLongPath(wide);
    win_handle_t handle(::CreateFileW(longPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle)
        return handle;
    const DWORD code = ::GetLastError();
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        throw exc::file_locked_exc_t(utf8Path);
    throw exc::win_sys_exc_t("Failed to create or open file [%1].", utf8Path, code);
}

}  // namespace

win_log_file_t::win_log_file_t(const std::string& utf8Path)
    : win_log_file_t(boost::make_shared<win_file_t>(OpenLogFile(utf8Path), util::CUtfString(utf8Path), true, false))
{
}

win_log_file_t::win_log_file_t(const boost::shared_ptr<win_file_t>& file) : file_(file)
{
    // The log must not count its own writes as the program's workload.
    file_->SetWorkloadAccounting(false);
    file_->Seek(0, FILE_END);
}

win_log_file_t::~win_log_file_t() = default;

// The queue's lock, let go of for the length of a write.
class win_log_file_t::queue_hold_t {
public:
    explicit queue_hold_t(SRWLOCK& lock) : lock_(lock) { ::AcquireSRWLockExclusive(&lock_); }
    ~queue_hold_t() { ::ReleaseSRWLockExclusive(&lock_); }
    queue_hold_t(const queue_hold_t&) = delete;
    queue_hold_t& operator=(const queue_hold_t&) = delete;

    void Wait(CONDITION_VARIABLE& condition) { ::SleepConditionVariableSRW(&condition, &lock_, INFINITE, 0); }
    void Unlock() { ::ReleaseSRWLockExclusive(&lock_); }
    void Lock() { ::AcquireSRWLockExclusive(&lock_); }

private:
    SRWLOCK& lock_;
};

// The file for the calling thread alone, once everything queued before is
// written: measuring or rotating it must see every message handed over, and
// no write may move its position meanwhile. A thread that has the file
// already (its write logged, and the log checked the size) keeps it.
class win_log_file_t::file_hold_t {
public:
    explicit file_hold_t(win_log_file_t& file) : file_(file)
    {
        queue_hold_t hold(file_.queueLock_);
        const DWORD self = ::GetCurrentThreadId();
        nested_ = file_.owner_.load(std::memory_order_relaxed) == self;
        if (nested_)
            return;
        for (;;) {
            if (file_.owner_.load(std::memory_order_relaxed) != 0)
                hold.Wait(file_.written_);
            else if (file_.first_)
                file_.WriteQueued(hold, nullptr);
            else
                break;
        }
        file_.owner_.store(self, std::memory_order_relaxed);
    }

    ~file_hold_t()
    {
        if (nested_)
            return;
        queue_hold_t hold(file_.queueLock_);
        file_.owner_.store(0, std::memory_order_relaxed);
        ::WakeAllConditionVariable(&file_.written_);
    }

    file_hold_t(const file_hold_t&) = delete;
    file_hold_t& operator=(const file_hold_t&) = delete;

private:
    win_log_file_t& file_;
    bool nested_ = false;
};

void win_log_file_t::Write(const std::string& message)
{
    try {
        logging::receiver::handover_t handover;
        HandOver(message, handover);
        std::atomic<unsigned long> writer{0};
        Await(handover, writer);
    } catch (const std::exception&) {
    }
}

void win_log_file_t::HandOver(const std::string& message, logging::receiver::handover_t& handover)
{
    queue_hold_t hold(queueLock_);
    // The file layer logs each retried write; written here again, a file that
    // keeps failing would recurse without end. Those messages are dropped.
    if (owner_.load(std::memory_order_relaxed) == ::GetCurrentThreadId()) {
        handover.done.store(true, std::memory_order_relaxed);
        return;
    }
    queued_ += message;
    handover.next = nullptr;
    handover.done.store(false, std::memory_order_relaxed);
    (last_ ? last_->next : first_) = &handover;
    last_ = &handover;
}

void win_log_file_t::Await(logging::receiver::handover_t& handover, std::atomic<unsigned long>& writer)
{
    SpinWhileWriting(handover);
    if (!handover.done.load(std::memory_order_acquire)) {
        queue_hold_t hold(queueLock_);
        while (!handover.done.load(std::memory_order_relaxed)) {
            if (owner_.load(std::memory_order_relaxed) == 0)
                WriteQueued(hold, &writer);
            else
                hold.Wait(written_);
        }
    }
    if (handover.failure)
        std::rethrow_exception(handover.failure);
}

void win_log_file_t::SpinWhileWriting(const logging::receiver::handover_t& handover) const
{
    // A write lasts microseconds: a caller whose message it carries, or whose
    // turn comes right after it, mostly sees it end sooner than a sleep and a
    // wake-up would take. Now and then the processor goes to another thread:
    // on a busy machine that may be the writer, waiting for a processor.
    for (unsigned spin = 0; spin < kAwaitSpins; ++spin) {
        if (handover.done.load(std::memory_order_acquire) || owner_.load(std::memory_order_relaxed) == 0)
            return;
        if (spin % 64 == 63)
            ::SwitchToThread();
        else
            ::YieldProcessor();
    }
}

void win_log_file_t::WriteQueued(queue_hold_t& hold, std::atomic<unsigned long>* writer)
{
    const DWORD self = ::GetCurrentThreadId();
    owner_.store(self, std::memory_order_relaxed);
    // What was queued during a write is written next by the same thread, a
    // few rounds at most: it runs already, while handing the file to a
    // waiter could mean waking it up first.
    for (unsigned round = 0; round < kWriteRounds && first_; ++round) {
        logging::receiver::handover_t* const carried = std::exchange(first_, nullptr);
        last_ = nullptr;
        batch_.swap(queued_);
        hold.Unlock();
        const std::exception_ptr failure = WriteBatch(writer);
        hold.Lock();
        for (logging::receiver::handover_t* handover = carried; handover;) {
            // The record belongs to its caller, who may leave once it is done.
            logging::receiver::handover_t* const next = handover->next;
            handover->failure = failure;
            handover->done.store(true, std::memory_order_release);
            handover = next;
        }
        ::WakeAllConditionVariable(&written_);
    }
    owner_.store(0, std::memory_order_relaxed);
    ::WakeAllConditionVariable(&written_);
}

std::exception_ptr win_log_file_t::WriteBatch(std::atomic<unsigned long>* writer) noexcept
{
    if (writer)
        writer->store(::GetCurrentThreadId(), std::memory_order_relaxed);
    std::exception_ptr failure;
    try {
        WriteBytes(batch_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (writer)
        writer->store(0, std::memory_order_relaxed);
    // A burst of long messages must not keep its memory for good.
    if (batch_.capacity() > kKeptBatchCapacity)
        std::string().swap(batch_);
    batch_.clear();
    return failure;
}

void win_log_file_t::WriteBytes(const std::string& bytes)
{
    if (bytes.empty())
        return;
    file_->Write(bytes.size(), bytes.data());
    if (flushAfterWrite_)
        file_->Flush();
}

const std::string& win_log_file_t::GetPath() const
{
    return file_->GetPath();
}

std::uint64_t win_log_file_t::GetSize()
{
    const file_hold_t hold(*this);
    return static_cast<std::uint64_t>(file_->GetSize());
}

void win_log_file_t::Rotate(const boost::shared_ptr<util::zip_writer_t>& archive)
{
    const file_hold_t hold(*this);
    try {
        try {
            CompressInto(*archive);
            file_->ResetSize(0);
        } catch (...) {
            SeekToEnd();
            throw;
        }
        file_->Seek(0, FILE_BEGIN);
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Cannot compress log file. Log: [%1].", GetPath(), e);
    }
}

void win_log_file_t::SeekToEnd() noexcept
{
    // The next message must land after the kept bytes, not over them.
    try {
        file_->Seek(0, FILE_END);
    } catch (...) {
    }
}

void win_log_file_t::CompressInto(util::zip_writer_t& archive)
{
    file_->Seek(0, FILE_BEGIN);
    std::vector<char> buffer(kRotateChunkSize, '\0');
    // A failed read throws, so a read error can never pass for the end.
    for (;;) {
        const std::uint64_t read = file_->Read(buffer.data(), buffer.size());
        if (read == 0)
            break;
        archive.Write(buffer.data(), static_cast<std::size_t>(read));
    }
    archive.Close();
}

}  // namespace win
