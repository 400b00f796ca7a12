/*
 * Converts between multi-string buffers and lists of wide strings. Parsing walks from NUL to NUL
 * through the caller's buffer. Building sizes a malloc block for the list, copies each string with
 * its NUL, then adds the closing NUL.
 */
#include "converter/netsetup/multi_string.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/hex_text.h"

#include <cstdlib>
#include <cwchar>

namespace util {

std::shared_ptr<string_list_t> ParseMultiString(const wchar_t* buffer, std::size_t bufferSize)
{
    if (!buffer)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string("buffer"));
    if (bufferSize == 0)
        throw exc::runtime_exc_t("Invalid argument: '%1' must not be less than '%2'.", std::string("bufferSize"),
                                 std::string("1"));
    if (buffer[bufferSize - 1] != L'\0')
        throw exc::runtime_exc_t("Invalid multi-string buffer terminator.");
    auto strings = std::make_shared<string_list_t>();
    std::size_t remaining = bufferSize;
    // The final NUL stops every string, so none runs past the buffer.
    while (remaining > 1) {
        const std::size_t length = std::wcslen(buffer);
        strings->emplace_back(buffer, length);
        buffer += length + 1;
        remaining -= length + 1;
    }
    return strings;
}

wchar_t* BuildMultiString(const string_list_t& strings, std::size_t& size)
{
    // The count starts at 1 for the closing NUL. For example, {"ab", "c"} gives 1 + 3 + 2 = 6
    // characters.
    std::size_t characters = 1;
    for (const std::wstring& text : strings)
        characters += text.size() + 1;
    const unsigned long long bytes = static_cast<unsigned long long>(characters) * sizeof(wchar_t);
    auto* buffer = static_cast<wchar_t*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (!buffer)
        throw exc::runtime_exc_t("Failed to allocate memory block %1 size.", strings::ToHexString(bytes));
    wchar_t* next = buffer;
    for (const std::wstring& text : strings) {
        // Copying size() + 1 characters from c_str() brings each string's own NUL along.
        std::wmemcpy(next, text.c_str(), text.size() + 1);
        next += text.size() + 1;
    }
    *next = L'\0';
    size = characters;
    return buffer;
}

}  // namespace util
