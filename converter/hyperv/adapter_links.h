#pragma once
// The values through which the pieces of an adapter name one another: the
// class instance names its network configuration, the device its class
// instance, and the computer's base container and the network device
// interface classes list the device.

#include "converter/hyperv/create_context.h"
#include "converter/hyperv/device_class_instance.h"
#include "converter/hyperv/network_configuration.h"
#include "converter/hyperv/pnp_network_device.h"

namespace Windows {
namespace HyperV {

void LinkDeviceClassInstanceAndNetworkConfiguration(const context_t& context, const device_class_instance_t& instance,
                                                    const network_configuration_t& configuration);
void LinkDeviceClassInstanceAndPnpNetworkDevice(const context_t& context, const device_class_instance_t& instance,
                                                const pnp_network_device_t& device);
void LinkBaseContainer(const context_t& context);
void LinkDeviceClasses(const context_t& context);

}  // namespace HyperV
}  // namespace Windows
