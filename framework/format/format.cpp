/*
 * Fills placeholders in message text. FormatArgs walks the format once: it copies plain runs,
 * replaces "%N" (1-based, read by ParseNumber) and "{}" (taken in order by a running counter) with
 * argument texts, and then appends the arguments that nothing used. The FormatArg specializations
 * turn typed values into those texts through Convert, so a converter's std::exception becomes
 * bracketed text instead of escaping. FormatPositional and FormatPositionalW are smaller "%N"-only
 * walks that keep no record of which arguments were used. LastErrorKeeper saves the thread's Win32
 * last error when it is built and restores it when it is destroyed.
 */
#include "framework/format/format.h"

#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"

#include <windows.h>

#include <bitset>
#include <cwchar>

namespace strings {
namespace {

// Only the first 256 arguments get a bit in the used set; with more arguments the skipped list is
// never produced (see the check after the loop).
constexpr std::size_t kTrackedArguments = 256;

// A decimal number directly after a "%", read with strtol's rules (leading
// blanks and one sign accepted) in place. `consumed` is 0 when there is no
// number. Only numbers that can name an argument matter, so a large one
// stops growing instead of overflowing: it names none either way.
struct ParsedNumber {
    // Signed, so "%-1" parses to -1 and is then treated as naming no argument.
    long value;
    // Counts from pos and includes blanks and sign, so a caller can copy the exact characters
    // back.
    std::size_t consumed;
};

// The same characters isspace accepts in the C locale: space and '\t' through '\r'.
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

ParsedNumber ParseNumber(std::string_view text, std::size_t pos)
{
    // Once value reaches this cap, further digits are still consumed but not added, so long cannot
    // overflow; "%12345678901" stops growing at 1234567 and still consumes all 11 digits.
    const long kBeyondAnyArgument = 1L << 20;
    std::size_t at = pos;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    const std::size_t digits = at;
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (value < kBeyondAnyArgument)
            value = value * 10 + (text[at] - '0');
    }
    // Blanks or a sign with no digit after them count as no number, so in "%+x" the '%' stays as
    // text and the '+' is copied as plain text afterwards.
    if (at == digits)
        return {0, 0};
    // For "% 3" with pos on the blank this yields {3, 2}.
    return {negative ? -value : value, at - pos};
}

std::string CannotFormat(const std::exception& e)
{
    return std::string("[Cannot format argument. Exception: ") + e.what() + "]";
}

// Runs one converter. If it throws a std::exception, the argument's text becomes the CannotFormat
// message; if building that message throws as well, the text is empty.
template <typename Fn>
std::string Convert(Fn&& fn) noexcept
{
    try {
        return fn();
    } catch (const std::exception& e) {
        try {
            return CannotFormat(e);
        } catch (...) {
            return std::string();
        }
    }
}

// Puts a '.' after non-empty text that lacks one, then lists each unused argument as "[text];".
// With "Done" and arguments a and b, where only %1 is used, the result is "Done. Skipped
// arguments: [b];".
void AppendSkipped(std::string& result, const std::string_view* args, std::size_t count,
                   const std::bitset<kTrackedArguments>& used)
{
    if (!result.empty() && result.back() != '.')
        result += '.';
    result += " Skipped arguments: ";
    std::string list;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            if (!used[i]) {
                list += '[';
                list.append(args[i]);
                list += "];";
            }
        }
    } catch (const std::exception&) {
        // A throw while building the list keeps the header and drops only the list, so the
        // formatted text is still returned.
        list.clear();
    }
    result += list;
}

// The text up to the next "%" or "{", which is where a placeholder may begin.
std::size_t PlainRunEnd(std::string_view format, std::size_t pos)
{
    while (pos < format.size() && format[pos] != '%' && format[pos] != '{')
        ++pos;
    return pos;
}

}  // namespace

