#include "framework/win/paths.h"

#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"

#include <cwchar>
#include <cwctype>

namespace fs {
namespace {

template <typename Char>
bool IsSeparator(Char c)
{
    return c == Char('\\') || c == Char('/');
}

template <typename Text>
std::size_t LastSeparatorOf(const Text& path)
{
    using Char = typename Text::value_type;
    const Char separators[] = {Char('\\'), Char('/'), Char(0)};
    return path.find_last_of(separators);
}

template <typename Text>
void SplitAtLastSeparator(const Text& path, Text& folder, Text& name)
{
    const std::size_t at = LastSeparatorOf(path);
    if (at == Text::npos) {
        folder.clear();
        name = path;
        return;
    }
    Text before = path.substr(0, at);
    name = path.substr(at + 1);
    folder = std::move(before);
}

template <typename Text>
Text Join(const Text& folder, const Text& name, const Text& separator)
{
    if (folder.empty())
        return name;
    if (IsSeparator(folder.back()))
        return folder + name;
    return folder + separator + name;
}

template <typename Text>
Text WithExtension(const Text& path, const Text& extension)
{
    using Char = typename Text::value_type;
    if (extension.empty())
        return path;
    if (extension[0] == Char('.'))
        return path + extension;
    return path + Char('.') + extension;
}

bool StartsWithLongPrefix(const std::wstring& path)
{
    return path.compare(0, 4, L"\\\\?\\") == 0;
}

}  // namespace

std::size_t FindLastSeparator(const std::string& path)
{
    return LastSeparatorOf(path);
}
std::size_t FindLastSeparator(const std::wstring& path)
{
    return LastSeparatorOf(path);
}

void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name)
{
    SplitAtLastSeparator(path, folder, name);
}

void SplitFolderAndName(const std::wstring& path, std::wstring& folder, std::wstring& name)
{
    SplitAtLastSeparator(path, folder, name);
}

std::wstring GetParentPath(const std::wstring& path)
{
    std::wstring folder, name;
    SplitFolderAndName(path, folder, name);
    return folder;
}

std::wstring GetFileName(const std::wstring& path)
{
    std::wstring folder, name;
    SplitFolderAndName(path, folder, name);
    return name;
}

std::string JoinPath(const std::string& folder, const std::string& name, const std::string& separator)
{
    return Join(folder, name, separator);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name, const std::wstring& separator)
{
    return Join(folder, name, separator);
}

std::wstring RemoveTrailingSeparator(const std::wstring& path)
{
    if (!path.empty() && IsSeparator(path.back()))
        return path.substr(0, path.size() - 1);
    return path;
}

std::wstring CombinePath(const std::wstring& a, const std::wstring& b)
{
    const std::wstring left = RemoveTrailingSeparator(a);
    const std::wstring right = RemoveTrailingSeparator(b);
    if (right.empty())
        return left;
    if (left.empty())
        return right;
    return left + L"\\" + right;
}

void SplitPathComponents(const std::wstring& path, std::vector<std::wstring>& components)
{
    components.clear();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

std::string AppendExtension(const std::string& path, const std::string& extension)
{
    return WithExtension(path, extension);
}

std::wstring AppendExtension(const std::wstring& path, const std::wstring& extension)
{
    return WithExtension(path, extension);
}

bool IsUncPath(const std::wstring& path)
{
    if (strings::StartsWithNoCase(path, L"\\\\?\\UNC"))
        return true;
    if (StartsWithLongPrefix(path))
        return false;
    return path.compare(0, 2, L"\\\\") == 0;
}

bool IsUncShareRoot(const std::wstring& path)
{
    if (path.compare(0, 2, L"\\\\") != 0)
        return false;
    std::vector<std::wstring> components;
    SplitPathComponents(path, components);
    if (components.size() == 2)
        return true;
    return components.size() == 4 && components[0] == L"?" && components[1] == L"UNC";
}

bool IsPathUnder(const std::wstring& path, const std::wstring& folder)
{
    if (::_wcsicmp(path.c_str(), folder.c_str()) == 0)
        return true;
    std::vector<std::wstring> pathParts, folderParts;
    SplitPathComponents(path, pathParts);
    SplitPathComponents(folder, folderParts);
    if (folderParts.size() > pathParts.size())
        return false;
    for (std::size_t i = 0; i < folderParts.size(); ++i) {
        if (::_wcsicmp(pathParts[i].c_str(), folderParts[i].c_str()) != 0)
            return false;
    }
    return true;
}

bool IsPathUnder(const std::string& path, const std::string& folder)
{
    return IsPathUnder(strings::Utf8ToWide(path), strings::Utf8ToWide(folder));
}

std::wstring AddLongPathPrefix(const std::wstring& path)
{
    if (path.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

std::wstring GetRootName(const std::wstring& path)
{
    if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]))
        return path.substr(0, 2);
    // Two separators and a server name; a third separator would make the
    // path something else (and "\\?\" stays a prefix, not a server).
    if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        const std::size_t end = path.find_first_of(L"\\/", 2);
        return path.substr(0, end);
    }
    return std::wstring();
}

bool IsAbsolutePath(const std::wstring& path)
{
    const std::wstring root = GetRootName(path);
    return !root.empty() && root.size() < path.size() && IsSeparator(path[root.size()]);
}

std::wstring ToLongPath(const std::wstring& path)
{
    // Slashes first, so "//server/share" takes the UNC form like
    // "\\server\share" instead of a drive prefix in front of it.
    std::wstring result = path;
    for (wchar_t& c : result) {
        if (c == L'/')
            c = L'\\';
    }
    if (IsAbsolutePath(result) && !StartsWithLongPrefix(result))
        result = AddLongPathPrefix(result);
    return result;
}

bool HasWildcards(const std::wstring& path)
{
    const std::size_t start = StartsWithLongPrefix(path) ? 4 : 0;
    return path.find_first_of(L"*?", start) != std::wstring::npos;
}

}  // namespace fs
