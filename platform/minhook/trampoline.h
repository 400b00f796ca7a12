#pragma once
// The trampoline of a hook: the whole instructions that the 5-byte jump at the
// start of the target overwrites, copied and re-aimed so they work from their
// new place, then a jump back to the first instruction left intact.

#include "platform/minhook/x64_decoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace minhook {

// The patch at the target: E9 and a rel32.
constexpr std::size_t kPatchSize = 5;
constexpr std::size_t kTrampolineCapacity = 96;

class trampoline_t {
public:
    // Builds the code for `target`, of which `readable` bytes may be read, as
    // it will run at `location`. False when the first instructions cannot be
    // moved: an unknown instruction, a short branch, a branch into the
    // patched bytes, an operand out of rel32 reach of `location`, or a
    // function that ends before the patch without padding behind it.
    bool Build(const std::uint8_t* target, std::size_t readable, std::uintptr_t location);

    const std::uint8_t* Code() const { return code_.data(); }
    std::size_t Size() const { return size_; }
    // Bytes of the target that the copied instructions cover.
    std::size_t Copied() const { return copied_; }

    // Where a thread standing at an instruction start inside the patched
    // bytes goes on in the trampoline.
    std::optional<std::size_t> TrampolineOffsetOf(std::size_t targetOffset) const;
    // Where a thread inside the trampoline goes on in the target: the start of
    // its instruction, or the one after it once it has left that instruction's
    // first byte (the return point of a widened call).
    std::optional<std::size_t> TargetOffsetOf(std::size_t trampolineOffset) const;

private:
    bool Copy(const std::uint8_t* target, std::size_t readable, std::uintptr_t location);
    bool Emit(const std::uint8_t* source, std::size_t length);
    bool EmitAbsolute(const std::uint8_t* head, std::size_t headLength, std::uint64_t address);
    bool EmitRelocated(const std::uint8_t* target, std::size_t offset, std::size_t length, std::size_t fieldOffset,
                       std::uintptr_t location, flow_t flow, std::size_t patched);

    std::array<std::uint8_t, kTrampolineCapacity> code_{};
    std::size_t size_ = 0;
    std::size_t copied_ = 0;
    // Instruction starts in the target and in the trampoline, one pair each,
    // then the end of both.
    std::size_t boundaries_ = 0;
    std::array<std::uint8_t, kPatchSize + 2> targetStarts_{};
    std::array<std::uint8_t, kPatchSize + 2> codeStarts_{};
};

}  // namespace minhook
