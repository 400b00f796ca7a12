/*
 * Wraps SetupAPI's INF reading. Open yields a file holding the HINF, MoveToSection yields a line
 * cursor, and each cursor step returns a new CInfSetupFileLine built from a copied INFCONTEXT,
 * leaving the old one where it was. The Read methods log a detail line and then call the Get
 * methods, which ask SetupAPI for a size first and then fill a buffer of that size. A missing line
 * (ERROR_LINE_NOT_FOUND) becomes an empty pointer for MoveNext and TryFindNextMatch, the token
 * itself for ExpandToken, and an exception elsewhere; other failures throw with the thread's last
 * error.
 */
#include "converter/infsetup/inf_file.h"

#include "converter/common/log_lines.h"
#include "converter/infsetup/spinf_dll.h"
#include "converter/netsetup/multi_string.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/win/last_error.h"

#include <cstring>

namespace Windows {
namespace InfSetup {
namespace {

// Field index of the value in an AddReg line (root, subkey, value name, flags, value); the binary,
// multistring and 64-bit readers use only this field.
constexpr DWORD kValueField = 5;

std::string Text(const std::wstring& text)
{
    return strings::WideToAnsiNoThrow(text);
}

std::string Number(DWORD value)
{
    return std::to_string(value);
}

// Detail lines keep the thread's last error: the error reported after a
// failing SetupAPI call is the call's own.
template <typename... Args>
void Trace(const char* format, const Args&... args)
{
    const DWORD error = ::GetLastError();
    log::Detail(format, args...);
    ::SetLastError(error);
}

}  // namespace

// The constructor is private, so the object is built with new inside this member rather than with
// std::make_shared. A failed open throws with the last error and the path in UTF-8.
std::shared_ptr<CInfSetupFile> CInfSetupFile::Open(const std::wstring& path)
{
    const HINF handle = ::SetupOpenInfFileW(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        win::ThrowLastError("Failed to open INF file %1.", strings::WideToUtf8(path));
    return std::shared_ptr<CInfSetupFile>(new CInfSetupFile(path, handle));
}

void CInfSetupFile::Close() noexcept
{
    // Any std::exception from closing is logged instead of escaping, which keeps the noexcept
    // promise that the destructor relies on.
    try {
        if (!Handle_)
            return;
        ::SetupCloseInfFile(Handle_);
        Handle_ = nullptr;
    } catch (const std::exception& e) {
        CLibraryLog::Instance().Error(e);
    }
}

line_ptr_t CInfSetupFile::MoveToSection(const std::wstring& section) const
{
    Trace("[InfFile] Moving to section [%1]", Text(section));
    INFCONTEXT context{};
    // A null key makes SetupFindFirstLineW return the section's first line, whatever key it has.
    if (::SetupFindFirstLineW(Handle_, section.c_str(), nullptr, &context))
        return std::make_shared<CInfSetupFileLine>(context);
    // Only ERROR_LINE_NOT_FOUND throws a plain runtime error; any other failure carries the last
    // error.
    if (::GetLastError() == static_cast<DWORD>(ERROR_LINE_NOT_FOUND))
        throw exc::runtime_exc_t("Cannot move to the section %1.", strings::WideToUtf8(section));
    win::ThrowLastError("Cannot find the first line in the section [%1].", strings::WideToUtf8(section));
}

std::wstring CInfSetupFile::ExpandToken(const std::wstring& token) const
{
    INFCONTEXT context{};
    // Looks the token up as a key in [Strings] and returns that line's text.
    if (::SetupFindFirstLineW(Handle_, L"Strings", token.c_str(), &context))
        return CInfSetupFileLine(context).GetLineText();
    if (::GetLastError() == static_cast<DWORD>(ERROR_LINE_NOT_FOUND))
        return token;
    // Captured before the message arguments are built, since converting the token could overwrite
    // the last error.
    const DWORD error = ::GetLastError();
    throw exc::win_sys_exc_t("Cannot find the first line in the section [%1], key '%2'.", "Strings",
                             strings::WideToUtf8(token), error);
}

line_ptr_t CInfSetupFileLine::MoveNext() const
{
    Trace("[InfFile] Moving next line");
    // Works on a copy so this line object still points at its own line after the call.
    INFCONTEXT context = Context_;
    if (::SetupFindNextLine(&context, &context))
        return std::make_shared<CInfSetupFileLine>(context);
    // The end of the section gives an empty pointer, which is what ends the section loops of the
    // readers.
    if (::GetLastError() == static_cast<DWORD>(ERROR_LINE_NOT_FOUND))
        return line_ptr_t();
    win::ThrowLastError("Cannot find the next line.");
}

line_ptr_t CInfSetupFileLine::TryFindNextMatch(const std::wstring& key) const
{
    INFCONTEXT context{};
    // Searches the lines after this one for the key; not found yields an empty pointer, and any
    // other failure throws. No detail line is logged here; MatchNext logs.
    if (::SetupFindNextMatchLineW(&Context_, key.c_str(), &context))
        return std::make_shared<CInfSetupFileLine>(context);
    if (::GetLastError() == static_cast<DWORD>(ERROR_LINE_NOT_FOUND))
        return line_ptr_t();
    win::ThrowLastError("Failed to match the '%1' next line.", strings::WideToUtf8(key));
}

line_ptr_t CInfSetupFileLine::FindNextMatch(const std::wstring& key) const
{
    line_ptr_t line = TryFindNextMatch(key);
    if (!line)
        throw exc::runtime_exc_t("Cannot match the next line '%1'.", strings::WideToUtf8(key));
    return line;
}

line_ptr_t CInfSetupFileLine::MatchNext(const std::wstring& key) const
{
    Trace("[InfFile] Matching next line {%1}", Text(key));
    return FindNextMatch(key);
}

std::int32_t CInfSetupFileLine::ReadInt32(DWORD field) const
{
    Trace("[InfFile] Reading 32-bit integer value (%1)", Number(field));
    return GetIntField(field);
}

std::uint64_t CInfSetupFileLine::ReadInt64() const
{
    Trace("[InfFile] Reading 64-bit integer value (%1)", Number(kValueField));
    const auto bytes = GetBinaryField();
    // Field 5 must hold exactly 8 bytes, copied as they are into the result: bytes 01 00 00 00 00
    // 00 00 00 give 1 on a little-endian host, while a 4-byte field throws.
    if (bytes->size() != sizeof(std::uint64_t))
        throw exc::runtime_exc_t("Failed to parse '%1' as a 64-bit integer.", Number(kValueField));
    std::uint64_t value = 0;
    std::memcpy(&value, bytes->data(), sizeof(value));
    return value;
}

std::wstring CInfSetupFileLine::ReadString(DWORD field) const
{
    Trace("[InfFile] Reading string value (%1)", Number(field));
    return GetStringField(field);
}

std::wstring CInfSetupFileLine::ReadKeyString(const std::wstring& key) const
{
    Trace("[InfFile] Reading string value (%1:%2)", Text(key), Number(1));
    // Only lines after this one are searched, so this line's own key never matches; no match
    // throws, otherwise field 1 of the match is returned.
    return FindNextMatch(key)->GetStringField(1);
}

std::wstring CInfSetupFileLine::ReadTokenOrString() const
{
    Trace("[InfFile] Reading token or string value (%1)", Number(0));
    const std::wstring raw = GetRawField();
    // An empty raw key, including the null result of the spinf lookup, falls back to field 0 as
    // SetupAPI returns it.
    return raw.empty() ? GetStringField(0) : raw;
}

std::shared_ptr<string_list_t> CInfSetupFileLine::ReadStringArray(DWORD first, bool allowEnd, bool skipEmpty) const
{
    Trace("[InfFile] Reading string array (%1) (%2, %3)", Number(first), allowEnd ? "true" : "false",
          skipEmpty ? "true" : "false");
    auto strings = std::make_shared<string_list_t>();
    const DWORD count = ::SetupGetFieldCount(&Context_);
    if (count == 0)
        win::ThrowLastError("Failed to count line fields.");
    // fields is one past the last field index. Example: a line with 3 fields gives fields 4; first
    // 3 reads field 3 alone; first 4 throws unless allowEnd is set, in which case the loop does
    // not run and the list is empty.
    const DWORD fields = count + 1;
    if ((allowEnd ? first - 1 : first) >= fields)
        throw exc::runtime_exc_t("Invalid argument: '%1' must be less than '%2'", std::string("index"), Number(fields));
    for (DWORD field = first; field < fields; ++field) {
        // Each element goes through ReadString, so one detail line is logged per field; skipEmpty
        // drops empty texts after they are read.
        std::wstring text = ReadString(field);
        if (!skipEmpty || !text.empty())
            strings->push_back(std::move(text));
    }
    return strings;
}

std::wstring CInfSetupFileLine::GetLineText() const
{
    DWORD size = 0;
    if (!::SetupGetLineTextW(&Context_, nullptr, nullptr, nullptr, nullptr, 0, &size))
        win::ThrowLastError("Failed to request the line.");
    std::vector<wchar_t> buffer(size);
    if (!::SetupGetLineTextW(&Context_, nullptr, nullptr, nullptr, size ? buffer.data() : nullptr, size, nullptr))
        win::ThrowLastError("Failed to read the line.");
    // size counts the terminating null, so size - 1 drops it; a zero size gives an empty string.
    return size ? std::wstring(buffer.data(), size - 1) : std::wstring();
}

std::int32_t CInfSetupFileLine::GetIntField(DWORD field) const
{
    INT value = 0;
    if (!::SetupGetIntField(&Context_, field, &value))
        win::ThrowLastError("Failed to read the integer field [%1].", Number(field));
    return value;
}

std::wstring CInfSetupFileLine::GetStringField(DWORD field) const
{
    DWORD size = 0;
    if (!::SetupGetStringFieldW(&Context_, field, nullptr, 0, &size))
        win::ThrowLastError("Failed to request the string field [%1].", Number(field));
    std::vector<wchar_t> buffer(size);
    if (!::SetupGetStringFieldW(&Context_, field, size ? buffer.data() : nullptr, size, nullptr))
        win::ThrowLastError("Failed to read the string field [%1].", Number(field));
    return size ? std::wstring(buffer.data(), size - 1) : std::wstring();
}

std::shared_ptr<Common::CArray<unsigned char>> CInfSetupFileLine::GetBinaryField() const
{
    DWORD size = 0;
    // The array is sized to the byte count from the first call, so its size is the field's byte
    // length.
    if (!::SetupGetBinaryField(&Context_, kValueField, nullptr, 0, &size))
        win::ThrowLastError("Cannot access the binary field [%1].", Number(kValueField));
    auto bytes = std::make_shared<Common::CArray<unsigned char>>(size);
    if (!::SetupGetBinaryField(&Context_, kValueField, size ? bytes->data() : nullptr, size, nullptr))
        win::ThrowLastError("Failed to read the binary field [%1]", Number(kValueField));
    return bytes;
}

std::shared_ptr<string_list_t> CInfSetupFileLine::GetMultiSzField() const
{
    DWORD size = 0;
    if (!::SetupGetMultiSzFieldW(&Context_, kValueField, nullptr, 0, &size))
        win::ThrowLastError("Failed to request the multistring field [%1].", Number(kValueField));
    std::vector<wchar_t> buffer(size);
    if (!::SetupGetMultiSzFieldW(&Context_, kValueField, size ? buffer.data() : nullptr, size, nullptr))
        win::ThrowLastError("Failed to read the multistring field [%1].", Number(kValueField));
    return util::ParseMultiString(buffer.data(), buffer.size());
}

std::wstring CInfSetupFileLine::GetRawField() const
{
    const auto spinf = CSpInfDll::Instance();
    // The spinf.dll line for this context is looked up first; a null result throws with the last
    // error.
    void* line = spinf->SpInfLineFromContext(&Context_);
    if (!line)
        win::ThrowLastError("Cannot load line from the context.");
    if (!Context_.CurrentInf)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string("inf"));
    const wchar_t* key = spinf->SpInfGetField(Context_.CurrentInf, line, 0, 1, 0);
    return key ? std::wstring(key) : std::wstring();
}

}  // namespace InfSetup
}  // namespace Windows
