/*
 * Tests minhook::DecodeInstruction against a table of x64 byte sequences. Each case checks the
 * decoded length, whether there is a RIP-relative operand and where its disp32 starts, the width
 * of a relative branch offset, and the kind of control flow. A length of 0 means the decoder
 * rejects the bytes, either because they are invalid in 64-bit mode or because they are cut off by
 * the byte count given. Two further tests check that decoding stays within the given count and
 * that 15 bytes is the longest instruction accepted.
 */
#include "platform/minhook/x64_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using minhook::flow_t;

// One expected decoding. When length is 0 the bytes must be rejected, and the remaining fields are
// not compared.
struct decode_case_t {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::size_t length;
    bool ripRelative;
    // Offset from the instruction's first byte to its disp32. For example, 48 8B 05 puts the REX
    // prefix, opcode and ModRM before it, giving 3. The table leaves it 0 when ripRelative is
    // false.
    std::size_t ripDispOffset;
    // Width of a relative branch offset: 1 for rel8, 4 for rel32, 0 for none. call [rip+disp32]
    // has 0 because its target is read from memory rather than encoded as an offset.
    std::size_t relSize;
    // Whether execution falls through (next), always transfers (jump), may transfer (conditional),
    // calls, or returns.
    flow_t flow;
};

// Displacements, immediates and branch offsets are filled with distinct
// bytes, so a length that takes one too many or too few would show.
const std::vector<decode_case_t> kCases = {
    // Prologues and thunks of the hooked system functions.
    {"lea rsp,[rsp+0]", {0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00}, 8, false, 0, 0, flow_t::next},
    {"jmp [rip+disp32]", {0xFF, 0x25, 0x11, 0x22, 0x33, 0x00}, 6, true, 2, 0, flow_t::jump},
    {"test byte [rip+disp32],imm8", {0xF6, 0x05, 0x11, 0x22, 0x33, 0x00, 0x08}, 7, true, 2, 0, flow_t::next},
    {"sub rsp,imm8", {0x48, 0x83, 0xEC, 0x28}, 4, false, 0, 0, flow_t::next},
    {"sub rsp,imm32", {0x48, 0x81, 0xEC, 0x88, 0x00, 0x00, 0x00}, 7, false, 0, 0, flow_t::next},
    {"push r12", {0x41, 0x54}, 2, false, 0, 0, flow_t::next},
    {"call rel32", {0xE8, 0x51, 0xA7, 0x00, 0x00}, 5, false, 0, 4, flow_t::call},
    {"mov word [rip+disp32],imm16",
     {0x66, 0xC7, 0x05, 0x11, 0x22, 0x33, 0x00, 0x34, 0x12},
     9,
     true,
     3,
     0,
     flow_t::next},
    {"push rbp", {0x55}, 1, false, 0, 0, flow_t::next},
    {"mov r10,rcx", {0x4C, 0x8B, 0xD1}, 3, false, 0, 0, flow_t::next},
    {"mov eax,imm32", {0xB8, 0x85, 0x00, 0x00, 0x00}, 5, false, 0, 0, flow_t::next},
    {"mov [rsp+8],rbx (SIB, disp8)", {0x48, 0x89, 0x5C, 0x24, 0x08}, 5, false, 0, 0, flow_t::next},
    {"mov r12,[rsp+disp32] (SIB)", {0x4C, 0x8B, 0xA4, 0x24, 0x78, 0x01, 0x00, 0x00}, 8, false, 0, 0, flow_t::next},
    {"test byte [abs32],imm8 (SIB without base)",
     {0xF6, 0x04, 0x25, 0x08, 0x03, 0xFE, 0x7F, 0x01},
     8,
     false,
     0,
     0,
     flow_t::next},
    {"mov rax,[rip+disp32]", {0x48, 0x8B, 0x05, 0x11, 0x22, 0x33, 0x00}, 7, true, 3, 0, flow_t::next},
    {"lock cmpxchg [rip+disp32],ecx", {0xF0, 0x0F, 0xB1, 0x0D, 0x11, 0x22, 0x33, 0x00}, 8, true, 4, 0, flow_t::next},
    // Immediates sized by 66h and REX.W.
    {"mov rax,imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, false, 0, 0, flow_t::next},
    {"mov ax,imm16", {0x66, 0xB8, 0x34, 0x12}, 4, false, 0, 0, flow_t::next},
    {"add ax,imm16", {0x66, 0x05, 0x34, 0x12}, 4, false, 0, 0, flow_t::next},
    {"add rax,imm32 (REX.W keeps 32)", {0x48, 0x05, 1, 2, 3, 4}, 6, false, 0, 0, flow_t::next},
    {"REX.W wins over 66h", {0x66, 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 11, false, 0, 0, flow_t::next},
    {"test ecx,imm32 (group 3 /0)", {0xF7, 0xC1, 1, 2, 3, 4}, 6, false, 0, 0, flow_t::next},
    {"not ecx (group 3 /2)", {0xF7, 0xD1}, 2, false, 0, 0, flow_t::next},
    {"test r/m8,imm8 (group 3 /0)", {0xF6, 0xC1, 0x01}, 3, false, 0, 0, flow_t::next},
    {"enter imm16,imm8", {0xC8, 0x10, 0x00, 0x00}, 4, false, 0, 0, flow_t::next},
    {"mov eax,[moffs64]", {0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, 9, false, 0, 0, flow_t::next},
    {"mov eax,[moffs32] (67h)", {0x67, 0xA1, 1, 2, 3, 4}, 6, false, 0, 0, flow_t::next},
    // Branches.
    {"jne rel8", {0x75, 0x03}, 2, false, 0, 1, flow_t::conditional},
    {"jmp rel8", {0xEB, 0x01}, 2, false, 0, 1, flow_t::jump},
    {"jrcxz rel8", {0xE3, 0x10}, 2, false, 0, 1, flow_t::conditional},
    {"jmp rel32", {0xE9, 0x11, 0x22, 0x33, 0x00}, 5, false, 0, 4, flow_t::jump},
    {"je rel32", {0x0F, 0x84, 0x11, 0x22, 0x33, 0x00}, 6, false, 0, 4, flow_t::conditional},
    {"xbegin rel32", {0xC7, 0xF8, 0x11, 0x22, 0x33, 0x00}, 6, false, 0, 4, flow_t::conditional},
    {"call [rip+disp32]", {0xFF, 0x15, 0x11, 0x22, 0x33, 0x00}, 6, true, 2, 0, flow_t::call},
    {"call rax", {0xFF, 0xD0}, 2, false, 0, 0, flow_t::call},
    {"jmp rax", {0xFF, 0xE0}, 2, false, 0, 0, flow_t::jump},
    {"ret", {0xC3}, 1, false, 0, 0, flow_t::ret},
    {"ret imm16", {0xC2, 0x10, 0x00}, 3, false, 0, 0, flow_t::ret},
    // Two- and three-byte maps.
    {"syscall", {0x0F, 0x05}, 2, false, 0, 0, flow_t::next},
    {"endbr64", {0xF3, 0x0F, 0x1E, 0xFA}, 4, false, 0, 0, flow_t::next},
    {"nopw [rax+rax+0]", {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 6, false, 0, 0, flow_t::next},
    {"cs nopw [rax+rax+disp32]", {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0, 0, 0, 0}, 10, false, 0, 0, flow_t::next},
    {"sete al", {0x0F, 0x94, 0xC0}, 3, false, 0, 0, flow_t::next},
    {"shld eax,ecx,imm8", {0x0F, 0xA4, 0xC8, 0x04}, 4, false, 0, 0, flow_t::next},
    {"pshufd xmm0,xmm1,imm8", {0x66, 0x0F, 0x70, 0xC1, 0x1B}, 5, false, 0, 0, flow_t::next},
    {"pshufb xmm0,xmm1 (0F 38)", {0x66, 0x0F, 0x38, 0x00, 0xC1}, 5, false, 0, 0, flow_t::next},
    {"palignr xmm0,[rip+disp32],imm8 (0F 3A)",
     {0x66, 0x0F, 0x3A, 0x0F, 0x05, 0x11, 0x22, 0x33, 0x00, 0x08},
     10,
     true,
     5,
     0,
     flow_t::next},
    // VEX and EVEX.
    {"vzeroupper", {0xC5, 0xF8, 0x77}, 3, false, 0, 0, flow_t::next},
    {"vmovdqu xmm0,[rip+disp32]", {0xC5, 0xFA, 0x6F, 0x05, 0x11, 0x22, 0x33, 0x00}, 8, true, 4, 0, flow_t::next},
    {"vpextrd eax,xmm0,imm8", {0xC4, 0xE3, 0x79, 0x16, 0xC0, 0x01}, 6, false, 0, 0, flow_t::next},
    {"vmovups zmm0,[rip+disp32]",
     {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x05, 0x11, 0x22, 0x33, 0x00},
     10,
     true,
     6,
     0,
     flow_t::next},
    // Invalid in 64-bit mode, or cut off.
    {"push es", {0x06}, 0, false, 0, 0, flow_t::next},
    {"0F 04", {0x0F, 0x04}, 0, false, 0, 0, flow_t::next},
    {"REX alone", {0x48}, 0, false, 0, 0, flow_t::next},
    {"call with a cut rel32", {0xE8, 0x00, 0x00}, 0, false, 0, 0, flow_t::next},
    {"ModRM without its disp32", {0x48, 0x8B, 0x05, 0x11}, 0, false, 0, 0, flow_t::next},
};

// Each case is traced by name, so a failing row names its instruction.
TEST(X64Decoder, LengthsOperandsAndBranches)
{
    for (const decode_case_t& c : kCases) {
        SCOPED_TRACE(c.name);
        const minhook::instruction_t ins = minhook::DecodeInstruction(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.length, ins.length);
        // A rejected instruction has no operands or flow to check, so only its zero length is
        // compared.
        if (c.length == 0)
            continue;
        EXPECT_EQ(c.ripRelative, ins.ripRelative);
        if (c.ripRelative) {
            // Only meaningful for RIP-relative operands, since the table leaves this offset 0
            // elsewhere.
            EXPECT_EQ(c.ripDispOffset, ins.ripDispOffset);
        }
        EXPECT_EQ(c.relSize, ins.relSize);
        // The enum is compared as int so that a mismatch prints both values as numbers.
        EXPECT_EQ(static_cast<int>(c.flow), static_cast<int>(ins.flow));
    }
}

TEST(X64Decoder, ReadsNoFurtherThanTheInstruction)
{
    // The bytes behind the instruction must not change its length.
    std::vector<std::uint8_t> bytes = {0x48, 0x83, 0xEC, 0x28, 0xE8, 0x00, 0x00, 0x00, 0x00};
    // sub rsp,0x28 is 4 bytes. The call behind it must not be folded into its length.
    EXPECT_EQ(4, minhook::DecodeInstruction(bytes.data(), bytes.size()).length);
    // Exactly 4 bytes available is enough. The decoder needs nothing past the imm8.
    EXPECT_EQ(4, minhook::DecodeInstruction(bytes.data(), 4).length);
    // With 3 bytes the imm8 is cut off, so the instruction is rejected.
    EXPECT_EQ(0, minhook::DecodeInstruction(bytes.data(), 3).length);
}

TEST(X64Decoder, InstructionsEndAtFifteenBytes)
{
    // Fourteen 66h operand-size prefixes followed by nop make exactly 15 bytes, the longest length
    // accepted.
    std::vector<std::uint8_t> fifteen(14, 0x66);
    fifteen.push_back(0x90);
    EXPECT_EQ(15, minhook::DecodeInstruction(fifteen.data(), fifteen.size()).length);
    // One more prefix makes 16 bytes, and the decoder rejects it with length 0 even though every
    // byte is readable.
    std::vector<std::uint8_t> sixteen(15, 0x66);
    sixteen.push_back(0x90);
    EXPECT_EQ(0, minhook::DecodeInstruction(sixteen.data(), sixteen.size()).length);
}

}  // namespace
