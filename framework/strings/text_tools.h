#pragma once
// Small narrow and wide text tools shared across the framework.

#include <string>
#include <vector>

namespace strings {

// Removes every leading and trailing character that occurs in `characters`.
std::string Trim(const std::string& text, const std::string& characters);

// Replaces every occurrence of `pattern`, left to right; replaced text is not
// scanned again. An empty pattern leaves the text unchanged.
std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);
std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);

// "{a}, {b}, {c}"; an empty list gives empty text.
std::string JoinInBraces(const std::vector<std::string>& items);

}  // namespace strings
