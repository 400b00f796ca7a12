#include "registry/prefix_filter.h"

#include "registry/constants.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <utility>

namespace registry {

CRegistryPrefixFilter::CRegistryPrefixFilter(std::wstring prefix) : prefix_(std::move(prefix)) {}

std::wstring CRegistryPrefixFilter::GetName() const
{
    return L"^" + prefix_;
}

GUID CRegistryPrefixFilter::GetType() const
{
    return kRegexFilterType;
}

bool CRegistryPrefixFilter::IsMatch(const std::wstring& name) const
{
    return boost::algorithm::istarts_with(name, prefix_);
}

boost::shared_ptr<IRegistryFilter> MakePrefixFilter(const std::wstring& prefix)
{
    return boost::make_shared<CRegistryPrefixFilter>(prefix);
}

}  // namespace registry
