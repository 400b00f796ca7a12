#include "registry/registry_filter.h"

#include "framework/exc/exc_base.h"
#include "registry/constants.h"

namespace registry {
namespace {

const std::wstring& CheckPattern(const std::wstring& pattern)
{
    if (pattern.empty())
        throw exc::runtime_exc_t("ArgumentNull: pattern");
    return pattern;
}

}  // namespace

CRegistryRegexFilter::CRegistryRegexFilter(const std::wstring& pattern)
    : pattern_(CheckPattern(pattern)),
      expression_(pattern_, std::regex_constants::ECMAScript | std::regex_constants::icase)
{
}

boost::shared_ptr<CRegistryRegexFilter> CRegistryRegexFilter::Create(const std::wstring& pattern)
{
    return boost::shared_ptr<CRegistryRegexFilter>(new CRegistryRegexFilter(pattern));
}

std::wstring CRegistryRegexFilter::GetName() const
{
    return pattern_;
}

GUID CRegistryRegexFilter::GetType() const
{
    return kRegexFilterType;
}

bool CRegistryRegexFilter::IsMatch(const std::wstring& name) const
{
    return std::regex_search(name, expression_);
}

std::wstring GuidFilterPattern()
{
    return L"\\{" + std::wstring(kVersion4GuidPattern) + L"\\}";
}

// Compiling an expression costs more than most listings that use it, and a
// filter never changes once built: every caller shares one.
boost::shared_ptr<IRegistryFilter> MakeGuidFilter()
{
    static const boost::shared_ptr<IRegistryFilter> filter = CRegistryRegexFilter::Create(GuidFilterPattern());
    return filter;
}

boost::shared_ptr<IRegistryFilter> MakeDigitsFilter()
{
    static const boost::shared_ptr<IRegistryFilter> filter = CRegistryRegexFilter::Create(kDigitsFilterPattern);
    return filter;
}

}  // namespace registry
