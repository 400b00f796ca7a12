#pragma once
// The failure of a Win32 call: the system's English text for the code, the
// caller's message and the code as a trace part. The caller reads
// GetLastError() right after the failing call and passes it in; the exception
// never reads it itself.

#include "framework/exc/exc_base.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace exc {

class win_sys_exc_t : public exc_base_t {
public:
    // No parts and code 0: the object that Deserialize fills.
    win_sys_exc_t();
    // The code's text and the error-code trace part, no message of the caller.
    explicit win_sys_exc_t(std::uint32_t code);
    win_sys_exc_t(const std::string& message, std::uint32_t code);
    // The message is formatted first ("%1", "{}"); the thread's last Win32
    // error is the same afterwards, so a caller may still read it.
    win_sys_exc_t(const char* format, const std::string& arg1, std::uint32_t code);
    win_sys_exc_t(const char* format, const std::string& arg1, const std::string& arg2, std::uint32_t code);
    win_sys_exc_t(const char* format, const std::string& arg1, const std::string& arg2, const std::string& arg3,
                  std::uint32_t code);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
    // Starts from a fresh object, so the thread id becomes the reader's.
    void Deserialize(CBufReader& reader) override;
    void Serialize(CBufWriter& writer) const override;

    std::uint32_t GetCode() const { return code_; }

    // Appends the code's text, the message and the error-code trace part to any
    // exception of the family.
    static void AddErrorParts(exc_base_t& target, const std::string& message, std::uint32_t code);

private:
    std::uint32_t code_ = 0;
};

// The English text of a code as UTF-8, with the system's final line break:
// the built-in table, the system message table in US English, the message
// table of an already loaded wininet.dll for Internet codes, else Boost's text.
// Never fails for an unknown code, and leaves the thread's last error alone.
std::string GetSystemErrorText(std::uint32_t code);

// GetSystemErrorText without one final "\r\n".
std::string GetWin32ErrorText(std::uint32_t code);

// How the line breaks of a message text come back.
enum class message_lines_t {
    kAsStored,  // with the system's line breaks, the final "\r\n" included
    kMaxWidth,  // as FORMAT_MESSAGE_MAX_WIDTH_MASK gives them: stored breaks become spaces
};

// The system's message text for a code in the user's default language, from
// the module's message table when a module is given, else (and then) from the
// system's; no inserts are filled. Empty when neither has a text.
std::wstring SystemMessageText(std::uint32_t code, HMODULE module = nullptr,
                               message_lines_t lines = message_lines_t::kAsStored);

// Fixed texts for the codes whose system texts carry inserts ("%1"), which
// would otherwise reach exception texts unfilled. False for all other codes,
// `text` then unchanged.
bool GetBuiltInErrorText(std::uint32_t code, std::string& text);

namespace detail {

// The text without one final "\r\n"; any other ending stays.
std::string WithoutFinalLineBreak(std::string text);

}  // namespace detail

}  // namespace exc
