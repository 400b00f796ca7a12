#include "platform/minhook/near_memory.h"

#include <windows.h>

#include <cstring>

namespace minhook {

namespace {

// rel32 reach less a margin, so data that the copied instructions address
// near their target stays in reach of the trampoline too.
constexpr std::uintptr_t kReach = 0x7FF00000;

std::uintptr_t Granularity()
{
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

std::uintptr_t AlignDown(std::uintptr_t value, std::uintptr_t unit)
{
    return value / unit * unit;
}

bool InReach(std::uintptr_t target, std::uintptr_t base, std::uintptr_t size)
{
    const std::uintptr_t low = target > kReach ? target - kReach : 0;
    return base >= low && base + size <= target + kReach;
}

void* TryAllocate(std::uintptr_t address, std::uintptr_t size)
{
    return ::VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
}

// Walks the address space down from the target's allocation unit, one
// region at a time, and takes the highest free unit it can.
void* AllocateBelow(std::uintptr_t target, std::uintptr_t unit)
{
    const std::uintptr_t lowest = target > kReach ? target - kReach : unit;
    std::uintptr_t address = AlignDown(target, unit);
    while (address >= lowest && address >= unit) {
        MEMORY_BASIC_INFORMATION info{};
        if (::VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof(info)) == 0)
            return nullptr;
        const auto regionBase = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
        if (info.State == MEM_FREE) {
            if (regionBase + info.RegionSize < lowest + unit)
                return nullptr;
            const std::uintptr_t top = AlignDown(regionBase + info.RegionSize - unit, unit);
            const std::uintptr_t candidate = top < address ? top : address;
            if (candidate < regionBase) {
                address = AlignDown(regionBase - 1, unit);  // too small: go on below it
                continue;
            }
            if (candidate < lowest)
                return nullptr;
            if (void* block = TryAllocate(candidate, unit))
                return block;
            address = candidate - unit;
        } else {
            const auto base = info.AllocationBase ? reinterpret_cast<std::uintptr_t>(info.AllocationBase) : regionBase;
            address = AlignDown(base, unit) - unit;
        }
    }
    return nullptr;
}

void* AllocateAbove(std::uintptr_t target, std::uintptr_t unit)
{
    const std::uintptr_t highest = target + kReach - unit;
    std::uintptr_t address = AlignDown(target, unit) + unit;
    while (address <= highest) {
        MEMORY_BASIC_INFORMATION info{};
        if (::VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof(info)) == 0)
            return nullptr;
        if (info.State == MEM_FREE) {
            if (void* block = TryAllocate(address, unit))
                return block;
            address += unit;
        } else {
            address = AlignDown(reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize + unit - 1, unit);
        }
    }
    return nullptr;
}

}  // namespace

std::size_t slot_pool_t::BlockSize() const
{
    static const std::uintptr_t unit = Granularity();
    return unit;
}

std::uint8_t* slot_pool_t::Acquire(const void* target)
{
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    const std::size_t size = BlockSize();
    for (block_t& block : blocks_) {
        if (block.usedCount < block.used.size() && InReach(address, reinterpret_cast<std::uintptr_t>(block.base), size))
            return TakeFrom(block);
    }
    void* memory = AllocateBelow(address, size);
    if (!memory)
        memory = AllocateAbove(address, size);
    if (!memory)
        return nullptr;
    block_t block;
    block.base = static_cast<std::uint8_t*>(memory);
    block.used.assign(size / kSlotSize, false);
    blocks_.push_back(std::move(block));
    return TakeFrom(blocks_.back());
}

std::uint8_t* slot_pool_t::TakeFrom(block_t& block)
{
    for (std::size_t i = 0; i < block.used.size(); ++i) {
        if (!block.used[i]) {
            block.used[i] = true;
            ++block.usedCount;
            std::uint8_t* slot = block.base + i * kSlotSize;
            std::memset(slot, 0, kSlotSize);
            return slot;
        }
    }
    return nullptr;
}

void slot_pool_t::Release(std::uint8_t* slot)
{
    const std::size_t size = BlockSize();
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (slot < it->base || slot >= it->base + size)
            continue;
        std::memset(slot, 0xCC, kSlotSize);
        it->used[static_cast<std::size_t>(slot - it->base) / kSlotSize] = false;
        if (--it->usedCount == 0) {
            ::VirtualFree(it->base, 0, MEM_RELEASE);
            blocks_.erase(it);
        }
        return;
    }
}

}  // namespace minhook