std::string FormatArgs(std::string_view format, const std::vector<std::string>& args)
{
    try {
        // A failure while building the views, such as an allocation, returns the error text
        // instead of throwing.
        std::vector<std::string_view> views(args.begin(), args.end());
        return FormatArgs(format, views.data(), views.size());
    } catch (const std::exception& e) {
        return MakeFormatErrorText(format, e);
    }
}

std::string FormatArgs(std::string_view format, const std::string_view* args, std::size_t count)
{
    try {
        // With no arguments the format comes back unchanged: "%1" and "{}" stay as written and
        // nothing is reported as skipped.
        if (count == 0)
            return std::string(format);

        // Room for the format plus each argument once; a text that uses an argument twice can
        // still grow past it.
        std::size_t reserve = format.size();
        for (std::size_t i = 0; i < count; ++i)
            reserve += args[i].size();
        std::string result;
        result.reserve(reserve);

        std::bitset<kTrackedArguments> used;
        // Counts only "{}" pairs and ignores "%N" use, so in "%2 {}" the "{}" still takes the
        // first argument.
        std::size_t sequential = 0;
        std::size_t pos = 0;
        while (pos < format.size()) {
            const char c = format[pos];
            if (c == '%') {
                const ParsedNumber n = ParseNumber(format, pos + 1);
                // A '%' without a number is kept as one character, so "%%1" yields "%" followed by
                // argument 1.
                if (n.consumed == 0) {
                    result += '%';
                    ++pos;
                    continue;
                }
                // Numbers are 1-based. Zero, negative numbers and numbers above count are copied
                // back with their blanks and sign, so "%0" and "% -2" stay as written.
                if (n.value >= 1 && static_cast<unsigned long>(n.value) <= count) {
                    result.append(args[n.value - 1]);
                    // Arguments past the 256 tracked ones are still substituted, only not marked
                    // as used.
                    if (n.value <= static_cast<long>(kTrackedArguments))
                        used.set(n.value - 1);
                } else {
                    result += '%';
                    result.append(format.substr(pos + 1, n.consumed));
                }
                pos += 1 + n.consumed;
            } else if (c == '{' && pos + 1 < format.size() && format[pos + 1] == '}') {
                // Reached only for the exact pair "{}"; a lone '{' goes to the plain-text branch.
                const std::size_t index = sequential++;
                if (index < count) {
                    result.append(args[index]);
                    if (index < kTrackedArguments)
                        used.set(index);
                } else {
                    // A "{}" beyond the last argument stays as written.
                    result += "{}";
                }
                pos += 2;
            } else {
                // The scan starts at pos + 1 so that a '{' that opened no placeholder is copied
                // and the loop always advances; "{x}" is plain text.
                const std::size_t end = PlainRunEnd(format, pos + 1);
                result.append(format.substr(pos, end - pos));
                pos = end;
            }
        }

        // Skipped arguments are reported only when every argument has a bit in the set.
        if (count <= kTrackedArguments && used.count() < count)
            AppendSkipped(result, args, count, used);
        return result;
    } catch (const std::exception& e) {
        return MakeFormatErrorText(format, e);
    }
}

std::string MakeFormatErrorText(std::string_view format, const std::exception& error) noexcept
{
    // Catches any exception, so a caller's catch block can return this result without another try.
    try {
        std::string text(format);
        text += ". Message format error: [";
        text += error.what();
        text += "]";
        return text;
    } catch (...) {
        return std::string();
    }
}

template <>
std::string FormatArg<std::string>(const std::string& value)
{
    return Convert([&] { return value; });
}

template <>
std::string FormatArg<std::string_view>(const std::string_view& value)
{
    return Convert([&] { return std::string(value); });
}

template <>
std::string FormatArg<const char*>(const char* const& value)
{
    // A null pointer becomes empty text and is never read.
    return Convert([&] { return value ? std::string(value) : std::string(); });
}

template <>
std::string FormatArg<char*>(char* const& value)
{
    // Delegates so that a null char* also becomes empty text.
    return FormatArg<const char*>(value);
}

template <>
std::string FormatArg<std::wstring>(const std::wstring& value)
{
    return Convert([&] { return WideToUtf8(value); });
}

