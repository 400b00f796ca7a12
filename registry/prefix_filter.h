#pragma once
// Subkey names that begin with a given device or instance id. Ids carry
// characters that regular expressions give a meaning: Hyper-V devices are
// named "VMBUS\{f8615163-...}", the loopback adapter "*msloop". Used as a
// pattern as they are, such ids either fail to compile or match the wrong
// keys, so the filter escapes them into a literal prefix.

#include "registry/registry_filter.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace registry {

// "^" + the text with every ECMAScript special character escaped.
std::wstring LiteralPrefixPattern(const std::wstring& prefix);

// A case-insensitive prefix match of the literal text.
boost::shared_ptr<IRegistryFilter> MakePrefixFilter(const std::wstring& prefix);

}  // namespace registry
