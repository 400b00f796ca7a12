#pragma once
// The reference of the adapter listing: the keys and values the network
// model's listing of standard adapters reads, read with plain
// RegOpenKeyExW/RegEnumKeyExW/RegQueryValueExW, each key opened once per
// listing. It answers what the model's listing answers for the benchmark's
// registry (adapters whose connection names their device instance).

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct raw_adapter_t {
    std::wstring guid;  // lower case, braced
    std::wstring name;
    std::wstring pnpInstanceId;
    std::wstring deviceDesc;
    std::wstring deviceClass;
    std::wstring classGuid;
    std::wstring service;
    DWORD configFlags = 0;
    std::vector<std::wstring> ipConfig;
    std::int32_t pciSlotNumber = -1;
    std::int32_t instanceIndex = -1;
    bool linked = false;
};

// `root` stands for SYSTEM\CurrentControlSet. In the order of the lower-case
// GUID texts.
std::vector<raw_adapter_t> RawAdapterListing(HKEY root);

}  // namespace bench
