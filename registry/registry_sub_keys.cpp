#include "registry/registry_sub_keys.h"

#include "framework/exc/exc_base.h"

namespace registry {
namespace {

const boost::shared_ptr<IRegistryKey>& CheckKey(const boost::shared_ptr<IRegistryKey>& key)
{
    if (!key)
        throw exc::runtime_exc_t("ArgumentNull: registry");
    return key;
}

}  // namespace

CRegistrySubKeys::CRegistrySubKeys(const boost::shared_ptr<IRegistryKey>& key)
    : names_(CheckKey(key)->GetSubKeyNames()), key_(key)
{
}

std::vector<std::wstring> CRegistrySubKeys::Select(const boost::shared_ptr<IRegistryFilter>& filter) const
{
    if (!filter)
        throw exc::runtime_exc_t("ArgumentNull: filter");
    std::vector<std::wstring> selected;
    for (const std::wstring& name : names_) {
        if (filter->IsMatch(name))
            selected.push_back(name);
    }
    return selected;
}

}  // namespace registry
