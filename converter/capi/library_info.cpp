/*
 * Stores the module handle in an atomic, so the entry point can write it and exports on other
 * threads can read it without a lock. The path and the version are both derived from that handle.
 */
#include "converter/capi/library_info.h"

#include "framework/system/module_info.h"

#include <atomic>

namespace capi {
namespace {

std::atomic<HINSTANCE> libraryInstance{nullptr};

}  // namespace

void SetLibraryInstance(HINSTANCE instance) noexcept
{
    libraryInstance.store(instance);
}

HINSTANCE GetLibraryInstance() noexcept
{
    return libraryInstance.load();
}

std::wstring GetLibraryPath()
{
    return win::GetModulePath(GetLibraryInstance(), "Fully-qualified path for the module  cannot be retrieved.");
}

std::wstring GetFileVersionText(const std::wstring& path)
{
    const VS_FIXEDFILEINFO info = win::GetModuleFileVersion(path);
    // dwFileVersionMS holds the two high parts of the version and dwFileVersionLS the two low
    // ones.
    return win::FormatFileVersion(info.dwFileVersionMS, info.dwFileVersionLS);
}

}  // namespace capi
