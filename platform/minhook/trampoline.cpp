#include "platform/minhook/trampoline.h"

#include <cstring>
#include <limits>

namespace minhook {

namespace {

// jmp [rip + 0] with the address right behind it.
constexpr std::uint8_t kJumpAbsolute[] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
// call [rip + 2], then a short jmp over the address that follows.
constexpr std::uint8_t kCallAbsolute[] = {0xFF, 0x15, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x08};

constexpr std::size_t kJumpBackSize = sizeof(kJumpAbsolute) + 8;

bool FitsRel32(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t ReadInt32(const std::uint8_t* p)
{
    std::int32_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// Compilers fill the gap behind a function with int3 or nop.
bool IsPadding(const std::uint8_t* from, const std::uint8_t* to)
{
    for (; from < to; ++from) {
        if (*from != 0xCC && *from != 0x90)
            return false;
    }
    return true;
}

}  // namespace

bool trampoline_t::Build(const std::uint8_t* target, std::size_t readable, std::uintptr_t location)
{
    *this = trampoline_t{};
    if (Copy(target, readable, location))
        return true;
    *this = trampoline_t{};
    return false;
}

bool trampoline_t::Copy(const std::uint8_t* target, std::size_t readable, std::uintptr_t location)
{
    std::size_t in = 0;
    bool ended = false;
    while (in < kPatchSize && !ended) {
        const instruction_t ins = DecodeInstruction(target + in, readable - in);
        if (ins.length == 0 || ins.relSize == 1)
            return false;
        targetStarts_[boundaries_] = static_cast<std::uint8_t>(in);
        codeStarts_[boundaries_] = static_cast<std::uint8_t>(size_);
        ++boundaries_;
        bool emitted = false;
        if (ins.relSize == 4)
            emitted = EmitRelocated(target, in, ins.length, ins.length - 4u, location, ins.flow, kPatchSize);
        else if (ins.ripRelative)
            emitted = EmitRelocated(target, in, ins.length, ins.ripDispOffset, location, flow_t::next, 0);
        else
            emitted = Emit(target + in, ins.length);
        if (!emitted)
            return false;
        in += ins.length;
        ended = ins.flow == flow_t::jump || ins.flow == flow_t::ret;
    }
    targetStarts_[boundaries_] = static_cast<std::uint8_t>(in);
    codeStarts_[boundaries_] = static_cast<std::uint8_t>(size_);
    ++boundaries_;
    copied_ = in;
    if (ended) {
        // The function ends before the patch does: the patch may only cover padding.
        return in >= kPatchSize || (readable >= kPatchSize && IsPadding(target + in, target + kPatchSize));
    }
    return EmitAbsolute(kJumpAbsolute, sizeof(kJumpAbsolute), reinterpret_cast<std::uintptr_t>(target) + in);
}

bool trampoline_t::Emit(const std::uint8_t* source, std::size_t length)
{
    // Room for the jump back stays reserved.
    if (size_ + length + kJumpBackSize > code_.size())
        return false;
    std::memcpy(code_.data() + size_, source, length);
    size_ += length;
    return true;
}

bool trampoline_t::EmitAbsolute(const std::uint8_t* head, std::size_t headLength, std::uint64_t address)
{
    if (size_ + headLength + sizeof(address) > code_.size())
        return false;
    std::memcpy(code_.data() + size_, head, headLength);
    std::memcpy(code_.data() + size_ + headLength, &address, sizeof(address));
    size_ += headLength + sizeof(address);
    return true;
}

// Copies one instruction whose 32-bit field at `fieldOffset` counts from the
// instruction's end, aimed again at the same destination. A branch into the
// first `patched` bytes would land inside the patch and is refused. A call or
// jump whose destination lies out of rel32 reach becomes an absolute one.
bool trampoline_t::EmitRelocated(const std::uint8_t* target, std::size_t offset, std::size_t length,
                                 std::size_t fieldOffset, std::uintptr_t location, flow_t flow, std::size_t patched)
{
    const std::uint8_t* source = target + offset;
    const auto start = reinterpret_cast<std::uintptr_t>(target);
    const std::uintptr_t destination = start + offset + length + ReadInt32(source + fieldOffset);
    if (destination > start && destination < start + patched)
        return false;
    const std::int64_t field = static_cast<std::int64_t>(destination - (location + size_ + length));
    if (FitsRel32(field)) {
        const std::size_t at = size_;
        if (!Emit(source, length))
            return false;
        const auto value = static_cast<std::int32_t>(field);
        std::memcpy(code_.data() + at + fieldOffset, &value, sizeof(value));
        return true;
    }
    if (flow == flow_t::call)
        return size_ + sizeof(kCallAbsolute) + 8 + kJumpBackSize <= code_.size() &&
               EmitAbsolute(kCallAbsolute, sizeof(kCallAbsolute), destination);
    if (flow == flow_t::jump)
        return EmitAbsolute(kJumpAbsolute, sizeof(kJumpAbsolute), destination);
    return false;
}

std::optional<std::size_t> trampoline_t::TrampolineOffsetOf(std::size_t targetOffset) const
{
    for (std::size_t i = 0; i < boundaries_; ++i) {
        if (targetStarts_[i] == targetOffset)
            return codeStarts_[i];
    }
    return std::nullopt;
}

std::optional<std::size_t> trampoline_t::TargetOffsetOf(std::size_t trampolineOffset) const
{
    if (trampolineOffset >= size_ || boundaries_ == 0)
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < boundaries_; ++i) {
        if (codeStarts_[i] == trampolineOffset)
            return targetStarts_[i];
        if (trampolineOffset < codeStarts_[i + 1])
            return targetStarts_[i + 1];
    }
    return copied_;  // inside the jump back
}

}  // namespace minhook
