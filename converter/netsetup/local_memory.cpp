/*
 * Copies bytes with memcpy, first checking the size and then both pointers.
 */
#include "converter/netsetup/local_memory.h"

#include "framework/exc/exc_base.h"

#include <cstring>

namespace util {

void SafeMemCopy(void* destination, const void* source, std::size_t size)
{
    // memcpy with a null pointer is undefined even for 0 bytes.
    if (size == 0)
        return;
    if (!destination || !source)
        throw exc::runtime_exc_t("Invalid arguments.");
    std::memcpy(destination, source, size);
}

}  // namespace util
