/*
 * Fills in the missing form of a CUtfString on demand, converting from the stored form and caching
 * the result in the mutable members.
 */
#include "framework/win/utf_string.h"

#include "framework/exc/rethrow.h"
#include "framework/strings/conversion.h"

namespace util {

CUtfString::CUtfString(const std::string& utf8) : utf8_(utf8) {}

// A null pointer becomes an empty string, so the UTF-8 form is present either way.
CUtfString::CUtfString(const char* utf8) : utf8_(std::string(utf8 ? utf8 : "")) {}

CUtfString::CUtfString(const std::wstring& utf16) : utf16_(utf16) {}

CUtfString::CUtfString(const wchar_t* utf16) : utf16_(std::wstring(utf16 ? utf16 : L"")) {}

const std::string& CUtfString::GetUtf8() const
{
    try {
        // value() throws when neither form is held, as after default construction; that throw and
        // any conversion failure are rethrown with a trace.
        if (!utf8_)
            utf8_ = strings::WideToUtf8(utf16_.value());
        return *utf8_;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to get Utf8 string.", e);
    }
}

const std::wstring& CUtfString::GetUtf16() const
{
    try {
        if (!utf16_)
            utf16_ = strings::Utf8ToWide(utf8_.value());
        return *utf16_;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to get Utf16 string.", e);
    }
}

}  // namespace util
