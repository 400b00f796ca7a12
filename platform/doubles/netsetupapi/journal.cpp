/*
 * Gives the double two text-file channels with its tests, both resolved beside the module that
 * contains this code: Record appends journal lines and InjectedFault looks up a failure code for
 * an export. The other helpers turn call arguments (wide text, 32-bit values, GUIDs, instance
 * pointers and byte buffers) into the text that journal lines carry.
 */
#include <windows.h>

#include "platform/doubles/netsetupapi/journal.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace netsetup_double {
namespace {

// Locates the DLL from the address of this very function, so the files are found next to the
// double wherever it was loaded from.
std::wstring BesideThisModule(const wchar_t* name)
{
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&BesideThisModule), &self);
    std::vector<wchar_t> path(32768);
    const DWORD length = ::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    std::wstring folder(path.data(), length);
    // Keeps everything through the last backslash or slash; with no separator, npos + 1 wraps to 0
    // and only the bare name is returned.
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + name;
}

}  // namespace

// The file is opened for append and created when missing on every call, then closed again, so
// tests can read it while the double is loaded; the line is dropped silently if the open fails.
void Record(const std::string& line)
{
    const std::wstring path = BesideThisModule(L"netsetupapi.journal");
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

// Reads whitespace-separated name/code pairs, and the first pair whose name matches wins, parsed
// as hex: "Foo 1f" makes InjectedFault("Foo") return 31. With no file or no match the result is 0.
std::int32_t InjectedFault(const char* exportName)
{
    std::ifstream faults(BesideThisModule(L"netsetupapi.faults").c_str());
    std::string name, code;
    while (faults >> name >> code) {
        if (name == exportName)
            return static_cast<std::int32_t>(std::stoul(code, nullptr, 16));
    }
    return 0;
}

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
    return result;
}

std::string Hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(value));
    return text;
}

std::string GuidText(const GUID& guid)
{
    char text[64];
    std::snprintf(text, sizeof(text), "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::string InstanceText(const GUID* instance)
{
    return instance ? GuidText(*instance) : std::string("null");
}

// Two lowercase hex digits per byte, so {0x0a, 0xff} gives "0aff"; null data gives "(null)", or an
// empty string when size is 0.
std::string BytesText(const void* data, std::size_t size)
{
    if (!data)
        return size ? "(null)" : "";
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace netsetup_double
