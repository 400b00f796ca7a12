#pragma once
// Maps keyed by GUID, ordered by the GUID's 16 bytes as they lie in memory,
// compared bytewise. Data1 to Data3 are stored little-endian, so this is not
// the order of the GUID texts: {00000100-...} comes before {00000001-...}.

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <cstring>
#include <map>

namespace registry {

struct guid_byte_less_t {
    bool operator()(const GUID& left, const GUID& right) const { return std::memcmp(&left, &right, sizeof(GUID)) < 0; }
};

template <typename T>
using guid_map_t = std::map<GUID, boost::shared_ptr<T>, guid_byte_less_t>;

}  // namespace registry
