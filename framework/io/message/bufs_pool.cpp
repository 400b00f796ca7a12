#include "framework/io/message/bufs_pool.h"

#include "framework/format/format.h"
#include "framework/logging/log_section.h"

#include <windows.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace io {
namespace block {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Growth needs this much free physical memory, and takes at most 1/130 of it.
constexpr std::uint64_t kLeastFreeMiBForGrowth = 4096;
constexpr std::uint64_t kFreeMiBPerBlock = 130;
constexpr std::uint64_t kGrowthIntervalMs = 1000;
// Frequent hits mean the pool is big enough.
constexpr std::uint64_t kHitsPerMissThatStopGrowth = 100;

class system_pool_environment_t : public pool_system_t {
public:
    std::uint64_t AvailablePhysicalMemory() override
    {
        MEMORYSTATUSEX status = {};
        status.dwLength = sizeof(status);
        return ::GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
    }

    std::uint64_t TickCount() override { return ::GetTickCount64(); }
};

}  // namespace

boost::shared_ptr<pool_system_t> SystemPoolEnvironment()
{
    static const boost::shared_ptr<pool_system_t> system = boost::make_shared<system_pool_environment_t>();
    return system;
}

bufs_pool_t::bufs_pool_t(std::uint64_t capacity, std::uint64_t maxCapacity, std::size_t minBlockSize,
                         std::size_t maxBlockSize, boost::shared_ptr<pool_system_t> system)
    : capacity_(capacity),
      maxCapacity_(maxCapacity),
      minBlockSize_(minBlockSize),
      maxBlockSize_(maxBlockSize),
      system_(system ? std::move(system) : SystemPoolEnvironment())
{
}

bufs_pool_t::~bufs_pool_t() = default;

shared_block_t bufs_pool_t::Get(std::size_t size)
{
    if (size >= minBlockSize_ && size <= maxBlockSize_) {
        std::lock_guard<std::mutex> hold(lock_);
        // The first of equal capacities is the one stored first.
        const auto fit = free_.lower_bound(size);
        if (fit != free_.end()) {
            shared_block_t block = std::move(fit->second);
            free_.erase(fit);
            ++hits_;
            return block;
        }
        if (IsFull())
            ++misses_;
    }
    return boost::make_shared<storage_block_t>(size);
}

void bufs_pool_t::Put(shared_block_t block)
{
    if (!block)
        return;
    const std::size_t size = block->capacity();
    // A block of exactly maxBlockSize is never kept, although Get serves such
    // a request.
    if (size < minBlockSize_ || size >= maxBlockSize_)
        return;
    block->resize(size);

    std::lock_guard<std::mutex> hold(lock_);
    if (IsFull() && !MakeRoom(size))
        return;
    // A multimap inserts after the blocks of equal capacity.
    free_.emplace(size, std::move(block));
}

bool bufs_pool_t::MakeRoom(std::size_t size)
{
    // A growth by a step of 0 leaves the list full: it still has to make room,
    // or every such growth would add a block beyond the capacity.
    if (Grow() && !IsFull())
        return true;
    if (free_.empty())
        return false;
    const auto smallest = free_.begin();
    if (smallest->first >= size)
        return false;
    free_.erase(smallest);
    return true;
}

bool bufs_pool_t::IsFull() const
{
    return free_.size() >= capacity_;
}

bool bufs_pool_t::Grow()
{
    if (capacity_ >= maxCapacity_ || misses_ < capacity_ || hits_ >= kHitsPerMissThatStopGrowth * misses_)
        return false;
    const std::uint64_t now = system_->TickCount();
    if (now < nextGrowTick_)
        return false;
    nextGrowTick_ = now + kGrowthIntervalMs;

    const std::uint64_t freeMiB = system_->AvailablePhysicalMemory() / kMiB;
    if (freeMiB < kLeastFreeMiBForGrowth)
        return false;
    std::uint64_t step = system_->AvailablePhysicalMemory() / kMiB / kFreeMiBPerBlock;
    if (step == 0)
        return false;
    step = std::min({step, capacity_ / 2, maxCapacity_ - capacity_});

    logging::DefaultSection().Info(
        strings::Format("[dbg] Increasing buffer pool size from %1 to %2 (mem avail: %3 MB, hits: %4, misses: %5)",
                        capacity_, capacity_ + step, freeMiB, hits_, misses_));
    hits_ = 0;
    misses_ = 0;
    capacity_ += step;
    return true;
}

std::uint64_t bufs_pool_t::GetCapacity() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return capacity_;
}

std::size_t bufs_pool_t::GetFreeBlockCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return free_.size();
}

std::uint64_t bufs_pool_t::GetHits() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return hits_;
}

std::uint64_t bufs_pool_t::GetMisses() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return misses_;
}

}  // namespace block
}  // namespace io
