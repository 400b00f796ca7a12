#pragma once
// A block from the Windows local heap (the security descriptors that the SDDL
// conversion hands out), and a copy that refuses null pointers.

#include <windows.h>

#include <cstddef>

namespace util {

class LocalMemory {
public:
    LocalMemory() noexcept = default;
    explicit LocalMemory(HLOCAL block) noexcept : block_(block) {}
    ~LocalMemory() { Free(); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;

    // Gives the block back; nothing happens when none is held.
    void Free() noexcept;

    HLOCAL Get() const noexcept { return block_; }
    // Where a call can store a new block; a held block is freed first.
    HLOCAL* Receive() noexcept
    {
        Free();
        return &block_;
    }

private:
    HLOCAL block_ = nullptr;
};

// Copies `size` bytes; nothing for 0 bytes, whatever the pointers. A null
// pointer with a non-zero size throws exc::runtime_exc_t "Invalid arguments.".
void SafeMemCopy(void* destination, const void* source, std::size_t size);

}  // namespace util
