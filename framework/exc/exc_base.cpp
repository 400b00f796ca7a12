#include "framework/exc/exc_base.h"

#include "framework/exc/buffer.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/hex_text.h"
#include "framework/win/restart_manager.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <utility>

namespace exc {
namespace {

const char kTraceMark[] = "--tr:";

bool IsKnownEventKind(std::int32_t kind)
{
    return kind >= 1 && kind <= 7;
}

void WriteTraceInfo(CBufWriter& writer, const trace_info_t& traceInfo)
{
    writer.WriteInt32(static_cast<std::int32_t>(traceInfo.info.size()));
    for (const auto& entry : traceInfo.info) {
        writer.WriteString(entry.first);
        writer.WriteString(entry.second);
    }
    writer.WriteInt32(static_cast<std::int32_t>(traceInfo.events.size()));
    for (const auto& event : traceInfo.events) {
        writer.WriteInt32(event.kind);
        writer.WriteString(event.text);
    }
}

trace_info_t ReadTraceInfo(CBufReader& reader)
{
    trace_info_t traceInfo;
    const std::int32_t infoCount = reader.ReadInt32();
    for (std::int32_t i = 0; i < infoCount; ++i) {
        std::string key = reader.ReadString();
        std::string value = reader.ReadString();
        traceInfo.info.emplace(std::move(key), std::move(value));  // the first value of a key wins
    }
    const std::int32_t eventCount = reader.ReadInt32();
    for (std::int32_t i = 0; i < eventCount; ++i) {
        trace_event_t event;
        event.kind = reader.ReadInt32();
        event.text = reader.ReadString();
        if (IsKnownEventKind(event.kind))
            traceInfo.events.push_back(std::move(event));
        else
            logging::DefaultSection().Warning(
                strings::Format("Unexpected trace event: [%1]. Info: %2.", event.kind, event.text));
    }
    return traceInfo;
}

}  // namespace

void trace_info_t::Merge(const trace_info_t& other)
{
    info.insert(other.info.begin(), other.info.end());
    events.insert(events.end(), other.events.begin(), other.events.end());
}

exc_base_t::exc_base_t() : threadId_(::GetCurrentThreadId()) {}

exc_base_t::exc_base_t(const std::string& message) : exc_base_t()
{
    AddMessage(message);
}

exc_base_t::~exc_base_t() = default;

const char* exc_base_t::what() const noexcept
{
    return whatText_.c_str();
}

boost::shared_ptr<exc_base_t> exc_base_t::Clone() const
{
    return boost::make_shared<exc_base_t>(*this);
}

void exc_base_t::Rethrow() const
{
    throw exc_base_t(*this);
}

void exc_base_t::Serialize(CBufWriter& writer) const
{
    writer.WriteInt32(static_cast<std::int32_t>(parts_.size()));
    for (const auto& part : parts_) {
        writer.WriteString(part.text);
        writer.WriteBool(part.trace);
    }
    WriteTraceInfo(writer, traceInfo_);
}

void exc_base_t::Deserialize(CBufReader& reader)
{
    ApplySerializedParts(ReadSerializedParts(reader));
}

// Reads everything first: a short buffer throws before the object changes.
exc_base_t::serialized_parts_t exc_base_t::ReadSerializedParts(CBufReader& reader)
{
    serialized_parts_t read;
    const std::int32_t partCount = reader.ReadInt32();
    for (std::int32_t i = 0; i < partCount; ++i) {
        message_part_t part;
        part.text = reader.ReadString();
        part.trace = reader.ReadBool();
        read.parts.push_back(std::move(part));
    }
    read.traceInfo = ReadTraceInfo(reader);
    return read;
}

void exc_base_t::ApplySerializedParts(serialized_parts_t&& read)
{
    parts_.swap(read.parts);
    traceInfo_ = std::move(read.traceInfo);
    RebuildText();
}

// The transformer sees each text in order; the parts change only when all of
// them were transformed, so what() never disagrees with the parts.
void exc_base_t::TransformParts(boost::shared_ptr<part_transformer_t> transformer)
{
    const boost::shared_ptr<part_transformer_t> holder = std::move(transformer);
    std::vector<message_part_t> parts = parts_;
    for (auto& part : parts)
        part.text = holder->Transform(part.text);
    parts_.swap(parts);
    RebuildText();
}

void exc_base_t::AddMessage(const std::string& text)
{
    AddPart(text, false);
}

void exc_base_t::AddTrace(const std::string& text)
{
    AddPart(text, true);
}

void exc_base_t::AddErrorCode(std::uint32_t code)
{
    AddTrace("Error code: " + strings::ToHexString(static_cast<unsigned long>(code)));
}

void exc_base_t::AddPart(const std::string& text, bool trace)
{
    parts_.push_back(message_part_t{text, trace});
    RebuildText();
}

void exc_base_t::RebuildText()
{
    std::string whatText;
    std::string plainText;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (i != 0) {
            whatText += '\n';
            plainText += '\n';
        }
        if (parts_[i].trace)
            whatText += kTraceMark;
        whatText += parts_[i].text;
        plainText += parts_[i].text;
    }
    whatText_.swap(whatText);
    plainText_.swap(plainText);
}

