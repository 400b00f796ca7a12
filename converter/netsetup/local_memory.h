#pragma once
// A block from the Windows local heap (the security descriptors that the SDDL
// conversion hands out), and a copy that refuses null pointers.

#include "framework/win/unique_resource.h"

#include <windows.h>

#include <cstddef>

namespace util {

// The converter's names for the operations of the framework's owner.
class LocalMemory : public win::local_memory_t<void> {
public:
    using unique_resource_t::unique_resource_t;

    // Gives the block back; nothing happens when none is held.
    void Free() noexcept { Reset(); }
    // Where a call can store a new block; a held block is freed first.
    HLOCAL* Receive() noexcept { return Put(); }
};

// Copies `size` bytes; nothing for 0 bytes, whatever the pointers. A null
// pointer with a non-zero size throws exc::runtime_exc_t "Invalid arguments.".
void SafeMemCopy(void* destination, const void* source, std::size_t size);

}  // namespace util
