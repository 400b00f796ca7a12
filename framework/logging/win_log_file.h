#pragma once
// The log's file receiver: one file opened for the life of the process, every
// message appended at its end, and its whole contents moved into a gzip
// archive when the log rotates.

#include "framework/logging/receiver.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace win {

class win_file_t;

class win_log_file_t : public logging::receiver::log_file_t {
public:
    // Opens or creates the file, readable by others but writable by nobody
    // else. A file held by another process throws exc::file_locked_exc_t; a
    // path that is a reparse point and every other failure throw too.
    explicit win_log_file_t(const std::string& utf8Path);
    // Appends to an already open synchronous file.
    explicit win_log_file_t(const boost::shared_ptr<win_file_t>& file);
    ~win_log_file_t() override;

    // A message that cannot be written is lost silently, and so is one that
    // arrives while a write is under way (the file layer's own log lines).
    void Write(const std::string& message) override;
    const std::string& GetPath() const override;
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override;
    // Compresses the whole file into the archive and closes it; only when
    // both worked is the file emptied. On any failure the file keeps every
    // byte, later messages are appended after them, and the call throws.
    void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) override;

    static constexpr std::size_t kRotateChunkSize = 1024 * 1024;

private:
    void CompressInto(util::zip_writer_t& archive);
    void SeekToEnd() noexcept;

    const std::string terminator_ = "\r\n";
    boost::shared_ptr<win_file_t> file_;
    bool writing_ = false;
};

}  // namespace win
