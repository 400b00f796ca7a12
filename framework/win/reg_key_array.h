#pragma once
// A fixed-size, zero-filled array whose element access is checked: reading
// past the end throws instead of touching memory that is not its own. Binary
// registry values are handed out in it, and multi-string data is parsed
// through it.

#include "framework/exc/exc_base.h"
#include "framework/strings/number_text.h"

#include <cstddef>
#include <vector>

namespace cnt {

template <typename T>
class array_t {
public:
    explicit array_t(std::size_t size) : items_(size) {}

    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    T* data() noexcept { return items_.data(); }
    const T* data() const noexcept { return items_.data(); }

    T& operator[](std::size_t index)
    {
        CheckIndex(index);
        return items_[index];
    }

    const T& operator[](std::size_t index) const
    {
        CheckIndex(index);
        return items_[index];
    }

    const T* begin() const noexcept { return items_.data(); }
    const T* end() const noexcept { return items_.data() + items_.size(); }

private:
    void CheckIndex(std::size_t index) const
    {
        if (index >= items_.size())
            throw exc::runtime_exc_t(
                "Out of the array bound. Index of the requested array element: [%1]. Array size: [%2].",
                strings::ToString(static_cast<unsigned long long>(index)),
                strings::ToString(static_cast<unsigned long long>(items_.size())));
    }

    std::vector<T> items_;
};

}  // namespace cnt
