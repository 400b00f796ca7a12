#pragma once
// Readable C++ type names for failure texts about null pointers.

#include <string>
#include <typeinfo>

namespace io {
namespace detail {

// "boost::shared_ptr<io::block::bufs_pool_t>" rather than the mangled name.
std::string ReadableTypeName(const std::type_info& type);

}  // namespace detail

// "<type> is null", for an argument that must not be empty.
template <typename T>
std::string NullPointerText()
{
    return detail::ReadableTypeName(typeid(T)) + " is null";
}

}  // namespace io
