#pragma once
// Names of the network setup library's property keys, for traces only.

#include "converter/netsetup/netsetup_records.h"

#include <cstddef>
#include <map>
#include <string>

namespace Windows {
namespace NetSetup {

struct SPropertyKeyName {
    _NETSETUPPROPKEY Key;
    const wchar_t* Name;
};

extern const SPropertyKeyName PropertyKeyNames[];
extern const std::size_t PropertyKeyNameCount;

// Orders keys by their 20 bytes; a null key throws "Invalid arguments.".
struct ComparePropertyKeys {
    bool operator()(const _NETSETUPPROPKEY* left, const _NETSETUPPROPKEY* right) const;
    bool operator()(const _NETSETUPPROPKEY& left, const _NETSETUPPROPKEY& right) const
    {
        return (*this)(&left, &right);
    }
};

using property_key_name_map_t = std::map<_NETSETUPPROPKEY, std::wstring, ComparePropertyKeys>;

// The first row of a key names it.
property_key_name_map_t BuildPropertyKeyNameMap();

// Built once, at library load; empty text for a key without a name.
const property_key_name_map_t& PropertyKeyNameMap();
std::wstring PropertyKeyName(const _NETSETUPPROPKEY& key);

}  // namespace NetSetup
}  // namespace Windows
