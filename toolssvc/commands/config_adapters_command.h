#pragma once
// The network configuration command. After a restore onto new virtual
// hardware the adapters appear one by one while Windows installs their
// drivers: the command waits until the adapters that the restore
// specification names are in the registry, logs a table of all adapters,
// finds each mapping's adapter by PCI slot number or device instance id, and
// re-applies the mapping's saved addresses and DNS servers to it through
// netsh and ipconfig. In a directory-services restore boot it only waits.

#include "toolssvc/command.h"
#include "toolssvc/command_runner.h"

#include "framework/net/adapter_addresses.h"
#include "registry/network_adapter.h"
#include "registry/registry_key.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace toolssvc {

// Exactly one of PCI slot number and device instance id is given.
bool IsValidMapping(const CNetworkMapping& mapping);
// By PCI slot number when the mapping gives one (a number above 2147483647
// matches no adapter), else by device instance id: a part of the adapter's
// PnP instance id, without regard to case. An adapter whose fields cannot be
// read matches nothing.
bool MappingMatchesAdapter(const CNetworkMapping& mapping, const registry::IRegistryNetworkAdapter& adapter);

class CConfigAdaptersCommand : public IZorvoToolsCommand {
public:
    using adapter_ptr_t = boost::shared_ptr<registry::IRegistryNetworkAdapter>;
    // The key that stands for HKLM\SYSTEM\CurrentControlSet, opened for reading.
    using control_set_provider_t = std::function<boost::shared_ptr<registry::RegistryKey>()>;
    // The guest's IPv6 unicast addresses.
    using ipv6_addresses_provider_t = std::function<std::vector<io::net::local_address_t>()>;

    static constexpr std::uint32_t kRunnerTimeoutMs = 300000;

    // The context outlives the command.
    static boost::shared_ptr<CConfigAdaptersCommand> Create(CCommandContext& context, bool waitOnly);

    // Throws what opening the registry, the stop-event waits and the netsh and
    // ipconfig runs throw (a runner time-out, for one); the mappings not yet
    // configured then stay as they are.
    void Execute() override;

    // Seams of the tests: the live registry and the live address list unless set.
    void SetControlSetProvider(control_set_provider_t provider) { controlSet_ = std::move(provider); }
    void SetIpv6AddressesProvider(ipv6_addresses_provider_t provider) { ipv6Addresses_ = std::move(provider); }

    // The addresses of the mapping (DHCP, or each static entry in order) and
    // the adapter's connection name recorded in the context.
    void ConfigureAddresses(const CNetworkMapping& mapping, const adapter_ptr_t& adapter);
    // The mapping's DNS servers, or DNS from DHCP for a DHCP mapping without any.
    void ConfigureDns(const CNetworkMapping& mapping, const adapter_ptr_t& adapter);

    // The single steps; `name` is a connection name that quotes safely.
    void SetDhcpAddresses(const std::wstring& name, const GUID& adapterGuid);
    // `first` tells the first entry of its family in the mapping; it turns
    // false once an entry of the family was applied.
    void SetStaticIpv4Addresses(const std::wstring& name, const SNetworkAddress& entry, bool& first);
    void SetIpv6Address(const std::wstring& name, const SNetworkAddress& entry, bool& first);
    void DeleteDnsServers(const std::wstring& name);
    void SetDnsFromDhcp(const std::wstring& name);
    void SetStaticDns(const CNetworkMapping& mapping, const std::wstring& name);

    // A non-zero exit code is a warning, not a failure.
    void RunNetsh(const std::wstring& arguments);
    void RunIpconfig(const std::wstring& arguments);

    const CCommandRunner& NetshRunner() const { return netsh_; }
    const CCommandRunner& IpconfigRunner() const { return ipconfig_; }
    bool IsWaitOnly() const { return waitOnly_; }

private:
    CConfigAdaptersCommand(CCommandContext& context, bool waitOnly);

    // The adapter list as last read; empty when none was read.
    registry::network_adapters_t WaitForAdapters(const std::vector<CNetworkMapping>& mappings);
    boost::shared_ptr<registry::RegistryKey> OpenControlSet() const;
    std::vector<io::net::local_address_t> ListIpv6Addresses() const;

    void ConfigureMapping(const CNetworkMapping& mapping, const registry::network_adapters_t& adapters);
    bool ConfigureBySlot(const CNetworkMapping& mapping, const registry::network_adapters_t& adapters);
    bool ConfigureByInstanceId(const CNetworkMapping& mapping, const registry::network_adapters_t& adapters);
    bool ConfigureAdapter(const CNetworkMapping& mapping, const adapter_ptr_t& adapter);
    // The adapter's connection name; an error and nothing for one that would
    // break out of its quotes on a command line.
    boost::optional<std::wstring> QuotableConnectionName(const registry::IRegistryNetworkAdapter& adapter) const;

    CCommandContext& context_;
    bool waitOnly_;
    CCommandRunner netsh_;
    CCommandRunner ipconfig_;
    control_set_provider_t controlSet_;
    ipv6_addresses_provider_t ipv6Addresses_;
};

}  // namespace toolssvc
