#pragma once
// The log's file receiver: one file opened for the life of the process, every
// message appended at its end, and its whole contents moved into a gzip
// archive when the log rotates.
//
// Messages are handed over under the log's lock and written after it is
// released: the first caller that finds the file free writes everything
// queued so far with one write, while the others wait for theirs. Every
// message still reaches the system before its caller goes on, whole and in
// the order of the hand-over, and a failed write reaches every caller whose
// message it carried.

#include "framework/logging/receiver.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

namespace win {

class win_file_t;

class win_log_file_t : public logging::receiver::log_file_t, public logging::receiver::handover_receiver_t {
public:
    // Opens or creates the file, readable by others but writable by nobody
    // else. A file held by another process throws exc::file_locked_exc_t; a
    // path that is a reparse point and every other failure throw too.
    explicit win_log_file_t(const std::string& utf8Path);
    // Appends to an already open synchronous file.
    explicit win_log_file_t(const boost::shared_ptr<win_file_t>& file);
    ~win_log_file_t() override;

    // A message that cannot be written is lost silently, and so is one that
    // arrives from the thread that is writing (the file layer's own log lines).
    void Write(const std::string& message) override;
    void HandOver(const std::string& message, logging::receiver::handover_t& handover) override;
    void Await(logging::receiver::handover_t& handover, std::atomic<unsigned long>& writer) override;
    const std::string& GetPath() const override;
    const std::string& GetLineTerminator() const override { return terminator_; }
    // This and Rotate first wait until every message handed over is written.
    std::uint64_t GetSize() override;
    // Compresses the whole file into the archive and closes it; only when
    // both worked is the file emptied. On any failure the file keeps every
    // byte, later messages are appended after them, and the call throws.
    void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) override;

    static constexpr std::size_t kRotateChunkSize = 1024 * 1024;
    static constexpr std::size_t kKeptBatchCapacity = 256 * 1024;
    // About the length of one write, in pause instructions.
    static constexpr unsigned kAwaitSpins = 1000;
    // Writes in a row by one thread while messages keep coming.
    static constexpr unsigned kWriteRounds = 4;

private:
    class queue_hold_t;
    class file_hold_t;

    // With the queue's lock held and the file free: writes everything queued
    // and tells each caller in it how the write went.
    void WriteQueued(queue_hold_t& hold, std::atomic<unsigned long>* writer);
    // Writes batch_ and empties it; the failure, if any.
    std::exception_ptr WriteBatch(std::atomic<unsigned long>* writer) noexcept;
    void WriteBytes(const std::string& bytes);
    void SpinWhileWriting(const logging::receiver::handover_t& handover) const;
    void CompressInto(util::zip_writer_t& archive);
    void SeekToEnd() noexcept;

    const std::string terminator_ = "\r\n";
    boost::shared_ptr<win_file_t> file_;

    // Guards the queue and the file's owner; `written_` is signalled after
    // every write.
    SRWLOCK queueLock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE written_ = CONDITION_VARIABLE_INIT;
    std::string queued_;
    logging::receiver::handover_t* first_ = nullptr;
    logging::receiver::handover_t* last_ = nullptr;
    // The thread that has the file (writing, or measuring or rotating it); 0
    // while it is free. Changed under the queue's lock only.
    std::atomic<DWORD> owner_{0};
    // The bytes being written, used by the file's owner only; swapped with
    // the queue so that neither needs new memory in the steady state.
    std::string batch_;
};

}  // namespace win