runtime_exc_t::runtime_exc_t() = default;

runtime_exc_t::runtime_exc_t(const std::string& message) : exc_base_t(message) {}

runtime_exc_t::runtime_exc_t(const char* message) : exc_base_t(std::string(message ? message : "")) {}

runtime_exc_t::runtime_exc_t(const char* format, const std::string& arg1)
    : exc_base_t(strings::FormatPreservingLastError(format, arg1))
{
}

runtime_exc_t::runtime_exc_t(const char* format, const std::string& arg1, const std::string& arg2)
    : exc_base_t(strings::FormatPreservingLastError(format, arg1, arg2))
{
}

runtime_exc_t::runtime_exc_t(const char* format, const std::string& arg1, const std::string& arg2,
                             const std::string& arg3)
    : exc_base_t(strings::FormatPreservingLastError(format, arg1, arg2, arg3))
{
}

runtime_exc_t::runtime_exc_t(const char* format, const std::wstring& arg1)
    : exc_base_t(strings::FormatPreservingLastError(format, arg1))
{
}

runtime_exc_t::runtime_exc_t(perf_log_open_failure_t, const std::string& path)
    : runtime_exc_t("Failed to open performance log file. Unknown exception. Path: [%1]", path)
{
}

boost::shared_ptr<exc_base_t> runtime_exc_t::Clone() const
{
    return boost::make_shared<runtime_exc_t>(*this);
}

void runtime_exc_t::Rethrow() const
{
    throw runtime_exc_t(*this);
}

void runtime_exc_t::Deserialize(CBufReader& reader)
{
    serialized_parts_t read = ReadSerializedParts(reader);
    const std::int32_t code = reader.ReadInt32();
    ApplySerializedParts(std::move(read));
    code_ = code;
}

void runtime_exc_t::Serialize(CBufWriter& writer) const
{
    exc_base_t::Serialize(writer);
    writer.WriteInt32(code_);
}

CRuntimeExcWithStack::CRuntimeExcWithStack(const char* fromType, const char* toType, std::uint64_t value)
    : exc_base_t(strings::FormatPreservingLastError("Unable to cast value from [%1] to [%2]. Value: [%3]",
                                                    std::string(fromType ? fromType : ""),
                                                    std::string(toType ? toType : ""),
                                                    static_cast<unsigned long long>(value)))
{
    AddStackTrace();
}

boost::shared_ptr<exc_base_t> CRuntimeExcWithStack::Clone() const
{
    return boost::make_shared<CRuntimeExcWithStack>(*this);
}

void CRuntimeExcWithStack::Rethrow() const
{
    throw CRuntimeExcWithStack(*this);
}

CZorvoInternalError::CZorvoInternalError(const std::string& message) : exc_base_t(message)
{
    AddTrace("[ZorvoInternalError]");
    AddStackTrace();
    logging::DefaultSection().Error(*this);
}

boost::shared_ptr<exc_base_t> CZorvoInternalError::Clone() const
{
    return boost::make_shared<CZorvoInternalError>(*this);
}

void CZorvoInternalError::Rethrow() const
{
    throw CZorvoInternalError(*this);
}

file_locked_exc_t::file_locked_exc_t(const std::string& utf8Path) : path_(utf8Path)
{
    std::string text = strings::FormatPositional("File [%1] is locked.", path_);
    const std::string lockers = win::DescribeFileLockers(path_);
    if (!lockers.empty())
        text += "\n" + lockers;
    AddMessage(text);
}

boost::shared_ptr<exc_base_t> file_locked_exc_t::Clone() const
{
    return boost::make_shared<file_locked_exc_t>(*this);
}

std::string LogicalErrorText()
{
    return "logical error.";
}

}  // namespace exc
