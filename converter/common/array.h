#pragma once
// A growable array of fixed-size elements, handed out through a shared
// pointer: byte data, numbers, GUIDs, network setup keys and lists of shared
// objects. It is the standard vector under the library's own name.

#include <vector>

namespace Common {

template <typename T>
class CArray : public std::vector<T> {
public:
    using std::vector<T>::vector;
};

}  // namespace Common
