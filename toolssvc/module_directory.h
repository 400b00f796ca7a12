#pragma once
// Where the running executable lies: config.xml and the guest agent package
// are looked up there.

#include <string>

namespace toolssvc {

// The executable's folder with a trailing "\", however long its path. Throws
// exc::win_sys_exc_t when the system cannot tell the executable's path.
std::wstring GetModuleDirectory();

// The text up to and including its last "\"; a text without one, whole and
// followed by "\".
std::wstring DirectoryOf(const std::wstring& path);

}  // namespace toolssvc
