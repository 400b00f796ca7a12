#include "framework/strings/text_tools.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace strings {
namespace {

template <typename String>
String ReplaceAllIn(const String& text, const String& pattern, const String& replacement)
{
    // An empty pattern would match between every two characters.
    if (pattern.empty())
        return text;
    return boost::algorithm::replace_all_copy(text, pattern, replacement);
}

}  // namespace

std::string Trim(const std::string& text, const std::string& characters)
{
    return boost::algorithm::trim_copy_if(text, boost::algorithm::is_any_of(characters));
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
    std::vector<std::string> braced;
    braced.reserve(items.size());
    for (const std::string& item : items)
        braced.push_back('{' + item + '}');
    return boost::algorithm::join(braced, ", ");
}

}  // namespace strings
