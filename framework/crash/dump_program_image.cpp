#include "framework/crash/dump_program_image.h"

// The build passes the path of the freshly linked program as
// ZORVO_DUMP_PROGRAM_FILE; the assembler copies its bytes into read-only data.
#ifndef ZORVO_DUMP_PROGRAM_FILE
#error "ZORVO_DUMP_PROGRAM_FILE must name the built dump program"
#endif

asm(".section .rdata,\"dr\"\n"
    ".p2align 4\n"
    ".globl zorvo_dump_program_image_begin\n"
    "zorvo_dump_program_image_begin:\n"
    ".incbin \"" ZORVO_DUMP_PROGRAM_FILE
    "\"\n"
    ".globl zorvo_dump_program_image_end\n"
    "zorvo_dump_program_image_end:\n"
    ".text\n");

extern "C" const unsigned char zorvo_dump_program_image_begin[];
extern "C" const unsigned char zorvo_dump_program_image_end[];

namespace crash {
namespace win32 {

dump_program_image_t GetDumpProgramImage() noexcept
{
    return {zorvo_dump_program_image_begin,
            static_cast<std::size_t>(zorvo_dump_program_image_end - zorvo_dump_program_image_begin)};
}

}  // namespace win32
}  // namespace crash
