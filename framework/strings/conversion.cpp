#include "framework/strings/conversion.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/win/last_error.h"

#include <windows.h>

#include <climits>

namespace strings {
namespace {

int CheckedLength(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        throw exc::win_sys_exc_t("String is too long to convert.", ERROR_ARITHMETIC_OVERFLOW);
    return static_cast<int>(size);
}

// Exact-length conversion: the result may hold embedded zeros.
std::string FromWide(UINT codePage, const std::wstring& text, const char* failure)
{
    const int length = CheckedLength(text.size());
    const int needed = ::WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        win::ThrowLastError(failure);
    std::string result(static_cast<std::size_t>(needed), '\0');
    if (::WideCharToMultiByte(codePage, 0, text.data(), length, &result[0], needed, nullptr, nullptr) <= 0)
        win::ThrowLastError(failure);
    return result;
}

// `failure` names the source text with "%1"; `source` is that text as the
// caller gave it.
std::wstring ToWide(UINT codePage, const std::string& text, const char* failure, const std::string& source)
{
    const int length = CheckedLength(text.size());
    const int needed = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (needed <= 0)
        win::ThrowLastError(failure, source);
    std::wstring result(static_cast<std::size_t>(needed), L'\0');
    if (::MultiByteToWideChar(codePage, 0, text.data(), length, &result[0], needed) <= 0)
        win::ThrowLastError(failure, source);
    return result;
}

// The ANSI conversions pass the terminating zero too, so the result ends at
// the first zero of the source.
template <typename String>
String UpToFirstZero(String text)
{
    const auto zero = text.find(typename String::value_type());
    if (zero != String::npos)
        text.resize(zero);
    return text;
}

}  // namespace

namespace detail {

std::wstring Utf8FailureText(const std::string& text)
{
    std::wstring raw = L"UTF8 -> UTF16 failed. Raw: ";
    raw.reserve(raw.size() + 2 * text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        raw += static_cast<wchar_t>((byte >> 4) | 0x30);
        raw += static_cast<wchar_t>((byte & 0x0F) | 0x30);
    }
    return raw;
}

}  // namespace detail

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    return FromWide(CP_UTF8, text, "Unicode string cannot be converted to UTF8 string.");
}

std::string WideToUtf8NoThrow(const std::wstring& text) noexcept
{
    try {
        return WideToUtf8(text);
    } catch (...) {
        return std::string();
    }
}

std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    return ToWide(CP_UTF8, text, "Multibyte UTF8 string cannot be converted to unicode string. Source string: [%1].",
                  text);
}

std::wstring Utf8ToWideNoThrow(const std::string& text) noexcept
{
    try {
        return Utf8ToWide(text);
    } catch (const std::exception&) {
        try {
            return detail::Utf8FailureText(text);
        } catch (...) {
            return std::wstring();
        }
    }
}

std::string WideToAnsi(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    return UpToFirstZero(FromWide(CP_ACP, text + L'\0', "Unicode string cannot be converted to multibyte string."));
}

std::string WideToAnsiNoThrow(const std::wstring& text) noexcept
{
    try {
        return WideToAnsi(text);
    } catch (const std::exception&) {
        try {
            return "UNICODE->ANSI failed";
        } catch (...) {
            return std::string();
        }
    }
}

std::wstring AnsiToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    return UpToFirstZero(ToWide(CP_ACP, text + '\0',
                                "Multibyte string cannot be converted to unicode string. Source string: [%1].", text));
}

std::wstring AnsiToWideNoThrow(const std::string& text) noexcept
{
    try {
        return AnsiToWide(text);
    } catch (const std::exception&) {
        try {
            return L"ANSI -> UNICODE failed.";
        } catch (...) {
            return std::wstring();
        }
    }
}

std::string AnsiToUtf8NoThrow(const std::string& text) noexcept
{
    try {
        return WideToUtf8(AnsiToWide(text));
    } catch (...) {
        try {
            return text;
        } catch (...) {
            return std::string();
        }
    }
}

}  // namespace strings
