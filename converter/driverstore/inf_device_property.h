/*
 * Callers normally pass a type number to SaveDeviceProperty, which picks the saver; each saver can
 * also be called directly when the target type is known.
 */
#pragma once
// AddReg entries stored as typed device properties instead of registry
// values; each target type accepts only the entry kinds it can convert.

#include "converter/driverstore/device_property.h"
#include "converter/infsetup/inf_registry.h"

#include <cstdint>

namespace Windows {
namespace InfSetup {

using DeviceSetup::DevicePropertyKey;

// Throws for a type number with no saver; otherwise the chosen saver's checks apply.
void SaveDeviceProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey, std::uint32_t type,
                        const CInfSetupFileRegistry& entry);

void SaveBinaryProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry);
void SaveInt32Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                       const CInfSetupFileRegistry& entry);
void SaveUInt32Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry);
void SaveInt64Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                       const CInfSetupFileRegistry& entry);
// Unlike the other integer savers, refuses string text that has no leading digits.
void SaveUInt64Property(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry);
void SaveStringProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                        const CInfSetupFileRegistry& entry);
// Accepts binary bytes written as is, or SDDL text converted first.
void SaveSecurityDescriptorProperty(const DeviceSetup::key_t& key, const DevicePropertyKey& propertyKey,
                                    const CInfSetupFileRegistry& entry);

}  // namespace InfSetup
}  // namespace Windows
