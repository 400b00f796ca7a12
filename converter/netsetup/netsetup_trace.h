#pragma once
// Network setup properties, string lists and objects written to the library
// log with their key names, when the library log level asks for it.

#include "converter/netsetup/netsetup_dll.h"
#include "converter/netsetup/netsetup_records.h"

#include <string>
#include <vector>

namespace Windows {
namespace NetSetup {

// Checks the property and writes it as detail lines (from level 1 on).
void LogProperty(const _NETSETUP_PROPERTY& property);
// The same decisions and checks as LogProperty, writing nothing.
void TraceProperty(const _NETSETUP_PROPERTY& property);
void LogStringList(const std::string& label, const std::vector<std::wstring>& items);

// Every object of the type, unfiltered.
std::shared_ptr<CNetSetupObjectArray> GetObjectsOfType(CNetSetupDll& dll, std::uint32_t type);

}  // namespace NetSetup

namespace HyperV {

// At level 2: reads every property of every object of types 1, 2, 3, 4 and 7
// through the checks of TraceProperty; a failure ends its type's walk and is
// written as an error.
void DumpNetSetupObjects(NetSetup::CNetSetupDll& dll);
void DumpNetSetupObject(NetSetup::CNetSetupDll& dll, const _NETSETUP_OBJECT_ID& id);

}  // namespace HyperV
}  // namespace Windows
