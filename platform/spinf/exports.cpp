// A stand-in for the system library spinf.dll, which Wine does not have: the
// two functions that map a SetupAPI line context to its line and give the
// line's key as the file spells it.

#include "platform/spinf/inf_text.h"

#include <windows.h>
#include <setupapi.h>

#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

using spinf_double::InfLine;
using spinf_double::InfText;

namespace {

struct ReadFile {
    std::wstring path;
    std::string bytes;
    InfText text;
};

// Lines handed out stay valid until the library unloads, so every version of
// a file that was read stays here.
std::mutex g_lock;
std::list<ReadFile> g_files;

const InfText& Parsed(const std::wstring& path, std::string bytes)
{
    for (const auto& file : g_files) {
        if (file.path == path && file.bytes == bytes)
            return file.text;
    }
    g_files.push_back({path, std::move(bytes), InfText()});
    g_files.back().text.Parse(InfText::Decode(g_files.back().bytes));
    return g_files.back().text;
}

std::wstring InfPath(HINF inf)
{
    DWORD size = 0;
    if (!::SetupGetInfInformationW(inf, INFINFO_INF_SPEC_IS_HINF, nullptr, 0, &size) || !size)
        return std::wstring();
    std::vector<unsigned char> buffer(size);
    auto* info = reinterpret_cast<PSP_INF_INFORMATION>(buffer.data());
    if (!::SetupGetInfInformationW(inf, INFINFO_INF_SPEC_IS_HINF, info, size, nullptr))
        return std::wstring();
    wchar_t path[MAX_PATH * 4];
    if (!::SetupQueryInfFileInformationW(info, 0, path, MAX_PATH * 4, nullptr))
        return std::wstring();
    return path;
}

std::wstring SectionName(HINF inf, UINT index)
{
    wchar_t name[512];
    UINT size = 0;
    return ::SetupEnumInfSectionsW(inf, index, name, 512, &size) ? std::wstring(name) : std::wstring();
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

extern "C" {

void* WINAPI SpInfLineFromContext(const INFCONTEXT* context)
{
    if (!context || !context->CurrentInf) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::wstring path = InfPath(context->CurrentInf);
    const std::wstring section = SectionName(context->CurrentInf, context->Section);
    std::string bytes;
    if (path.empty() || section.empty() || !ReadFileBytes(path, bytes)) {
        ::SetLastError(ERROR_LINE_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    const InfLine* line = Parsed(path, std::move(bytes)).Line(section, context->Line);
    if (!line)
        ::SetLastError(ERROR_LINE_NOT_FOUND);
    return const_cast<InfLine*>(line);
}

// Only the key of a line (field 0) with the values 1 and 0 is served.
const wchar_t* WINAPI SpInfGetField(void* inf, void* line, UINT field, UINT first, UINT second)
{
    const auto* record = static_cast<const InfLine*>(line);
    if (!inf || !record || field != 0 || first != 1 || second != 0 || !record->hasKey)
        return nullptr;
    return record->key.c_str();
}

}  // extern "C"
