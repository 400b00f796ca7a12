#include "framework/exc/rethrow.h"

#include "framework/format/format.h"
#include "framework/strings/conversion.h"

#include <boost/make_shared.hpp>
#include <boost/system/system_error.hpp>

namespace exc {
namespace {

// True when `e` is the very object the enclosing catch block is handling, so
// that "throw;" passes it on with its own class and identity.
bool IsBeingHandled(const std::exception& e)
{
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return false;
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& handled) {
        return &handled == &e;
    } catch (...) {
    }
    return false;
}

void AddContext(exc_base_t& target, part_kind_t kind, const std::string& text, const std::string& secondTrace,
                const trace_info_t& info)
{
    if (kind == part_kind_t::trace)
        target.AddTrace(text);
    else
        target.AddMessage(text);
    if (!secondTrace.empty())
        target.AddTrace(secondTrace);
    target.GetInfo().Merge(info);
}

// Boost's system texts come in the ANSI code page, and its error value is the
// code that callers look for.
runtime_exc_t FromForeign(const std::exception& caught)
{
    const char* what = caught.what();
    const std::string text = what ? what : "";
    const auto* systemError = dynamic_cast<const boost::system::system_error*>(&caught);
    if (!systemError)
        return runtime_exc_t(text);
    runtime_exc_t converted(strings::AnsiToUtf8NoThrow(text));
    converted.SetCode(systemError->code().value());
    return converted;
}

}  // namespace

void RethrowWithContext(const std::exception& caught, part_kind_t kind, const std::string& text,
                        const std::string& secondTrace, const trace_info_t& info)
{
    if (const auto* family = dynamic_cast<const exc_base_t*>(&caught)) {
        if (IsBeingHandled(caught)) {
            // A thrown object is never const itself; handlers only see it through a const reference.
            AddContext(const_cast<exc_base_t&>(*family), kind, text, secondTrace, info);
            throw;
        }
        const boost::shared_ptr<exc_base_t> copy = family->Clone();
        AddContext(*copy, kind, text, secondTrace, info);
        copy->Rethrow();
    }
    runtime_exc_t converted = FromForeign(caught);
    AddContext(converted, kind, text, secondTrace, info);
    throw converted;
}

void RethrowWithMessage(const std::string& text, const std::exception& caught)
{
    RethrowWithContext(caught, part_kind_t::message, text);
}

void RethrowWithMessage(const char* format, const std::string& arg1, const std::exception& caught)
{
    RethrowWithMessage(strings::FormatPreservingLastError(format, arg1), caught);
}

void RethrowWithMessage(const char* format, const std::string& arg1, const std::string& arg2,
                        const std::exception& caught)
{
    RethrowWithMessage(strings::FormatPreservingLastError(format, arg1, arg2), caught);
}

void RethrowWithTrace(const std::string& text, const std::exception& caught)
{
    RethrowWithContext(caught, part_kind_t::trace, text);
}

void RethrowWithTrace(const char* format, const std::string& arg1, const std::exception& caught)
{
    RethrowWithTrace(strings::FormatPreservingLastError(format, arg1), caught);
}

void RethrowWithTrace(const char* format, const std::string& arg1, const std::string& arg2,
                      const std::exception& caught)
{
    RethrowWithTrace(strings::FormatPreservingLastError(format, arg1, arg2), caught);
}

void RethrowWithTrace(const char* format, const std::string& arg1, const std::string& arg2, const std::string& arg3,
                      const std::exception& caught)
{
    RethrowWithTrace(strings::FormatPreservingLastError(format, arg1, arg2, arg3), caught);
}

boost::shared_ptr<exc_base_t> ToSharedException(const std::exception& caught)
{
    if (const auto* family = dynamic_cast<const exc_base_t*>(&caught))
        return family->Clone();
    const char* what = caught.what();
    return boost::make_shared<runtime_exc_t>(std::string(what ? what : ""));
}

}  // namespace exc
