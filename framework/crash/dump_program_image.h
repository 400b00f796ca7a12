#pragma once
// The complete executable image of the dump program (ZorvoDumpKeeper.exe),
// built into the framework so it travels inside the service's executable.
// A crash handler writes it to a file and starts it against the crashed
// process.

#include <cstddef>

namespace crash {
namespace win32 {

struct dump_program_image_t {
    const unsigned char* data;
    std::size_t size;
};

dump_program_image_t GetDumpProgramImage() noexcept;

}  // namespace win32
}  // namespace crash
