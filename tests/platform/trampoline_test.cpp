#include "platform/minhook/trampoline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using bytes_t = std::vector<std::uint8_t>;

// A target of the given bytes followed by int3 filler. Building only reads
// the bytes and computes with their address, so they need not be executable.
struct target_t {
    explicit target_t(const bytes_t& code) : bytes(64, 0xCC) { std::memcpy(bytes.data(), code.data(), code.size()); }

    const std::uint8_t* Data() const { return bytes.data(); }
    std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(bytes.data()); }

    bytes_t bytes;
};

bytes_t CodeOf(const minhook::trampoline_t& trampoline)
{
    return bytes_t(trampoline.Code(), trampoline.Code() + trampoline.Size());
}

std::int32_t Int32At(const minhook::trampoline_t& trampoline, std::size_t offset)
{
    std::int32_t value = 0;
    std::memcpy(&value, trampoline.Code() + offset, sizeof(value));
    return value;
}

std::uint64_t Uint64At(const minhook::trampoline_t& trampoline, std::size_t offset)
{
    std::uint64_t value = 0;
    std::memcpy(&value, trampoline.Code() + offset, sizeof(value));
    return value;
}

// jmp [rip+0] and the address behind it.
bytes_t JumpBack(std::uintptr_t address)
{
    bytes_t jump = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    for (int i = 0; i < 8; ++i)
        jump.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    return jump;
}

