/*
 * Demangles a type_info name with the C++ ABI demangler, falling back to the raw name when
 * demangling fails; the demangled buffer is released with free.
 */
#include "framework/io/message/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace io {
namespace detail {

std::string ReadableTypeName(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace detail
}  // namespace io
