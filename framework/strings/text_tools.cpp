#include "framework/strings/text_tools.h"

namespace strings {
namespace {

template <typename String>
String ReplaceAllIn(const String& text, const String& pattern, const String& replacement)
{
    if (pattern.empty())
        return text;
    String result;
    result.reserve(text.size());
    typename String::size_type from = 0;
    for (auto found = text.find(pattern); found != String::npos; found = text.find(pattern, from)) {
        result.append(text, from, found - from);
        result += replacement;
        from = found + pattern.size();
    }
    result.append(text, from, String::npos);
    return result;
}

}  // namespace

std::string Trim(const std::string& text, const std::string& characters)
{
    if (characters.empty())
        return text;
    const auto last = text.find_last_not_of(characters);
    if (last == std::string::npos)
        return std::string();
    const auto first = text.find_first_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::string ReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement)
{
    return ReplaceAllIn(text, pattern, replacement);
}

std::wstring ReplaceAll(const std::wstring& text, const std::wstring& pattern, const std::wstring& replacement)
{
    return ReplaceAllIn(text, pattern, replacement);
}

std::string JoinInBraces(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items) {
        if (!joined.empty())
            joined += ", ";
        joined += '{';
        joined += item;
        joined += '}';
    }
    return joined;
}

}  // namespace strings
