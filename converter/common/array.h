#pragma once
// A growable array of fixed-size elements with the standard vector's
// interface and contiguous storage; always handed out through a shared
// pointer so that a reader can keep it beyond the call that made it.

#include <memory>
#include <vector>

namespace Common {

template <typename T>
using CArray = std::vector<T>;

template <typename T>
using CArrayPtr = std::shared_ptr<CArray<T>>;

}  // namespace Common
