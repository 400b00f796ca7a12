#pragma once
// Whether Windows was booted for a directory-services restore: then only the
// adapter wait and the ping run, and the service does not remove itself.

#include "registry/registry_key.h"

#include <boost/shared_ptr.hpp>

#include <functional>

namespace toolssvc {

// True exactly when "OptionValue" under the SafeBoot option key
// (SYSTEM\CurrentControlSet\Control\SafeBoot\Option) is 3. Computed once per
// process, also when several threads ask first at the same time; every
// failure reads as false.
bool IsDsrmMode();

// The key below which IsDsrmMode looks for SYSTEM\...: HKEY_LOCAL_MACHINE for
// reading in the 64-bit view, unless a test has put another root in place.
using dsrm_root_provider_t = std::function<boost::shared_ptr<registry::RegistryKey>()>;

// TEST HOOK ONLY; production code never uses it. Replaces the root for later
// computations and forgets the flag computed so far; an empty provider puts
// HKEY_LOCAL_MACHINE back. Call it while no other thread asks IsDsrmMode.
void ResetDsrmModeForTest(dsrm_root_provider_t rootProvider);

}  // namespace toolssvc
