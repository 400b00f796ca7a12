#pragma once
// Adding context in catch blocks. An exception of the family gets the text as
// one more part and is thrown on as the same object and class; any other
// std::exception becomes an exc::runtime_exc_t that starts with its what().
// Call these only inside a catch block, with the caught exception.

#include "framework/exc/exc_base.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <string>

namespace exc {

enum class part_kind_t { message, trace };

// The core of every rethrow function: `text` as a part of the given kind, then
// `secondTrace` as a trace part when it is not empty; `info` is merged into the
// exception's trace info.
[[noreturn]] void RethrowWithContext(const std::exception& caught, part_kind_t kind, const std::string& text,
                                     const std::string& secondTrace = std::string(),
                                     const trace_info_t& info = trace_info_t());

[[noreturn]] void RethrowWithMessage(const std::string& text, const std::exception& caught);
// The formatting forms keep the thread's last Win32 error across formatting.
[[noreturn]] void RethrowWithMessage(const char* format, const std::string& arg1, const std::exception& caught);
[[noreturn]] void RethrowWithMessage(const char* format, const std::string& arg1, const std::string& arg2,
                                     const std::exception& caught);

[[noreturn]] void RethrowWithTrace(const std::string& text, const std::exception& caught);
[[noreturn]] void RethrowWithTrace(const char* format, const std::string& arg1, const std::exception& caught);
[[noreturn]] void RethrowWithTrace(const char* format, const std::string& arg1, const std::string& arg2,
                                   const std::exception& caught);
[[noreturn]] void RethrowWithTrace(const char* format, const std::string& arg1, const std::string& arg2,
                                   const std::string& arg3, const std::exception& caught);

// A copy to hand to another thread, where Rethrow throws it again: the
// exception's own Clone, or an exc::runtime_exc_t holding a foreign what().
boost::shared_ptr<exc_base_t> ToSharedException(const std::exception& caught);

}  // namespace exc
