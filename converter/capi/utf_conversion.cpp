/*
 * Converts between little-endian UTF-16 bytes, UTF-8 and wchar_t text by hand, throwing
 * runtime_exc_t with the bad value in hex instead of substituting a replacement. Utf16ToUtf8 reads
 * one code unit per byte pair, joins surrogate pairs and encodes each code point with AppendUtf8.
 * Utf8ToUtf16 decodes each sequence by the length its lead byte gives, and AppendUtf16 splits code
 * points above 0xFFFF into surrogate pairs.
 */
#include "converter/capi/utf_conversion.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/hex_text.h"

#include <cstdint>
#include <cwchar>

namespace capi {
namespace {

// Puts the value in hex into the %1 slot; because it is noreturn, callers need no return after it.
[[noreturn]] void Fail(const char* format, std::uint32_t value)
{
    throw exc::runtime_exc_t(format, strings::ToHexString(static_cast<unsigned long long>(value)));
}

bool IsHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(std::string& out, std::uint32_t codePoint)
{
    // Example: U+00E9 takes the two-byte branch, giving 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 |
    // 0x29 = 0xA9.
    if (codePoint <= 0x7F) {
        out += static_cast<char>(codePoint);
    } else if (codePoint <= 0x7FF) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint <= 0x10FFFF) {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        Fail("Invalid UTF32 character '%1'", codePoint);
    }
}

// The number of bytes a lead byte starts, 0 for a byte that cannot lead.
std::size_t SequenceLength(std::uint8_t lead)
{
    // Continuation bytes 0x80 to 0xBF and bytes 0xF8 to 0xFF match no pattern, so they give 0.
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

void AppendUtf16(std::wstring& out, std::uint32_t codePoint)
{
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        Fail("Invalid UTF32 character '%1'", codePoint);
    if (codePoint <= 0xFFFF) {
        out += static_cast<wchar_t>(codePoint);
        return;
    }
    // Example: for U+1F600, 0xF600 >> 10 = 0x3D gives 0xD83D, and 0x1F600 & 0x3FF = 0x200 gives
    // 0xDE00.
    out += static_cast<wchar_t>(0xD800 | ((codePoint - 0x10000) >> 10));
    out += static_cast<wchar_t>(0xDC00 | (codePoint & 0x3FF));
}

}  // namespace

std::string Utf16ToUtf8(const void* data, std::size_t byteCount)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::size_t unitCount = byteCount / 2;
    auto unitAt = [bytes](std::size_t index) {
        // The low byte comes first, so the bytes 0x3D 0xD8 give the unit 0xD83D whatever the
        // platform's byte order.
        return static_cast<std::uint32_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
    };
    std::string out;
    out.reserve(unitCount);
    for (std::size_t index = 0; index < unitCount; ++index) {
        const std::uint32_t unit = unitAt(index);
        if (IsLowSurrogate(unit))
            Fail("Invalid UTF16 high surrogate character '%1'", unit);
        if (!IsHighSurrogate(unit)) {
            AppendUtf8(out, unit);
            continue;
        }
        if (index + 1 == unitCount)
            throw exc::runtime_exc_t("Incomplete UTF16 surrogate pair");
        const std::uint32_t low = unitAt(++index);
        if (!IsLowSurrogate(low))
            Fail("Invalid UTF16 low surrogate character '%1'", low);
        // Example: the units 0xD83D and 0xDE00 give (0x3D << 10) | 0x200 = 0xF600, and 0xF600 +
        // 0x10000 = 0x1F600.
        AppendUtf8(out, (((unit & 0x3FF) << 10) | (low & 0x3FF)) + 0x10000);
    }
    // Checked after the loop, so a malformed unit earlier in the data is reported before an odd
    // trailing byte.
    if (byteCount % 2 != 0)
        throw exc::runtime_exc_t("Incomplete UTF16 character");
    return out;
}

std::string Utf16ToUtf8(const wchar_t* text)
{
    if (text == nullptr)
        return std::string();
    // wcslen counts units, and multiplying by sizeof(wchar_t) turns them into the byte count the
    // other overload expects.
    return Utf16ToUtf8(text, std::wcslen(text) * sizeof(wchar_t));
}

std::wstring Utf8ToUtf16(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[index]);
        const std::size_t length = SequenceLength(lead);
        if (length == 0)
            Fail("Invalid UTF8 character '%1'", lead);
        // Written as a subtraction so that index + length cannot wrap around.
        if (text.size() - index < length)
            throw exc::runtime_exc_t("Incomplete UTF8 string");
        // The lead's payload: 7, 5, 4 or 3 bits.
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<std::uint8_t>(text[index + next]);
            if ((byte & 0xC0) != 0x80)
                Fail("Invalid UTF8 character '%1'", byte);
            // Example: for 0xC3 0xA9, the lead's payload is 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 =
            // 0xE9.
            codePoint = (codePoint << 6) | (byte & 0x3F);
        }
        AppendUtf16(out, codePoint);
        index += length;
    }
    return out;
}

}  // namespace capi
