#pragma once
// Message formatting: numbered "%1" and sequential "{}" placeholders over
// arguments that are turned into text first. Formatting never throws: unused
// arguments and internal failures are reported inside the resulting text.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace strings {

// The engine: fills "%N" and "{}" placeholders with already converted arguments
// and lists the arguments that nothing used.
std::string FormatArgs(std::string_view format, const std::vector<std::string>& args);
// The same over `count` argument texts that the caller keeps alive.
std::string FormatArgs(std::string_view format, const std::string_view* args, std::size_t count);

// "<format>. Message format error: [<what>]", or empty text if even that fails.
std::string MakeFormatErrorText(std::string_view format, const std::exception& error) noexcept;

// Argument converters, one per supported type. A converter that fails yields
// "[Cannot format argument. Exception: <what>]" as the argument's text.
template <typename T>
std::string FormatArg(const T& value);

template <>
std::string FormatArg<std::string>(const std::string& value);
template <>
std::string FormatArg<std::string_view>(const std::string_view& value);
template <>
std::string FormatArg<const char*>(const char* const& value);
template <>
std::string FormatArg<char*>(char* const& value);
template <>
std::string FormatArg<std::wstring>(const std::wstring& value);
template <>
std::string FormatArg<bool>(const bool& value);
template <>
std::string FormatArg<int>(const int& value);
template <>
std::string FormatArg<long>(const long& value);
template <>
std::string FormatArg<long long>(const long long& value);
template <>
std::string FormatArg<unsigned char>(const unsigned char& value);
template <>
std::string FormatArg<unsigned int>(const unsigned int& value);
template <>
std::string FormatArg<unsigned long>(const unsigned long& value);
template <>
std::string FormatArg<unsigned long long>(const unsigned long long& value);

// Fixed character arrays (adapter names, IPv4 texts): up to the first zero byte.
std::string FormatCharArray(const char* data, std::size_t size);

template <std::size_t N>
std::string FormatArg(const char (&value)[N])
{
    return FormatCharArray(value, N);
}

namespace detail {

// An argument's text: text arguments are read where they are, the others are
// converted into `storage`, one slot of a small array on the caller's stack.
template <typename T>
std::string_view ArgText(const T& value, std::string& storage)
{
    storage = FormatArg(value);
    return storage;
}

inline std::string_view ArgText(const std::string& value, std::string&)
{
    return value;
}
inline std::string_view ArgText(const std::string_view& value, std::string&)
{
    return value;
}

template <std::size_t... I, typename... Args>
std::string FormatTypedAt(std::string_view format, std::index_sequence<I...>, const Args&... args)
{
    std::string storage[sizeof...(Args)];
    const std::string_view texts[] = {ArgText(args, storage[I])...};
    return FormatArgs(format, texts, sizeof...(Args));
}

inline std::string FormatTypedAt(std::string_view format, std::index_sequence<>)
{
    return std::string(format);
}

template <typename... Args>
std::string FormatTyped(std::string_view format, const Args&... args) noexcept
{
    try {
        return FormatTypedAt(format, std::index_sequence_for<Args...>(), args...);
    } catch (const std::exception& e) {
        return MakeFormatErrorText(format, e);
    }
}

// Keeps the thread's last Win32 error across a format call.
class LastErrorKeeper {
public:
    LastErrorKeeper() noexcept;
    ~LastErrorKeeper();
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

private:
    unsigned long saved_;
};

}  // namespace detail

template <typename... Args>
std::string Format(const char* format, const Args&... args) noexcept
{
    return detail::FormatTyped(format ? std::string_view(format) : std::string_view(), args...);
}

template <typename... Args>
std::string Format(const std::string& format, const Args&... args) noexcept
{
    return detail::FormatTyped(format, args...);
}

// As Format, but the thread's last Win32 error is the same afterwards, so a
// message can be built between a failed call and the GetLastError() that reads it.
template <typename Fmt, typename... Args>
std::string FormatPreservingLastError(const Fmt& format, const Args&... args) noexcept
{
    detail::LastErrorKeeper keep;
    return Format(format, args...);
}

// "%N"-only formatter: "{}" is plain text and unused arguments are not reported.
std::string FormatPositional(std::string_view format, const std::vector<std::string_view>& args);

namespace detail {

inline std::string_view PositionalArg(const std::string& value)
{
    return value;
}
inline std::string_view PositionalArg(std::string_view value)
{
    return value;
}
// A null C string is empty text, as in the main engine.
inline std::string_view PositionalArg(const char* value)
{
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace detail

template <typename... Args>
std::string FormatPositional(std::string_view format, const Args&... args)
{
    return FormatPositional(format, std::vector<std::string_view>{detail::PositionalArg(args)...});
}

// Wide "%N"-only formatter; a number outside the arguments is kept, printed as
// an unsigned 32-bit value.
std::wstring FormatPositionalW(const std::wstring& format, const std::vector<std::wstring>& args);

template <typename... Args>
std::wstring FormatPositionalW(const std::wstring& format, const Args&... args)
{
    static_assert(sizeof...(Args) >= 1 && sizeof...(Args) <= 4, "one to four arguments");
    return FormatPositionalW(format, std::vector<std::wstring>{std::wstring(args)...});
}

}  // namespace strings
