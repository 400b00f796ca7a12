/*
 * Wraps a block taken from a shared pool as a resizable data buffer, and gives the block back to
 * the pool when this buffer is its only holder. Make fetches the first block. Resize either reuses
 * the current block or swaps in a larger pooled one. Both the destructor and Resize ask
 * OwnsStorageAlone whether a block may go back to the pool.
 */
#include "framework/io/message/pooled_buf.h"

#include "framework/exc/exc_base.h"
#include "framework/io/message/type_name.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace io {
namespace block {

boost::shared_ptr<CPooledBuf> CPooledBuf::Make(std::size_t size, boost::shared_ptr<bufs_pool_t> pool)
{
    if (!pool)
        throw exc::CZorvoInternalError(NullPointerText<boost::shared_ptr<bufs_pool_t>>());
    shared_block_t block = pool->Get(size);
    return boost::make_shared<CPooledBuf>(std::move(block), std::move(pool), size);
}

CPooledBuf::CPooledBuf(shared_block_t block, boost::shared_ptr<bufs_pool_t> pool, std::size_t size)
    : block_(std::move(block)), pool_(std::move(pool)), size_(size)
{
}

CPooledBuf::~CPooledBuf()
{
    // While GetStorage's shared block is still held elsewhere, the block stays with that holder
    // instead of returning to the pool.
    if (!OwnsStorageAlone())
        return;
    try {
        pool_->Put(std::move(block_));
    } catch (...) {
        // A block that cannot go back to the pool is simply freed.
    }
}

char* CPooledBuf::Data()
{
    return block_ && !block_->empty() ? block_->data() : nullptr;
}

const char* CPooledBuf::Data() const
{
    return block_ && !block_->empty() ? block_->data() : nullptr;
}

std::size_t CPooledBuf::Size() const
{
    return size_;
}

void CPooledBuf::Resize(std::size_t size)
{
    const bool alone = OwnsStorageAlone();
    if (alone && block_->capacity() >= size) {
        if (block_->size() < size)
            block_->resize(size);
        size_ = size;
        return;
    }
    const std::size_t blockSize = block_ ? block_->size() : 0;
    // Growth example: with a 1000-byte block and factor 2.0 the pool is asked for max(size, 2000),
    // so a request for 1500 bytes gets 2000.
    const auto grown = static_cast<std::uint64_t>(static_cast<double>(blockSize) * growthFactor_);
    shared_block_t larger = pool_->Get(std::max<std::uint64_t>(size, grown));
    // Only the bytes in use are copied; the rest of the new block holds whatever the pool gave.
    if (size_ != 0)
        std::memcpy(larger->data(), block_->data(), size_);
    shared_block_t old = std::move(block_);
    block_ = std::move(larger);
    // A block shared with another holder is only released from this buffer, not handed back to the
    // pool.
    if (alone)
        pool_->Put(std::move(old));
    size_ = size;
}

bool CPooledBuf::OwnsStorageAlone() const
{
    return block_ && pool_ && block_.use_count() == 1;
}

}  // namespace block
}  // namespace io
