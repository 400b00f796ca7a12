#pragma once
// The object behind a registry handler handle: its address is the handle
// value the host holds, and its id in the exported functions' registry.

namespace Windows {

struct CWindowsRegistryHandlerObject {};

}  // namespace Windows
