#pragma once
// Performance events: numbered records with small typed payloads, filtered by
// a process-wide mask and handed to an installed performance logger. With an
// empty mask (the default) every test is false and nothing is built or written.
//
// Payload encoding: each argument is one type byte followed by its bytes,
// little-endian, no padding: 0 = 32-bit integer, 1 = 64-bit integer,
// 3 = text with its terminating NUL.

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace perf {

class CPerfLogger;

// Event numbers the file layer writes.
enum file_event_t : std::uint32_t {
    kSeekToEndBegin = 257,
    kSeekToEndEnd = 258,
    kReadBegin = 259,
    kReadEnd = 260,
    kWriteBegin = 261,
    kWriteEnd = 262,
    kFlushBegin = 263,
    kFlushEnd = 264,
    kSizeResetBegin = 265,
    kSizeResetEnd = 266,
    kFileSwitch270 = 270,
    kPathEvents = 513,
    kOpenBegin = 515,
    kOpenEnd = 516,
    kCloseBegin = 517,
    kCloseEnd = 518,
};

enum arg_type_t : std::uint8_t { kArgInt32 = 0, kArgInt64 = 1, kArgText = 3 };

class CPerfEventRegistry {
public:
    // The mask grows in blocks of this many 64-bit words (256 events).
    static constexpr std::size_t kBlockWords = 4;

    CPerfEventRegistry() = default;
    CPerfEventRegistry(const CPerfEventRegistry&) = delete;
    CPerfEventRegistry& operator=(const CPerfEventRegistry&) = delete;

    static CPerfEventRegistry& Instance();

    // One bounds check and one bit test; read without a lock.
    bool IsEnabled(std::uint32_t event) const noexcept
    {
        const std::size_t word = event / 64;
        return word < mask_.size() && (mask_[word] >> (event % 64) & 1) != 0;
    }

    // Installation. The mask and the logger are read without a lock, so a
    // program sets them at start-up, before any thread writes events.
    // The words are padded with zero words to a whole block.
    void SetMask(std::vector<std::uint64_t> words);
    // Grows the mask by whole blocks as far as the event needs.
    void EnableEvent(std::uint32_t event);
    const std::vector<std::uint64_t>& GetMask() const { return mask_; }
    void SetLogger(const boost::shared_ptr<CPerfLogger>& logger);
    boost::shared_ptr<CPerfLogger> GetLogger() const;

    // Hands the record to the installed logger; does nothing without one.
    void Write(std::uint32_t event, std::uint32_t size, const void* payload);

private:
    std::vector<std::uint64_t> mask_;
    boost::shared_ptr<CPerfLogger> logger_;
};

inline bool IsEventEnabled(std::uint32_t event) noexcept
{
    return CPerfEventRegistry::Instance().IsEnabled(event);
}

// One payload argument: its bytes and type byte.
class CPerfEventArgBase {
public:
    virtual ~CPerfEventArgBase() = default;

    std::uint32_t GetLength() const { return length_; }
    const void* GetData() const { return data_; }
    std::uint8_t GetType() const { return type_; }

protected:
    CPerfEventArgBase() = default;
    CPerfEventArgBase(const CPerfEventArgBase&) = default;
    CPerfEventArgBase& operator=(const CPerfEventArgBase&) = default;
    void Bind(std::uint32_t length, const void* data, std::uint8_t type);

private:
    std::uint32_t length_ = 0;
    const void* data_ = nullptr;
    std::uint8_t type_ = 0;
};

// An argument that owns its value; its bytes point into the held value, so a
// copy points into its own.
class CPerfEventArg : public CPerfEventArgBase {
public:
    explicit CPerfEventArg(std::int32_t value);
    explicit CPerfEventArg(const std::string& text);
    CPerfEventArg(const CPerfEventArg& other);
    CPerfEventArg& operator=(const CPerfEventArg& other);

private:
    void BindToValue();

    boost::variant<std::int32_t, std::string> value_;
};

// [0][a]: 5 bytes.
void WriteEvent(std::uint32_t event, std::int32_t a);
// [0][a][0][b]: 10 bytes.
void WriteEvent(std::uint32_t event, std::int32_t a, std::int32_t b);
// [0][a][1][b]: 14 bytes.
void WriteEvent(std::uint32_t event, std::int32_t a, std::uint64_t b);
void WriteEvent(std::uint32_t event, const CPerfEventArgBase& arg1, const CPerfEventArgBase& arg2);
// Does not test the event; callers do, before they build the arguments.
void WriteEventArgs(std::uint32_t event, const std::vector<const CPerfEventArgBase*>& args);

// What the file layer records for one file, from the mask at the time of the call.
struct file_trace_options_t {
    bool writes = false;     // 261
    bool seekToEnd = false;  // 257
    bool reads = false;      // 259
    bool sizeReset = false;  // 265
    bool reserved = false;   // always off
    bool flushes = false;    // 263
    bool switch270 = false;  // 270
    bool closes = false;     // 517
    // File operations between two logger flushes; 0 when neither reads nor
    // writes are traced.
    std::uint32_t countingInterval = 0;
};

file_trace_options_t GetFileTraceOptions();

}  // namespace perf
