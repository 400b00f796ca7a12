#pragma once
// The object behind a registry handler handle: its address is the handle
// value the host holds, and its id in the exported functions' registry. All
// live handles share one registry handler, built with the first and
// destroyed with the last.

#include "converter/registry/windows_registry_handler.h"

#include <memory>

namespace Windows {

struct CWindowsRegistryHandlerObject {};

// A new handle object; the first one builds the shared handler, whose failure
// propagates with the live-handle count unchanged. Releasing the last owner
// of the last handle destroys the handler.
std::shared_ptr<CWindowsRegistryHandlerObject> CreateRegistryHandlerObject();

// The shared handler; throws when no handle lives.
std::shared_ptr<CWindowsRegistryHandler> GetRegistryHandler();

}  // namespace Windows
