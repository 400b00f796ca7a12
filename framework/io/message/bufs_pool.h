#pragma once
// A pool of released byte blocks, keyed by size, that hands them out again so
// that large buffers are not allocated over and over. A full pool keeps its
// largest blocks, and grows while requests keep missing and the machine has
// plenty of free memory.

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace io {
namespace block {

// A block's size always equals its capacity while it lies in the pool.
using storage_block_t = std::vector<char>;
using shared_block_t = boost::shared_ptr<storage_block_t>;

// What the pool asks of the machine for its growth rule. Tests hand a pool
// their own implementation to choose the free memory and the time.
class pool_system_t {
public:
    virtual ~pool_system_t() = default;
    // Free physical memory in bytes; 0 when it cannot be read.
    virtual std::uint64_t AvailablePhysicalMemory() = 0;
    // Milliseconds since the system started; does not wrap.
    virtual std::uint64_t TickCount() = 0;
};

// GlobalMemoryStatusEx and GetTickCount64.
boost::shared_ptr<pool_system_t> SystemPoolEnvironment();

class bufs_pool_t {
public:
    // `capacity` blocks at first, at most `maxCapacity` after growth; only
    // requests and blocks from minBlockSize up to maxBlockSize go through the
    // free list.
    bufs_pool_t(std::uint64_t capacity, std::uint64_t maxCapacity, std::size_t minBlockSize, std::size_t maxBlockSize,
                boost::shared_ptr<pool_system_t> system = SystemPoolEnvironment());
    virtual ~bufs_pool_t();
    bufs_pool_t(const bufs_pool_t&) = delete;
    bufs_pool_t& operator=(const bufs_pool_t&) = delete;

    // A block of at least `size` bytes: the smallest stored one that fits, or a
    // new zero-filled block of exactly `size` bytes. Virtual so that a caller
    // can watch or limit what is asked of the pool.
    virtual shared_block_t Get(std::size_t size);
    // Offers a block back; it is kept, replaces a smaller stored block, or is
    // dropped.
    void Put(shared_block_t block);

    std::uint64_t GetCapacity() const;
    std::size_t GetFreeBlockCount() const;
    std::uint64_t GetHits() const;
    std::uint64_t GetMisses() const;

private:
    bool IsFull() const;
    bool Grow();
    // Under the lock: makes room for a block of `size` bytes in a full list;
    // false when the block is not worth keeping.
    bool MakeRoom(std::size_t size);

    mutable std::mutex lock_;
    std::multimap<std::size_t, shared_block_t> free_;
    std::uint64_t hits_ = 0;
    std::uint64_t misses_ = 0;
    std::uint64_t capacity_;
    std::uint64_t maxCapacity_;
    std::size_t minBlockSize_;
    std::size_t maxBlockSize_;
    std::uint64_t nextGrowTick_ = 0;
    boost::shared_ptr<pool_system_t> system_;
};

}  // namespace block
}  // namespace io
