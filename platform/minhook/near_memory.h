#pragma once
// Executable memory for relays and trampolines within rel32 reach of a hook's
// target. System libraries may load gigabytes away from the program's own
// code, so every hook needs memory close to its target: blocks of one
// allocation unit each are taken near the target (probing downward from it
// first, then upward) and cut into fixed slots.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace minhook {

// Layout of one slot: the hook's in-flight count, the relay that the patch
// jumps to, and the trampoline.
constexpr std::size_t kSlotSize = 128;
constexpr std::size_t kCountOffset = 0;
constexpr std::size_t kRelayOffset = 8;
constexpr std::size_t kRelaySize = 24;
constexpr std::size_t kTrampolineOffset = 32;

// Not thread-safe: the engine's lock guards it.
class slot_pool_t {
public:
    slot_pool_t() = default;
    slot_pool_t(const slot_pool_t&) = delete;
    slot_pool_t& operator=(const slot_pool_t&) = delete;
    // Slots still in use at the end stay allocated: code may still run in them.
    ~slot_pool_t() = default;

    // A zero-filled slot whose every byte is in rel32 reach of `target`;
    // null when no memory can be had there.
    std::uint8_t* Acquire(const void* target);
    // Fills the slot with int3, so a stray jump into it traps, and takes it
    // back; a block without used slots is freed.
    void Release(std::uint8_t* slot);

private:
    struct block_t {
        std::uint8_t* base = nullptr;
        std::vector<bool> used;
        std::size_t usedCount = 0;
    };

    std::uint8_t* TakeFrom(block_t& block);
    std::size_t BlockSize() const;

    std::vector<block_t> blocks_;
};

}  // namespace minhook
