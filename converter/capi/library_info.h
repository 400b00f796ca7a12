#pragma once
// What the host asks about the library before it uses it: the library file,
// its file version and the protocol of its exported interface.

#include <windows.h>

#include <cstdint>
#include <string>

namespace capi {

// The protocol of the exported interface.
constexpr std::uint32_t kProtocolNumber = 27022024;

// The library's own module, kept by the library entry point; null before it
// is attached and after it is detached (the running executable then answers).
void SetLibraryInstance(HINSTANCE instance) noexcept;
HINSTANCE GetLibraryInstance() noexcept;

// The full path of the library file, however long.
std::wstring GetLibraryPath();
// The file version of a module file as four decimal numbers joined by dots.
std::wstring GetFileVersionText(const std::wstring& path);

}  // namespace capi
