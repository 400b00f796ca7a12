#include "registry/prefix_filter.h"

namespace registry {
namespace {

bool IsSpecial(wchar_t c)
{
    static const wchar_t kSpecial[] = L"\\^$.|?*+()[]{}";
    for (const wchar_t* special = kSpecial; *special; ++special) {
        if (c == *special)
            return true;
    }
    return false;
}

}  // namespace

std::wstring LiteralPrefixPattern(const std::wstring& prefix)
{
    std::wstring pattern = L"^";
    pattern.reserve(1 + 2 * prefix.size());
    for (const wchar_t c : prefix) {
        if (IsSpecial(c))
            pattern += L'\\';
        pattern += c;
    }
    return pattern;
}

boost::shared_ptr<IRegistryFilter> MakePrefixFilter(const std::wstring& prefix)
{
    return CRegistryRegexFilter::Create(LiteralPrefixPattern(prefix));
}

}  // namespace registry
