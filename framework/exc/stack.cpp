// Stack capture for exceptions: module bases and raw return addresses only.
// Symbols are resolved later from the addresses and the bases, so capturing
// stays cheap and works where no symbol files are present.

#include "framework/exc/exc_base.h"

#include "framework/format/format.h"
#include "framework/strings/hex_text.h"
#include "framework/strings/small_hex_text.h"
#include "framework/win/handle.h"

#include <boost/optional.hpp>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace exc {
namespace {

// The capture routine and the three functions above it (the line builder,
// AddStackTrace and the exception's constructor) are left out, so the first
// address is in the code that made the exception.
constexpr ULONG kFramesToSkip = 4;
constexpr ULONG kFramesToCapture = 56;

__attribute__((noinline)) std::vector<void*> CaptureReturnAddresses()
{
    void* frames[kFramesToCapture];
    const USHORT count = ::RtlCaptureStackBackTrace(kFramesToSkip, kFramesToCapture, frames, nullptr);
    return std::vector<void*>(frames, frames + count);
}

HMODULE ModuleOfThisCode()
{
    HMODULE module = nullptr;
    const auto address = reinterpret_cast<LPCWSTR>(reinterpret_cast<std::uintptr_t>(&CaptureReturnAddresses));
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              address, &module))
        return nullptr;
    return module;
}

std::wstring ModuleFilePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
}

// Read from the image file: Windows writes the actual base into the mapped
// header when it relocates an image, so only the file still holds the base the
// linker chose.
boost::optional<std::uint64_t> LinkTimeImageBase(HMODULE module)
{
    const std::wstring path = ModuleFilePath(module);
    if (path.empty())
        return boost::none;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const win::win_handle_t file(
        ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return boost::none;
    std::vector<char> header(4096);
    DWORD read = 0;
    if (!::ReadFile(file.Get(), header.data(), static_cast<DWORD>(header.size()), &read, nullptr))
        return boost::none;

    IMAGE_DOS_HEADER dos;
    if (read < sizeof(dos))
        return boost::none;
    std::memcpy(&dos, header.data(), sizeof(dos));
    IMAGE_NT_HEADERS64 nt;
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
        static_cast<std::uint64_t>(dos.e_lfanew) + sizeof(nt) > read)
        return boost::none;
    std::memcpy(&nt, header.data() + dos.e_lfanew, sizeof(nt));
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return boost::none;
    return nt.OptionalHeader.ImageBase;
}

std::string AddressListText(const std::vector<void*>& addresses)
{
    std::string text = "FnAddrArray: ";
    for (const void* address : addresses) {
        text += strings::ToHexDigits(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
        text += ',';
    }
    return text;
}

__attribute__((noinline)) std::vector<std::string> BuildStackLines()
{
    const std::vector<void*> addresses = CaptureReturnAddresses();

    // The module holding this code never changes while the process runs, and
    // neither does its link-time base: read the image file once.
    static const HMODULE current = ModuleOfThisCode();
    static const boost::optional<std::uint64_t> linkTimeBase = current ? LinkTimeImageBase(current) : boost::none;

    std::vector<std::string> lines;
    const HMODULE executable = ::GetModuleHandleW(nullptr);
    lines.push_back(strings::Format("Executable base address: {}", strings::PointerToHexString(executable)));
    if (current && current != executable)
        lines.push_back(strings::Format("Current module base address: {}", strings::PointerToHexString(current)));
    if (current && linkTimeBase && *linkTimeBase != reinterpret_cast<std::uintptr_t>(current))
        lines.push_back(
            strings::Format("Image base: {}", strings::ToHexString(static_cast<unsigned long long>(*linkTimeBase))));
    lines.push_back(AddressListText(addresses));
    return lines;
}

}  // namespace

void exc_base_t::AddStackTrace()
{
    try {
        AddTrace("Stack:");
        for (const auto& line : BuildStackLines())
            AddTrace(line);
    } catch (const std::exception&) {
        // Out of memory: the exception is still worth throwing with what it has.
    }
}

}  // namespace exc
