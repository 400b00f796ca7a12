/*
 * Builds performance event payloads and hands them to the logger installed in the registry. Each
 * writer first tests the event's bit in the registry mask. It then encodes its arguments, each a
 * type byte followed by the value, either into a fixed stack buffer or, for CPerfEventArgBase
 * arguments, into a vector sized up front. The registry keeps the mask in whole blocks of words
 * and swaps the logger through atomic shared_ptr operations.
 */
#include "framework/system/perf_events.h"

#include "framework/system/perf_logger.h"
#include "framework/system/settings.h"

#include <cstring>

namespace perf {
namespace {

// Appends one argument: its type byte, then its bytes as stored (x64 is little-endian).
template <typename T>
std::uint8_t* PutArg(std::uint8_t* out, arg_type_t type, T value)
{
    *out++ = type;
    // memcpy avoids an unaligned store: after the type byte the value starts at an odd offset.
    std::memcpy(out, &value, sizeof(value));
    return out + sizeof(value);
}

}  // namespace

CPerfEventRegistry& CPerfEventRegistry::Instance()
{
    // A function-local static, built on first use; C++11 makes that first construction
    // thread-safe.
    static CPerfEventRegistry registry;
    return registry;
}

void CPerfEventRegistry::SetMask(std::vector<std::uint64_t> words)
{
    // Rounds up to whole blocks: 5 words give (5 + 3) / 4 = 2 blocks, so 8 words. An empty vector
    // stays empty and turns every event off.
    const std::size_t blocks = (words.size() + kBlockWords - 1) / kBlockWords;
    words.resize(blocks * kBlockWords, 0);
    mask_ = std::move(words);
}

void CPerfEventRegistry::EnableEvent(std::uint32_t event)
{
    // Example: event 300 is bit 44 of word 4; with a 4-word mask the mask grows to (4 / 4 + 1) * 4
    // = 8 words.
    const std::size_t word = event / 64;
    if (word >= mask_.size())
        mask_.resize((word / kBlockWords + 1) * kBlockWords, 0);
    mask_[word] |= std::uint64_t(1) << (event % 64);
}

void CPerfEventRegistry::SetLogger(const boost::shared_ptr<CPerfLogger>& logger)
{
    boost::atomic_store(&logger_, logger);
}

boost::shared_ptr<CPerfLogger> CPerfEventRegistry::GetLogger() const
{
    return boost::atomic_load(&logger_);
}

void CPerfEventRegistry::Write(std::uint32_t event, std::uint32_t size, const void* payload)
{
    // Our own reference: the logger may be replaced while this record is written.
    if (const boost::shared_ptr<CPerfLogger> logger = GetLogger())
        logger->Write(event, size, payload);
}

void CPerfEventArgBase::Bind(std::uint32_t length, const void* data, std::uint8_t type)
{
    length_ = length;
    data_ = data;
    type_ = type;
}

CPerfEventArg::CPerfEventArg(std::int32_t value) : value_(value)
{
    BindToValue();
}

CPerfEventArg::CPerfEventArg(const std::string& text) : value_(text)
{
    BindToValue();
}

// A copied base would still point into the other object's value, so the bytes are rebound to this
// object's own copy.
CPerfEventArg::CPerfEventArg(const CPerfEventArg& other) : CPerfEventArgBase(other), value_(other.value_)
{
    BindToValue();
}

CPerfEventArg& CPerfEventArg::operator=(const CPerfEventArg& other)
{
    // The base part is not assigned here; BindToValue sets all three of its fields from the new
    // value.
    value_ = other.value_;
    BindToValue();
    return *this;
}

// The text length counts the NUL. The bound pointer stays valid only until value_ changes, which
// is why both copy operations rebind.
void CPerfEventArg::BindToValue()
{
    if (const std::int32_t* number = boost::get<std::int32_t>(&value_)) {
        Bind(sizeof(*number), number, kArgInt32);
        return;
    }
    const std::string& text = boost::get<std::string>(value_);
    Bind(static_cast<std::uint32_t>(text.size() + 1), text.c_str(), kArgText);
}

void WriteEvent(std::uint32_t event, std::int32_t a)
{
    if (!IsEventEnabled(event))
        return;
    std::uint8_t payload[5];
    PutArg(payload, kArgInt32, a);
    CPerfEventRegistry::Instance().Write(event, sizeof(payload), payload);
}

void WriteEvent(std::uint32_t event, std::int32_t a, std::int32_t b)
{
    if (!IsEventEnabled(event))
        return;
    std::uint8_t payload[10];
    PutArg(PutArg(payload, kArgInt32, a), kArgInt32, b);
    CPerfEventRegistry::Instance().Write(event, sizeof(payload), payload);
}

void WriteEvent(std::uint32_t event, std::int32_t a, std::uint64_t b)
{
    if (!IsEventEnabled(event))
        return;
    std::uint8_t payload[14];
    PutArg(PutArg(payload, kArgInt32, a), kArgInt64, b);
    CPerfEventRegistry::Instance().Write(event, sizeof(payload), payload);
}

void WriteEvent(std::uint32_t event, const CPerfEventArgBase& arg1, const CPerfEventArgBase& arg2)
{
    if (IsEventEnabled(event))
        WriteEventArgs(event, {&arg1, &arg2});
}

// Two passes: the first sums one type byte plus the length of each argument, so the vector is
// allocated once. Example: an int32 and the text "ab" give (1 + 4) + (1 + 3) = 9 bytes.
void WriteEventArgs(std::uint32_t event, const std::vector<const CPerfEventArgBase*>& args)
{
    std::size_t size = 0;
    for (const CPerfEventArgBase* arg : args)
        size += 1 + arg->GetLength();
    std::vector<std::uint8_t> payload;
    payload.reserve(size);
    for (const CPerfEventArgBase* arg : args) {
        payload.push_back(arg->GetType());
        const auto* bytes = static_cast<const std::uint8_t*>(arg->GetData());
        payload.insert(payload.end(), bytes, bytes + arg->GetLength());
    }
    CPerfEventRegistry::Instance().Write(event, static_cast<std::uint32_t>(payload.size()), payload.data());
}

// Reads the mask afresh on each call, so a file opened after the mask changes can trace
// differently. The reserved flag is never set. The interval is taken from the settings only when
// reads or writes are traced.
file_trace_options_t GetFileTraceOptions()
{
    file_trace_options_t options;
    options.writes = IsEventEnabled(kWriteBegin);
    options.seekToEnd = IsEventEnabled(kSeekToEndBegin);
    options.reads = IsEventEnabled(kReadBegin);
    options.sizeReset = IsEventEnabled(kSizeResetBegin);
    options.flushes = IsEventEnabled(kFlushBegin);
    options.switch270 = IsEventEnabled(kFileSwitch270);
    options.closes = IsEventEnabled(kCloseBegin);
    if (options.writes || options.reads)
        options.countingInterval = CCommonLibSettings::Instance().fileStatisticsInterval;
    return options;
}

}  // namespace perf
