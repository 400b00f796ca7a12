#pragma once
// Pools and byte helpers shared by the message tests.

#include "framework/io/message/binary_stream.h"
#include "framework/io/message/bufs_pool.h"
#include "framework/io/message/message.h"
#include "framework/io/message/message_data.h"
#include "support/memory_binary_stream.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace test {

using bytes_t = std::vector<std::uint8_t>;

// Free memory and time as a test sets them.
class FakePoolSystem : public io::block::pool_system_t {
public:
    std::uint64_t AvailablePhysicalMemory() override { return freeBytes; }
    std::uint64_t TickCount() override { return now; }

    std::uint64_t freeBytes = 8192ull * 1024 * 1024;
    std::uint64_t now = 1000000;
};

// A pool that remembers the largest size it was asked for.
class RecordingPool : public io::block::bufs_pool_t {
public:
    RecordingPool() : bufs_pool_t(16, 64, 1, 64 * 1024 * 1024) {}

    io::block::shared_block_t Get(std::size_t size) override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            largest_ = std::max(largest_, size);
            ++requests_;
        }
        return bufs_pool_t::Get(size);
    }

    std::size_t Largest() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return largest_;
    }

    std::size_t Requests() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }

private:
    mutable std::mutex lock_;
    std::size_t largest_ = 0;
    std::size_t requests_ = 0;
};

inline boost::shared_ptr<io::block::bufs_pool_t> MakePool()
{
    return boost::make_shared<io::block::bufs_pool_t>(16, 64, 1, 64 * 1024 * 1024);
}

// What a message writes, as bytes.
inline bytes_t Serialized(const io::message::IMessage& message,
                          const boost::shared_ptr<io::block::bufs_pool_t>& pool = MakePool())
{
    CMemoryBinaryStream stream;
    message.Serialize(stream, pool);
    return stream.Written();
}

// What an item writes to a byte stream, as bytes.
inline bytes_t ItemBytes(const io::message::IMessageData& item)
{
    CMemoryBinaryStream stream;
    item.Write(stream);
    return stream.Written();
}

inline bytes_t Concat(bytes_t first, const bytes_t& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace test
