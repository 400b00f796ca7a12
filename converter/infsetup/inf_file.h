#pragma once
// An INF file opened through SetupAPI, a cursor on one of its lines, and the
// typed readers of a line's fields. Every failure is an exception; an absent
// line is an empty pointer where the operation says so.

#include "converter/common/array.h"

#include <windows.h>
#include <setupapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Windows {
namespace InfSetup {

using string_list_t = std::vector<std::wstring>;

class CInfSetupFileLine;
using line_ptr_t = std::shared_ptr<CInfSetupFileLine>;

class CInfSetupFile {
public:
    // SetupOpenInfFileW with INF_STYLE_WIN4.
    static std::shared_ptr<CInfSetupFile> Open(const std::wstring& path);
    ~CInfSetupFile() { Close(); }
    CInfSetupFile(const CInfSetupFile&) = delete;
    CInfSetupFile& operator=(const CInfSetupFile&) = delete;

    // Closes once; later calls do nothing. Never throws.
    void Close() noexcept;

    const std::wstring& Path() const { return Path_; }
    HINF Handle() const { return Handle_; }

    // The first line of the section, never empty.
    line_ptr_t MoveToSection(const std::wstring& section) const;
    // The token's text in [Strings], or the token itself.
    std::wstring ExpandToken(const std::wstring& token) const;

private:
    CInfSetupFile(std::wstring path, HINF handle) : Path_(std::move(path)), Handle_(handle) {}

    std::wstring Path_;
    HINF Handle_;
};

class CInfSetupFileLine {
public:
    explicit CInfSetupFileLine(const INFCONTEXT& context) : Context_(context) {}

    const INFCONTEXT& Context() const { return Context_; }

    line_ptr_t MoveNext() const;
    line_ptr_t TryFindNextMatch(const std::wstring& key) const;
    line_ptr_t FindNextMatch(const std::wstring& key) const;
    line_ptr_t MatchNext(const std::wstring& key) const;

    std::int32_t ReadInt32(DWORD field) const;
    // Field 5 as exactly 8 bytes of binary data, little-endian.
    std::uint64_t ReadInt64() const;
    std::wstring ReadString(DWORD field) const;
    std::wstring ReadKeyString(const std::wstring& key) const;
    // The key as the file spells it, or as SetupAPI gives it when that is empty.
    std::wstring ReadTokenOrString() const;
    std::shared_ptr<string_list_t> ReadStringArray(DWORD first, bool allowEnd, bool skipEmpty) const;

    std::wstring GetLineText() const;
    std::int32_t GetIntField(DWORD field) const;
    std::wstring GetStringField(DWORD field) const;
    std::shared_ptr<Common::CArray<unsigned char>> GetBinaryField() const;
    std::shared_ptr<string_list_t> GetMultiSzField() const;
    // Field 0 before %token% replacement, through spinf.dll.
    std::wstring GetRawField() const;

private:
    // SetupAPI takes it by non-const pointer even where it only reads it.
    mutable INFCONTEXT Context_;
};

}  // namespace InfSetup
}  // namespace Windows
