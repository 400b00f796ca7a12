#pragma once
// The buffered writer of the performance log. Records are collected in memory
// and appended to the log file in one write per flush:
//   offset 0: QueryPerformanceCounter (signed 64-bit)
//          8: event number, 12: payload size, 16: writing thread id (32-bit each)
//         20: the payload
// The file has no header and no padding between records.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace win {
class win_file_t;
}

namespace perf {

class CPerfLogger {
public:
    static constexpr std::uint32_t kRecordHeaderSize = 20;

    // The path is built at once from the parts: folder (with its final
    // separator) and base name, then "_<number>" when the number is not 0,
    // then "." and the extension when there is one.
    CPerfLogger(const std::string& folder, const std::string& baseName, const std::string& extension,
                std::uint32_t number, std::size_t capacity);
    CPerfLogger(const CPerfLogger&) = delete;
    CPerfLogger& operator=(const CPerfLogger&) = delete;

    // Buffers one record; flushes first when it would not fit. A record larger
    // than the whole buffer is dropped. Does nothing once disabled.
    void Write(std::uint32_t event, std::uint32_t size, const void* payload);

    // Appends the buffered records to the file and empties the buffer, also
    // when writing fails: records are written or lost, never kept. Never
    // throws. An empty path disables the logger for good, and so does a full
    // disk.
    void Flush();

    // Rebuilds the path from its parts and logs it.
    void BuildPath();

    // Opens the file with statistics off, in up to 5 attempts: while another
    // process holds it, the logger moves on to the next numbered file and
    // keeps writing there. The last failure passes to the caller.
    boost::shared_ptr<win::win_file_t> OpenFile();

    std::string GetPath() const;
    std::uint32_t GetNumber() const;
    bool IsDisabled() const;
    // The buffered records, oldest first.
    std::vector<std::uint8_t> GetBuffered() const;

private:
    static constexpr std::uint32_t kOpenAttempts = 5;

    void CreateFolder();
    // Opens the file, seeks to its end and appends the buffer in one write.
    void AppendBufferToFile();
    void AppendBufferReportingFailures();

    mutable std::recursive_mutex lock_;
    std::size_t used_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::string path_;
    std::string folder_;
    std::string baseName_;
    std::string extension_;
    std::uint32_t number_;
    bool disabled_ = false;
};

}  // namespace perf
