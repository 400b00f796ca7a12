/*
 * Owns one malloc block. Allocate replaces the block and drops its contents. Resize reallocs only
 * when the new size passes the capacity, and otherwise just sets the size. Both take their
 * capacity from WithReserve and throw before changing any member.
 */
#include "converter/common/fast_buffer.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/number_text.h"

#include <cstdlib>
#include <limits>

namespace buffers {
namespace {

// size + size / 4, or 0 when that does not fit: no allocator gives that much.
std::size_t WithReserve(std::size_t size)
{
    const std::size_t reserve = size / 4;
    // Compares against max - reserve instead of adding, so the sum cannot wrap; for example, size
    // 100 gives a capacity of 125.
    return size > std::numeric_limits<std::size_t>::max() - reserve ? 0 : size + reserve;
}

}  // namespace

CFastBuffer::~CFastBuffer()
{
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    size_ = 0;
}

void CFastBuffer::Allocate(std::size_t size)
{
    const std::size_t capacity = WithReserve(size);
    // Size 0 mallocs 1 byte, so even an empty buffer has non-null data. A size whose reserve
    // overflows is refused without calling malloc.
    char* block = capacity == 0 && size != 0 ? nullptr : static_cast<char*>(std::malloc(capacity == 0 ? 1 : capacity));
    if (block == nullptr)
        throw exc::runtime_exc_t("Unable to allocate memory buffer. Requested size: [%1].",
                                 strings::ToString(static_cast<unsigned long long>(size)));
    std::free(data_);
    data_ = block;
    capacity_ = capacity;
    size_ = size;
}

void CFastBuffer::Resize(std::size_t size)
{
    if (data_ == nullptr) {
        Allocate(size);
        return;
    }
    if (capacity_ < size) {
        const std::size_t capacity = WithReserve(size);
        // When realloc fails, the old block stays valid and data_ still points to it.
        char* block = capacity == 0 ? nullptr : static_cast<char*>(std::realloc(data_, capacity));
        if (block == nullptr)
            throw exc::runtime_exc_t("Failed to resize buffer. New size: [%1].",
                                     strings::ToString(
                                         static_cast<unsigned long long>(capacity == 0 ? size : capacity)));
        data_ = block;
        capacity_ = capacity;
    }
    size_ = size;
}

}  // namespace buffers
