#pragma once
// Length decoder for x64 machine code. It follows the encoding rules (legacy
// prefixes, REX, VEX/EVEX/XOP, the opcode maps, ModRM, SIB, displacements and
// immediates) rather than a list of known function prologues, and reports what
// a copy of the instruction elsewhere has to adjust: a [rip + disp32] operand
// and a relative branch.

#include <cstddef>
#include <cstdint>

namespace minhook {

// How the instruction passes control on.
enum class flow_t : std::uint8_t {
    next,         // falls through to the following instruction
    call,         // calls and then falls through
    jump,         // always goes elsewhere (jmp, also through memory)
    conditional,  // goes elsewhere or falls through (jcc, loop, jrcxz, xbegin)
    ret,          // returns (ret, retf, iret)
};

struct instruction_t {
    // 0 when the bytes are no valid 64-bit instruction or run past the end.
    std::uint8_t length = 0;
    // The instruction addresses memory as [rip + disp32].
    bool ripRelative = false;
    // Where that disp32 starts. It counts from the end of the instruction,
    // after any immediate that follows it.
    std::uint8_t ripDispOffset = 0;
    // Size of a branch displacement relative to the instruction's end: 0, 1
    // or 4. It is always the last field of the instruction.
    std::uint8_t relSize = 0;
    flow_t flow = flow_t::next;
};

// Decodes one instruction from at most `available` readable bytes.
instruction_t DecodeInstruction(const std::uint8_t* code, std::size_t available) noexcept;

}  // namespace minhook
