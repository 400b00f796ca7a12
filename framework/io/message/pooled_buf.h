#pragma once
// A resizable byte buffer whose storage comes from a buffer pool and goes
// back to it when the buffer no longer needs it. Not synchronised: one thread
// uses a buffer at a time.

#include "framework/io/message/bufs_pool.h"
#include "framework/io/message/data_buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>

namespace io {
namespace block {

class CPooledBuf : public buffers::IDataBuffer, public buffers::IConstDataBuffer {
public:
    // A buffer of `size` bytes over storage from the pool's Get. The pool must
    // not be null.
    static boost::shared_ptr<CPooledBuf> Make(std::size_t size, boost::shared_ptr<bufs_pool_t> pool);

    // Use Make; public only for make_shared.
    CPooledBuf(shared_block_t block, boost::shared_ptr<bufs_pool_t> pool, std::size_t size);
    ~CPooledBuf() override;
    CPooledBuf(const CPooledBuf&) = delete;
    CPooledBuf& operator=(const CPooledBuf&) = delete;

    char* Data() override;
    std::size_t Size() const override;
    const char* Data() const override;
    // Keeps the storage when it is ours alone and large enough; otherwise
    // moves the content into a block at least growthFactor times the old one.
    void Resize(std::size_t size) override;

    const shared_block_t& GetStorage() const { return block_; }

private:
    bool OwnsStorageAlone() const;

    shared_block_t block_;
    boost::shared_ptr<bufs_pool_t> pool_;
    std::size_t size_;
    double growthFactor_ = 2.0;
};

}  // namespace block
}  // namespace io
