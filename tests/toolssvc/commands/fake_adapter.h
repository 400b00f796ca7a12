#pragma once
// An adapter of the network model with fixed answers, for the steps that only
// ask an adapter for its name and GUID, and for the adapter table.

#include "registry/network_adapter.h"

#include <boost/shared_ptr.hpp>

#include <stdexcept>
#include <string>

namespace test {

class fake_adapter_t : public registry::IRegistryNetworkAdapter {
public:
    std::wstring pnpInstanceId = L"PCI\\VEN_8086&DEV_100F\\3&61AAA01&0&88";
    std::int32_t instanceIndex = -1;
    GUID guid = {0x3f1a9c2e, 0x5b7d, 0x4e2f, {0x8a, 0x1b, 0x0c, 0x9d, 0x8e, 0x7f, 0x6a, 0x5b}};
    std::wstring connectionName = L"lo";
    std::int32_t pciSlotNumber = -1;
    std::wstring description = L"Fake adapter";
    // Fields that throw when asked, as the model's do for unreadable values.
    bool classGuidFails = false;
    bool interfacesFail = false;

    std::wstring GetPnpInstanceId() const override { return pnpInstanceId; }
    std::int32_t GetInstanceIndex() const override { return instanceIndex; }
    GUID GetGuid() const override { return guid; }
    std::wstring GetConnectionName() const override { return connectionName; }
    std::int32_t GetPciSlotNumber() const override { return pciSlotNumber; }
    std::wstring GetDescription() const override { return description; }
    std::wstring GetClass() const override { return L"Net"; }
    GUID GetClassGuid() const override
    {
        if (classGuidFails)
            throw std::runtime_error("no class GUID");
        return {0x4d36e972, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
    }
    bool IsLinked() const override { return true; }
    unsigned int GetConfigFlags() const override { return 0; }
    registry::network_interfaces_t GetInterfaces() const override
    {
        if (interfacesFail)
            throw std::runtime_error("no interfaces");
        return registry::network_interfaces_t();
    }
    boost::shared_ptr<registry::CRegistryNetworkInterface> GetInterface(const GUID&) const override
    {
        return boost::shared_ptr<registry::CRegistryNetworkInterface>();
    }
};

// The fake adapter's GUID as Windows names the adapter in its address list.
inline const char* FakeAdapterSystemName()
{
    return "{3F1A9C2E-5B7D-4E2F-8A1B-0C9D8E7F6A5B}";
}

}  // namespace test
