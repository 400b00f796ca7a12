#pragma once
// The exception family: an ordered list of message and trace parts instead of
// one string, so each catch block can add a line of context and throw the same
// object on. Copies travel between threads as shared clones and are thrown again
// there with Rethrow.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

class CBufReader;
class CBufWriter;

namespace exc {

struct message_part_t {
    std::string text;
    bool trace = false;
};

inline bool operator==(const message_part_t& a, const message_part_t& b)
{
    return a.text == b.text && a.trace == b.trace;
}

struct trace_event_t {
    std::int32_t kind = 0;
    std::string text;
};

inline bool operator==(const trace_event_t& a, const trace_event_t& b)
{
    return a.kind == b.kind && a.text == b.text;
}

struct trace_info_t {
    std::map<std::string, std::string> info;
    std::vector<trace_event_t> events;

    // Keys already present keep their value; events are appended in order.
    void Merge(const trace_info_t& other);
};

// Replaces the text of each part in TransformParts.
class part_transformer_t {
public:
    virtual ~part_transformer_t() = default;
    virtual std::string Transform(const std::string& text) = 0;
};

class exc_base_t : public std::exception {
public:
    exc_base_t();
    explicit exc_base_t(const std::string& message);
    exc_base_t(const exc_base_t&) = default;
    exc_base_t& operator=(const exc_base_t&) = default;

    // Every class of the family has exactly these virtual operations, in this
    // order; derived classes override some of them and add none.
    ~exc_base_t() override;
    const char* what() const noexcept override;
    virtual boost::shared_ptr<exc_base_t> Clone() const;
    [[noreturn]] virtual void Rethrow() const;
    virtual void Deserialize(CBufReader& reader);
    virtual void Serialize(CBufWriter& writer) const;
    virtual void TransformParts(boost::shared_ptr<part_transformer_t> transformer);

    void AddMessage(const std::string& text);
    void AddTrace(const std::string& text);
    // Trace part "Error code: 0x" and 8 lowercase hex digits.
    void AddErrorCode(std::uint32_t code);
    // Trace part "Stack:", then the module bases and return addresses of the
    // calling code. Swallows std::exception: on failure the parts added so far
    // stay. Not noexcept on purpose: a constructor ending in a noexcept call may
    // become a tail call, and its frame would vanish from the captured stack.
    void AddStackTrace();

    trace_info_t& GetInfo() { return traceInfo_; }
    const trace_info_t& GetInfo() const { return traceInfo_; }
    const std::vector<message_part_t>& GetParts() const { return parts_; }
    // The parts joined by "\n", trace parts without their "--tr:" mark.
    const std::string& GetPlainText() const { return plainText_; }
    // Win32 id of the thread that constructed the exception (or its original).
    std::uint32_t GetThreadId() const { return threadId_; }

protected:
    // Deserialize in two steps, so a derived class reads its own fields too
    // before anything changes: a buffer cut short leaves the object as it was.
    struct serialized_parts_t {
        std::vector<message_part_t> parts;
        trace_info_t traceInfo;
    };
    static serialized_parts_t ReadSerializedParts(CBufReader& reader);
    void ApplySerializedParts(serialized_parts_t&& read);

    void RebuildText();

private:
    void AddPart(const std::string& text, bool trace);

    std::vector<message_part_t> parts_;
    std::string whatText_;
    std::string plainText_;
    trace_info_t traceInfo_;
    std::uint32_t threadId_;
};

class runtime_exc_t : public exc_base_t {
public:
    // Selects the performance log's fixed failure text.
    struct perf_log_open_failure_t {};

    runtime_exc_t();
    explicit runtime_exc_t(const std::string& message);
    explicit runtime_exc_t(const char* message);
    runtime_exc_t(const char* format, const std::string& arg1);
    runtime_exc_t(const char* format, const std::string& arg1, const std::string& arg2);
    runtime_exc_t(const char* format, const std::string& arg1, const std::string& arg2, const std::string& arg3);
    runtime_exc_t(const char* format, const std::wstring& arg1);
    runtime_exc_t(perf_log_open_failure_t, const std::string& path);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
    void Deserialize(CBufReader& reader) override;
    void Serialize(CBufWriter& writer) const override;

    std::int32_t GetCode() const { return code_; }
    void SetCode(std::int32_t code) { code_ = code; }

private:
    std::int32_t code_ = 0;
};

// Thrown by the checked numeric casts when a value does not fit its target.
class CRuntimeExcWithStack : public exc_base_t {
public:
    CRuntimeExcWithStack(const char* fromType, const char* toType, std::uint64_t value);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
};

// A state that cannot happen. It is logged as an error the moment it is made,
// so the log shows it even when a caller swallows the exception.
class CZorvoInternalError : public exc_base_t {
public:
    explicit CZorvoInternalError(const std::string& message);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
};

// A file held open by another process; the text names the holders when the
// Restart Manager can tell them.
class file_locked_exc_t : public exc_base_t {
public:
    explicit file_locked_exc_t(const std::string& utf8Path);

    // Rethrow stays the base one: a rethrown copy is a plain exc_base_t.
    boost::shared_ptr<exc_base_t> Clone() const override;

    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
};

// "logical error.": the message where code reaches a state that cannot happen.
std::string LogicalErrorText();

}  // namespace exc
