#pragma once
// Text operations on Windows paths: separators, splitting, joining,
// extensions, UNC recognition and the long-path forms. Nothing here touches
// the file system. The backslash and the forward slash both separate.

#include <string>
#include <vector>

namespace fs {

// Index of the last "\" or "/"; npos when there is none.
std::size_t FindLastSeparator(const std::string& path);
std::size_t FindLastSeparator(const std::wstring& path);

// The text before and after the last separator; without one the folder is
// empty and the name is the whole text.
void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name);
void SplitFolderAndName(const std::wstring& path, std::wstring& folder, std::wstring& name);
std::wstring GetParentPath(const std::wstring& path);
std::wstring GetFileName(const std::wstring& path);

// The name alone when the folder is empty; folder + name when the folder ends
// in a separator; else folder + separator + name.
std::string JoinPath(const std::string& folder, const std::string& name, const std::string& separator);
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name, const std::wstring& separator);

// Removes one trailing separator, not more.
std::wstring RemoveTrailingSeparator(const std::wstring& path);

// One trailing separator removed from each side, then a + "\" + b; an empty
// side gives the other.
std::wstring CombinePath(const std::wstring& a, const std::wstring& b);

// The non-empty pieces between separators, in order.
void SplitPathComponents(const std::wstring& path, std::vector<std::wstring>& components);

// The path unchanged for an empty extension; path + extension when the
// extension starts with "."; else path + "." + extension.
std::string AppendExtension(const std::string& path, const std::string& extension);
std::wstring AppendExtension(const std::wstring& path, const std::wstring& extension);

// True for "\\?\UNC..." (any case) and for any other path that begins with
// "\\" but not "\\?\"; false for everything else, including "//server".
bool IsUncPath(const std::wstring& path);

// "\\server\share" or "\\?\UNC\server\share", with nothing after the share.
bool IsUncShareRoot(const std::wstring& path);

// True when the path is the folder or lies below it; components compare
// without regard to case.
bool IsPathUnder(const std::wstring& path, const std::wstring& folder);
bool IsPathUnder(const std::string& path, const std::string& folder);

// "\\?\UNC\" for a path that begins with two backslashes, else "\\?\", in
// front of the path.
std::wstring AddLongPathPrefix(const std::wstring& path);

// The form that passes MAX_PATH: an absolute path (a drive with a root
// folder, or a server path) gets the long-path prefix unless it has one, and
// every "/" becomes "\". A relative path keeps its text apart from the slashes.
std::wstring ToLongPath(const std::wstring& path);

// The root name as Windows path parsers see it: "C:" for a drive, "\\server"
// for a server path (either slash), empty otherwise.
std::wstring GetRootName(const std::wstring& path);
// A root name directly followed by a separator.
bool IsAbsolutePath(const std::wstring& path);

// True when the name holds "*" or "?" after a leading "\\?\": such a text
// is a search pattern, not the name of one file.
bool HasWildcards(const std::wstring& path);

}  // namespace fs
