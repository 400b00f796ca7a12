#pragma once
// Where the running executable lies: config.xml and the guest agent package
// are looked up there.

#include <string>

namespace toolssvc {

// The full path of the running executable, however long. Throws
// exc::win_sys_exc_t when the system cannot tell it.
//
// A small local stand-in: the framework's own executable-path function takes
// its place once it is available.
std::wstring GetExecutablePath();

// The executable's folder with a trailing "\".
std::wstring GetModuleDirectory();

// The text up to and including its last "\"; a text without one, whole and
// followed by "\".
std::wstring DirectoryOf(const std::wstring& path);

}  // namespace toolssvc