template <>
std::string FormatArg<bool>(const bool& value)
{
    return Convert([&] { return ToString(value); });
}

template <>
std::string FormatArg<int>(const int& value)
{
    return Convert([&] { return ToString(value); });
}

template <>
std::string FormatArg<long>(const long& value)
{
    return Convert([&] { return ToString(static_cast<int>(value)); });
}

template <>
std::string FormatArg<long long>(const long long& value)
{
    return Convert([&] { return ToString(value); });
}

template <>
std::string FormatArg<unsigned char>(const unsigned char& value)
{
    return Convert([&] { return ToString(value); });
}

template <>
std::string FormatArg<unsigned int>(const unsigned int& value)
{
    return Convert([&] { return ToString(value); });
}

template <>
std::string FormatArg<unsigned long>(const unsigned long& value)
{
    return Convert([&] { return ToString(static_cast<unsigned int>(value)); });
}

template <>
std::string FormatArg<unsigned long long>(const unsigned long long& value)
{
    return Convert([&] { return ToString(value); });
}

// Stops at the first zero byte or after size bytes, whichever comes first, so an array with no
// terminator is read only within its size; "ab\0x" in a char[4] gives "ab".
std::string FormatCharArray(const char* data, std::size_t size)
{
    return Convert([&] {
        std::size_t length = 0;
        while (length < size && data[length] != '\0')
            ++length;
        return std::string(data, length);
    });
}

namespace detail {

// Captures the code at construction, so the keeper must be created before any work whose Win32
// calls could change it.
LastErrorKeeper::LastErrorKeeper() noexcept : saved_(::GetLastError()) {}

// Runs on every scope exit, including when the guarded formatting throws.
LastErrorKeeper::~LastErrorKeeper()
{
    ::SetLastError(saved_);
}

}  // namespace detail

// Finds each '%' directly and resolves its number as FormatArgs does. "{}" is never a placeholder
// here.
std::string FormatPositional(std::string_view format, const std::vector<std::string_view>& args)
{
    if (args.empty())
        return std::string(format);

    std::string result;
    result.reserve(format.size());
    std::size_t pos = 0;
    while (pos < format.size()) {
        const std::size_t percent = format.find('%', pos);
        if (percent == std::string_view::npos) {
            result.append(format.substr(pos));
            break;
        }
        result.append(format.substr(pos, percent - pos));
        const ParsedNumber n = ParseNumber(format, percent + 1);
        if (n.consumed == 0) {
            result += '%';
        } else if (n.value >= 1 && static_cast<unsigned long>(n.value) <= args.size()) {
            result.append(args[n.value - 1]);
        } else {
            result += '%';
            result.append(format.substr(percent + 1, n.consumed));
        }
        // Skips the '%' and whatever ParseNumber consumed; with no number that is only the '%',
        // and the next character is handled in the following pass.
        pos = percent + 1 + n.consumed;
    }
    return result;
}

std::wstring FormatPositionalW(const std::wstring& format, const std::vector<std::wstring>& args)
{
    // An embedded zero ends the format, as it would for a C string.
    const wchar_t* p = format.c_str();
    std::wstring result;
    result.reserve(format.size());
    while (*p != L'\0') {
        if (*p != L'%') {
            result += *p++;
            continue;
        }
        ++p;
        wchar_t* end = nullptr;
        // wcstol skips blanks and accepts a sign as ParseNumber does, without the cap; end == p
        // means there is no number, and only the '%' is emitted.
        const long value = std::wcstol(p, &end, 10);
        if (end == p) {
            result += L'%';
            continue;
        }
        p = end;
        if (value >= 1 && static_cast<unsigned long>(value) <= args.size()) {
            result += args[value - 1];
        } else {
            result += L'%';
            // The digits as written are not copied back: the parsed value is printed, so "%007"
            // becomes "%7" and "%+5" becomes "%5".
            result += std::to_wstring(static_cast<unsigned int>(value));
        }
    }
    return result;
}

}  // namespace strings
