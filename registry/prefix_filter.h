#pragma once
// Subkey names that begin with a given device or instance id. Ids carry
// characters that regular expressions give a meaning (Hyper-V devices are
// named "VMBUS\{f8615163-...}", the loopback adapter "*msloop"), so the match
// is a plain comparison of the literal text, without regard to case.

#include "registry/registry_filter.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace registry {

// Named and typed as the anchored pattern "^" + prefix that it stands for.
class CRegistryPrefixFilter : public IRegistryFilter {
public:
    explicit CRegistryPrefixFilter(std::wstring prefix);

    std::wstring GetName() const override;
    GUID GetType() const override;
    bool IsMatch(const std::wstring& name) const override;

private:
    std::wstring prefix_;
};

boost::shared_ptr<IRegistryFilter> MakePrefixFilter(const std::wstring& prefix);

}  // namespace registry