bytes_t Concat(bytes_t a, const bytes_t& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::uintptr_t kNear = 0x10000000;     // 256 MiB away
constexpr std::uintptr_t kFar = 0x100000000ull;  // 4 GiB away

TEST(Trampoline, CopiesWholeInstructionsAndJumpsBack)
{
    // The thunk of the registry functions: one 8-byte instruction covers the patch.
    const target_t thunk({0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x25, 0x10, 0x00, 0x00, 0x00});
    minhook::trampoline_t trampoline;
    ASSERT_TRUE(trampoline.Build(thunk.Data(), 64, thunk.Address() - kNear));
    EXPECT_EQ(8u, trampoline.Copied());
    EXPECT_EQ(Concat({0x48, 0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x00}, JumpBack(thunk.Address() + 8)),
              CodeOf(trampoline));

    // push r12; push rbp; push rdi; sub rsp,0x50: stops at the first start at or past 5.
    const target_t prologue({0x41, 0x54, 0x55, 0x57, 0x48, 0x83, 0xEC, 0x50, 0x90});
    ASSERT_TRUE(trampoline.Build(prologue.Data(), 64, prologue.Address() + kNear));
    EXPECT_EQ(8u, trampoline.Copied());
    EXPECT_EQ(Concat(bytes_t(prologue.bytes.begin(), prologue.bytes.begin() + 8), JumpBack(prologue.Address() + 8)),
              CodeOf(trampoline));
}

TEST(Trampoline, ReaimsRipRelativeOperandsFromTheInstructionEnd)
{
    // test byte [rip+0x100],8 ; mov word [rip+0x200],0x1234
    const target_t target(
        {0xF6, 0x05, 0x00, 0x01, 0x00, 0x00, 0x08, 0x66, 0xC7, 0x05, 0x00, 0x02, 0x00, 0x00, 0x34, 0x12});
    for (const std::uintptr_t location : {target.Address() - kNear, target.Address() + kNear}) {
        minhook::trampoline_t trampoline;
        ASSERT_TRUE(trampoline.Build(target.Data(), 64, location));
        EXPECT_EQ(7u, trampoline.Copied());
        // Both copies must address the same byte as the original.
        const std::uintptr_t data = target.Address() + 7 + 0x100;
        EXPECT_EQ(static_cast<std::int64_t>(data - (location + 7)), Int32At(trampoline, 2));
        EXPECT_EQ(0x08, trampoline.Code()[6]);  // the immediate stays
        EXPECT_EQ(0xF6, trampoline.Code()[0]);
    }
}

TEST(Trampoline, ReaimsRel32CallsAndJumps)
{
    // sub rsp,0x28 ; call +0x1000
    const target_t call({0x48, 0x83, 0xEC, 0x28, 0xE8, 0x00, 0x10, 0x00, 0x00});
    const std::uintptr_t callee = call.Address() + 9 + 0x1000;
    minhook::trampoline_t trampoline;
    ASSERT_TRUE(trampoline.Build(call.Data(), 64, call.Address() - kNear));
    EXPECT_EQ(9u, trampoline.Copied());
    EXPECT_EQ(0xE8, trampoline.Code()[4]);
    EXPECT_EQ(static_cast<std::int64_t>(callee - (call.Address() - kNear + 9)), Int32At(trampoline, 5));

    // Out of rel32 reach the call becomes call [rip+2]; jmp +8; <address>.
    ASSERT_TRUE(trampoline.Build(call.Data(), 64, call.Address() + kFar));
    EXPECT_EQ(bytes_t({0xFF, 0x15, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x08}),
              bytes_t(trampoline.Code() + 4, trampoline.Code() + 12));
    EXPECT_EQ(callee, Uint64At(trampoline, 12));
    EXPECT_EQ(JumpBack(call.Address() + 9), bytes_t(trampoline.Code() + 20, trampoline.Code() + 34));

    // A jump ends the function: nothing jumps back.
    const target_t jump({0xE9, 0x00, 0x20, 0x00, 0x00});
    ASSERT_TRUE(trampoline.Build(jump.Data(), 64, jump.Address() - kNear));
    EXPECT_EQ(5u, trampoline.Size());
    EXPECT_EQ(static_cast<std::int64_t>(jump.Address() + 5 + 0x2000 - (jump.Address() - kNear + 5)),
              Int32At(trampoline, 1));
    ASSERT_TRUE(trampoline.Build(jump.Data(), 64, jump.Address() + kFar));
    EXPECT_EQ(JumpBack(jump.Address() + 5 + 0x2000), CodeOf(trampoline));

    // A conditional jump is re-aimed and followed by the jump back.
    const target_t conditional({0x0F, 0x84, 0x00, 0x03, 0x00, 0x00, 0x90});
    ASSERT_TRUE(trampoline.Build(conditional.Data(), 64, conditional.Address() + kNear));
    EXPECT_EQ(static_cast<std::int64_t>(conditional.Address() + 6 + 0x300 - (conditional.Address() + kNear + 6)),
              Int32At(trampoline, 2));
    EXPECT_EQ(6u + 14u, trampoline.Size());
}

TEST(Trampoline, RefusesWhatCannotMove)
{
    struct refused_t {
        const char* name;
        bytes_t code;
        std::uintptr_t distance;
    };
    const refused_t cases[] = {
        {"short conditional branch", {0x85, 0xC9, 0x74, 0x05, 0x90, 0x90}, kNear},
        {"short jump", {0x90, 0xEB, 0x10, 0x90, 0x90, 0x90}, kNear},
        {"loop", {0xE2, 0xFE, 0x90, 0x90, 0x90}, kNear},
        {"unknown instruction", {0x90, 0x06, 0x90, 0x90, 0x90}, kNear},
        {"branch into the patched bytes", {0x90, 0x90, 0x0F, 0x85, 0xFA, 0xFF, 0xFF, 0xFF}, kNear},
        {"RIP-relative operand out of reach", {0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x00}, kFar},
        {"conditional jump out of reach", {0x0F, 0x84, 0x00, 0x00, 0x00, 0x00}, kFar},
        {"function shorter than the patch", {0x33, 0xC0, 0xC3, 0x48, 0x89, 0x5C}, kNear},
    };
    for (const refused_t& c : cases) {
        SCOPED_TRACE(c.name);
        const target_t target(c.code);
        minhook::trampoline_t trampoline;
        EXPECT_FALSE(trampoline.Build(target.Data(), 64, target.Address() + c.distance));
        EXPECT_EQ(0u, trampoline.Size());
    }
}

TEST(Trampoline, ShortFunctionBeforePaddingIsCopiedWhole)
{
    // xor eax,eax ; ret ; int3 ... : the patch may cover the padding.
    const target_t target({0x33, 0xC0, 0xC3, 0xCC, 0xCC});
    minhook::trampoline_t trampoline;
    ASSERT_TRUE(trampoline.Build(target.Data(), 64, target.Address() + kNear));
    EXPECT_EQ(3u, trampoline.Copied());
    EXPECT_EQ(bytes_t({0x33, 0xC0, 0xC3}), CodeOf(trampoline));
    // Padding that cannot be read does not count.
    EXPECT_FALSE(trampoline.Build(target.Data(), 4, target.Address() + kNear));
}

TEST(Trampoline, MapsInstructionStartsBothWays)
{
    // push rbx ; sub rsp,0x20 ; call rel32 (left in the target).
    const target_t target({0x53, 0x48, 0x83, 0xEC, 0x20, 0xE8, 0x00, 0x01, 0x00, 0x00});
    minhook::trampoline_t trampoline;
    ASSERT_TRUE(trampoline.Build(target.Data(), 64, target.Address() + kFar));
    ASSERT_EQ(5u, trampoline.Copied());
    EXPECT_EQ(0u, trampoline.TrampolineOffsetOf(0));
    EXPECT_EQ(1u, trampoline.TrampolineOffsetOf(1));
    EXPECT_FALSE(trampoline.TrampolineOffsetOf(2));  // not an instruction start
    EXPECT_EQ(1u, trampoline.TargetOffsetOf(1));
    EXPECT_EQ(5u, trampoline.TargetOffsetOf(8));  // the jump back
    EXPECT_FALSE(trampoline.TargetOffsetOf(trampoline.Size()));

    // push rbx ; call rel32: the call is copied and widened.
    const target_t withCall({0x53, 0xE8, 0x00, 0x01, 0x00, 0x00, 0x90});
    ASSERT_TRUE(trampoline.Build(withCall.Data(), 64, withCall.Address() + kFar));
    ASSERT_EQ(6u, trampoline.Copied());
    EXPECT_EQ(1u, trampoline.TargetOffsetOf(1));   // at the widened call
    EXPECT_EQ(6u, trampoline.TargetOffsetOf(7));   // its return point
    EXPECT_EQ(6u, trampoline.TargetOffsetOf(17));  // the jump back
}

}  // namespace
