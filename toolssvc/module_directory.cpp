/*
 * Finds the running executable's folder by cutting its full path just after the last backslash.
 */
#include "toolssvc/module_directory.h"

#include "framework/system/module_info.h"

namespace toolssvc {

std::wstring GetModuleDirectory()
{
    return DirectoryOf(win::GetExecutablePath());
}

std::wstring DirectoryOf(const std::wstring& path)
{
    const std::size_t separator = path.rfind(L'\\');
    if (separator == std::wstring::npos)
        return path + L"\\";
    // Keeps the separator: "C:\Tools\svc.exe" gives "C:\Tools\".
    return path.substr(0, separator + 1);
}

}  // namespace toolssvc
