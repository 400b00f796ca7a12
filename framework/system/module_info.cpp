/*
 * Asks the system for the running executable's module and path, and reads the version resource of
 * a module file. GetModulePath grows its buffer by doubling until the path fits. The version
 * functions read the whole resource through ReadVersionResource and then query one block of it.
 * Failures become exc::win_sys_exc_t, and the version readers pass them to exc::RethrowWithMessage
 * with a message naming the file path.
 */
#include "framework/system/module_info.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"

#include <algorithm>
#include <cstring>
#include <wchar.h>

namespace win {
namespace {

// Longer than any path the system accepts (32,767 characters): a module path
// that still does not fit is not a path.
constexpr DWORD kLongestModulePath = 65536;

const char kProcessModuleFailure[] = "Fully-qualified path for the module  cannot be retrieved.";
const char kExecutableFailure[] = "Fully-qualified path for the executable file cannot be retrieved.";
const char kFileVersionFailure[] = "Cannot retrieve the version of the specified module. Module path: [%1].";

// The running image must stay mapped for the life of the process.
void KeepModule(HMODULE) {}

}  // namespace

HMODULE GetProcessModuleHandle()
{
    const HMODULE module = ::GetModuleHandleW(nullptr);
    if (module == nullptr) {
        const DWORD error = ::GetLastError();
        // GetLastError is read straight after the failing call, before any other call can
        // overwrite it.
        throw exc::win_sys_exc_t("Failed to get module handle for calling process.", error);
    }
    return module;
}

win_module_t GetProcessModule()
{
    const HMODULE module = GetProcessModuleHandle();
    return win_module_t(&KeepModule, module, GetModulePath(module, kProcessModuleFailure));
}

std::wstring GetExecutablePath()
{
    // A null module makes GetModuleFileNameW report the executable's own path.
    return GetModulePath(nullptr, kExecutableFailure);
}

std::wstring GetModulePath(HMODULE module, const char* failureText)
{
    // A path that does not fit is cut to the buffer and reported with 122 (on
    // XP without an error), so a result that fills the buffer means "longer".
    for (DWORD size = MAX_PATH;; size *= 2) {
        std::wstring path(size, L'\0');
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetModuleFileNameW(module, &path[0], size);
        if (length == 0) {
            const DWORD error = ::GetLastError();
            throw exc::win_sys_exc_t(failureText, error);
        }
        // Sizes run 260, 520, 1040 and so on up to 66560. A result shorter than the buffer is
        // whole; for example, a 300-character path fits in the second round of 520.
        if (length < size) {
            path.resize(length);
            return path;
        }
        // 66560 is the first size at or above kLongestModulePath, so a buffer still full after
        // that round ends the loop with ERROR_INSUFFICIENT_BUFFER.
        if (size >= kLongestModulePath)
            throw exc::win_sys_exc_t(failureText, ERROR_INSUFFICIENT_BUFFER);
    }
}

std::vector<std::uint8_t> ReadVersionResource(const std::wstring& path)
{
    try {
        DWORD ignored = 0;
        // A size of 0 signals failure; otherwise the buffer below is sized exactly to it.
        const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0) {
            const DWORD error = ::GetLastError();
            throw exc::win_sys_exc_t("Size of the version resource is unknown.", error);
        }
        std::vector<std::uint8_t> resource(size);
        if (!::GetFileVersionInfoW(path.c_str(), 0, size, resource.data())) {
            const DWORD error = ::GetLastError();
            throw exc::win_sys_exc_t("GetFileVersionInfo() function call has failed.", error);
        }
        return resource;
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to get a file version property. File path: [%1]",
                                strings::WideToAnsiNoThrow(path), e);
    }
}

VS_FIXEDFILEINFO GetModuleFileVersion(const std::wstring& path)
{
    try {
        std::vector<std::uint8_t> resource = ReadVersionResource(path);
        void* block = nullptr;
        UINT length = 0;
        // The root block "\\" holds the fixed version info; a null block or a zero length counts
        // as failure just like a false return.
        if (!::VerQueryValueW(resource.data(), L"\\", &block, &length) || block == nullptr || length == 0) {
            const DWORD error = ::GetLastError();
            throw exc::win_sys_exc_t("Module version cannot be extracted from the version resource.", error);
        }
        VS_FIXEDFILEINFO info{};
        // At most sizeof(info) bytes are copied, and a shorter block leaves the rest zeroed by the
        // value-initialisation above.
        std::memcpy(&info, block, std::min<std::size_t>(length, sizeof(info)));
        return info;
    } catch (const std::exception& e) {
        exc::RethrowWithMessage(kFileVersionFailure, strings::WideToAnsiNoThrow(path), e);
    }
}

std::wstring GetModuleComments(const std::wstring& path)
{
    static const wchar_t* const kCommentBlocks[] = {
        L"\\StringFileInfo\\040004B0\\Comments",  // language-neutral, Unicode
        L"\\StringFileInfo\\040904B0\\Comments",  // US English, Unicode
    };
    try {
        std::vector<std::uint8_t> resource = ReadVersionResource(path);
        for (const wchar_t* block : kCommentBlocks) {
            void* text = nullptr;
            UINT length = 0;
            // The first table that has a Comments entry wins; a false return just moves on to the
            // next table.
            if (::VerQueryValueW(resource.data(), block, &text, &length) && text != nullptr) {
                const auto* characters = static_cast<const wchar_t*>(text);
                // wcsnlen bounds the text, so it stops at the first null within the reported
                // length.
                return std::wstring(characters, ::wcsnlen(characters, length));
            }
        }
        return std::wstring();
    } catch (const std::exception& e) {
        exc::RethrowWithMessage(kFileVersionFailure, strings::WideToAnsiNoThrow(path), e);
    }
}

std::wstring FormatFileVersion(std::uint32_t mostSignificant, std::uint32_t leastSignificant)
{
    return std::to_wstring(HIWORD(mostSignificant)) + L"." + std::to_wstring(LOWORD(mostSignificant)) + L"." +
           std::to_wstring(HIWORD(leastSignificant)) + L"." + std::to_wstring(LOWORD(leastSignificant));
}

}  // namespace win
