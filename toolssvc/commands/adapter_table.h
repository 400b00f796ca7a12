#pragma once
// The table of all network adapters that the network configuration writes to
// its log before it configures them.

#include "registry/network_adapter.h"

#include <string>

namespace toolssvc {

// One block per adapter, numbered from 1, between two banners; each line ends
// with "\n". A field whose reading throws shows "n/a" and the adapter gets
// one warning on the service's log; the other fields and adapters are still
// listed.
std::wstring BuildAdapterTable(const registry::network_adapters_t& adapters);

}  // namespace toolssvc
