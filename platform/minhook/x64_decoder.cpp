/*
 * Measures one x64 instruction by walking its encoding in order. ReadPrefixes consumes legacy and
 * REX prefixes into a shared state_t; ReadOpcode, or ReadExtendedOpcode for VEX, EVEX and XOP,
 * picks the opcode map and its operand flags from two tables built at compile time; ReadModRM
 * consumes ModRM, SIB and displacement and records where a rip-relative disp32 sits;
 * ApplyModRMGroup adjusts flags and flow by the reg field; ImmediateSize adds the trailing fields.
 * Every read is checked by state_t::Has, and any failure yields a zero-length instruction.
 */
#include "platform/minhook/x64_decoder.h"

#include <array>

namespace minhook {

namespace {

// Operand layout of one opcode.
enum : std::uint16_t {
    kModRM = 1 << 0,
    kImm8 = 1 << 1,
    kImm16 = 1 << 2,
    kImmZ = 1 << 3,   // 16 bits with 66h, else 32
    kImmV = 1 << 4,   // 64 bits with REX.W, 16 with 66h, else 32
    kMoffs = 1 << 5,  // an absolute address: 64 bits, 32 with 67h
    kRel8 = 1 << 6,
    kRel32 = 1 << 7,
    kInvalid = 1 << 8,
};

// The architectural limit on instruction length; Has refuses any field that would go past it.
constexpr std::size_t kMaxLength = 15;

// Both ends of the range are included.
constexpr void Fill(std::array<std::uint16_t, 256>& map, int first, int last, std::uint16_t flags)
{
    for (int op = first; op <= last; ++op)
        map[op] = flags;
}

constexpr std::array<std::uint16_t, 256> BuildOneByteMap()
{
    // Opcodes not set here keep flags 0 and decode as a single byte without operands, such as 90h
    // or C3h.
    std::array<std::uint16_t, 256> map{};
    // The eight arithmetic groups 00-3F share one layout; the seventh and
    // eighth column hold segment pushes, BCD opcodes and prefixes, none of
    // them valid instructions in 64-bit mode (prefixes never reach the map).
    for (int row = 0; row < 0x40; row += 8) {
        // Example for row 08h: 08h-0Bh take ModRM, 0Ch an imm8, 0Dh an immZ; 0Fh is marked
        // invalid, but ReadOpcode takes that byte as the two-byte escape before this map is
        // consulted.
        Fill(map, row, row + 3, kModRM);
        map[row + 4] = kImm8;
        map[row + 5] = kImmZ;
        map[row + 6] = kInvalid;
        map[row + 7] = kInvalid;
    }
    map[0x60] = kInvalid;
    map[0x61] = kInvalid;
    map[0x63] = kModRM;
    map[0x68] = kImmZ;
    map[0x69] = kModRM | kImmZ;
    map[0x6A] = kImm8;
    map[0x6B] = kModRM | kImm8;
    Fill(map, 0x70, 0x7F, kRel8);
    map[0x80] = kModRM | kImm8;
    map[0x81] = kModRM | kImmZ;
    map[0x82] = kInvalid;
    map[0x83] = kModRM | kImm8;
    Fill(map, 0x84, 0x8F, kModRM);
    map[0x9A] = kInvalid;
    Fill(map, 0xA0, 0xA3, kMoffs);
    map[0xA8] = kImm8;
    map[0xA9] = kImmZ;
    Fill(map, 0xB0, 0xB7, kImm8);
    Fill(map, 0xB8, 0xBF, kImmV);
    map[0xC0] = kModRM | kImm8;
    map[0xC1] = kModRM | kImm8;
    map[0xC2] = kImm16;
    map[0xC6] = kModRM | kImm8;
    map[0xC7] = kModRM | kImmZ;
    // Two immediates, imm16 then imm8, so three bytes follow the opcode.
    map[0xC8] = kImm16 | kImm8;
    map[0xCA] = kImm16;
    map[0xCD] = kImm8;
    map[0xCE] = kInvalid;
    Fill(map, 0xD0, 0xD3, kModRM);
    Fill(map, 0xD4, 0xD6, kInvalid);
    Fill(map, 0xD8, 0xDF, kModRM);
    // These short branches count as conditional in FlowOf and carry a one-byte displacement.
    Fill(map, 0xE0, 0xE3, kRel8);
    Fill(map, 0xE4, 0xE7, kImm8);
    map[0xE8] = kRel32;
    map[0xE9] = kRel32;
    map[0xEA] = kInvalid;
    map[0xEB] = kRel8;
    map[0xF6] = kModRM;  // the TEST forms add an immediate
    map[0xF7] = kModRM;
    map[0xFE] = kModRM;
    map[0xFF] = kModRM;
    return map;
}

constexpr std::array<std::uint16_t, 256> BuildTwoByteMap()
{
    std::array<std::uint16_t, 256> map{};
    Fill(map, 0x00, 0x03, kModRM);
    map[0x04] = kInvalid;
    map[0x0A] = kInvalid;
    map[0x0C] = kInvalid;
    map[0x0D] = kModRM;
    map[0x0F] = kModRM | kImm8;  // 3DNow!: the opcode follows as an imm8
    Fill(map, 0x10, 0x23, kModRM);
    Fill(map, 0x24, 0x27, kInvalid);
    Fill(map, 0x28, 0x2F, kModRM);
    map[0x39] = kInvalid;
    Fill(map, 0x3B, 0x3F, kInvalid);
    Fill(map, 0x40, 0x6F, kModRM);
    Fill(map, 0x70, 0x73, kModRM | kImm8);
    Fill(map, 0x74, 0x76, kModRM);
    map[0x78] = kModRM;
    map[0x79] = kModRM;
    map[0x7A] = kInvalid;
    map[0x7B] = kInvalid;
    Fill(map, 0x7C, 0x7F, kModRM);
    // The rel32 conditional jumps; FlowOf reports every map-2 rel32 opcode as conditional.
    Fill(map, 0x80, 0x8F, kRel32);
    Fill(map, 0x90, 0x9F, kModRM);
    map[0xA3] = kModRM;
    map[0xA4] = kModRM | kImm8;
    map[0xA5] = kModRM;
    map[0xA6] = kInvalid;
    map[0xA7] = kInvalid;
    map[0xAB] = kModRM;
    map[0xAC] = kModRM | kImm8;
    Fill(map, 0xAD, 0xB9, kModRM);
    map[0xBA] = kModRM | kImm8;
    Fill(map, 0xBB, 0xC1, kModRM);
    map[0xC2] = kModRM | kImm8;
    map[0xC3] = kModRM;
    Fill(map, 0xC4, 0xC6, kModRM | kImm8);
    map[0xC7] = kModRM;
    Fill(map, 0xD0, 0xFF, kModRM);
    return map;
}

constexpr std::array<std::uint16_t, 256> kOneByteMap = BuildOneByteMap();
constexpr std::array<std::uint16_t, 256> kTwoByteMap = BuildTwoByteMap();

bool IsLegacyPrefix(std::uint8_t b)
{
    switch (b) {
    case 0xF0:
    case 0xF2:
    case 0xF3:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x26:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67: return true;
    default: return false;
    }
}

// What the prefixes and the opcode bytes have told so far.
struct state_t {
    const std::uint8_t* code;
    std::size_t available;
    std::size_t pos = 0;
    bool operandSize16 = false;
    bool addressSize32 = false;
    bool rexW = false;
    bool repne = false;
    std::uint8_t map = 0;  // 1: one byte, 2: 0F, 3: 0F 38, 4: 0F 3A, 8+: XOP
    std::uint8_t opcode = 0;
    std::uint16_t flags = 0;

    // Checks both the caller's readable bytes and the 15-byte limit, so a truncated buffer and an
    // overlong prefix run both fail.
    bool Has(std::size_t count) const { return pos + count <= available && pos + count <= kMaxLength; }
    // Unchecked: every caller tests Has first.
    std::uint8_t Peek(std::size_t ahead = 0) const { return code[pos + ahead]; }
};

bool ReadPrefixes(state_t& s)
{
    for (;;) {
        if (!s.Has(1))
            return false;
        const std::uint8_t b = s.Peek();
        if (IsLegacyPrefix(b)) {
            s.operandSize16 = s.operandSize16 || b == 0x66;
            s.addressSize32 = s.addressSize32 || b == 0x67;
            s.repne = s.repne || b == 0xF2;
            s.rexW = false;  // a REX that some other prefix follows is ignored
        } else if ((b & 0xF0) == 0x40) {
            // Only W is kept; it makes the B8h-BFh immediate eight bytes long.
            s.rexW = (b & 0x08) != 0;
        } else {
            // The first byte that is no prefix stays at `pos` for ReadOpcode.
            return true;
        }
        ++s.pos;
    }
}

// Operands of an opcode behind a VEX, EVEX or XOP prefix, by its map.
std::uint16_t ExtendedMapFlags(std::uint8_t map, std::uint8_t opcode, bool vex)
{
    switch (map) {
    // VEX map 1 reuses the 0F table but keeps only ModRM and imm8, so relative and wider
    // immediates never apply behind a VEX prefix.
    case 1: {
        const std::uint16_t flags = kTwoByteMap[opcode];
        if (flags & kModRM)
            return flags & (kModRM | kImm8);
        return vex && opcode == 0x77 ? 0 : kInvalid;  // vzeroupper and vzeroall
    }
    case 2:
    case 5:
    case 6: return kModRM;
    case 3: return kModRM | kImm8;
    default: return kInvalid;
    }
}

// C4/C5 (VEX), 62 (EVEX) and 8F with a non-zero reg field (XOP) carry the map
// and the opcode that follows them.
bool ReadExtendedOpcode(state_t& s, std::uint8_t escape)
{
    // Payload bytes after the escape: one for C5h, two for C4h and XOP, three for EVEX; for all
    // but C5h the first of them holds the map, in its low five bits (three for EVEX).
    std::size_t payload = 0;
    std::uint8_t map = 1;
    if (escape == 0xC5) {
        payload = 1;
    } else {
        payload = escape == 0x62 ? 3 : 2;
        if (!s.Has(payload + 1))
            return false;
        map = escape == 0x62 ? (s.Peek() & 0x07) : (s.Peek() & 0x1F);
    }
    // Covers the payload and the opcode byte after it.
    if (!s.Has(payload + 1))
        return false;
    s.pos += payload;
    s.opcode = s.code[s.pos++];
    if (escape == 0x8F) {
        s.map = map;
        // XOP map 8 takes an imm8, map 9 none, map 10 an immZ; clearing operandSize16 keeps map
        // 10's immediate at four bytes even behind 66h.
        s.flags = map == 8 ? kModRM | kImm8 : map == 9 ? kModRM : map == 10 ? kModRM | kImmZ : kInvalid;
        s.operandSize16 = false;
    } else {
        s.map = map;
        s.flags = ExtendedMapFlags(map, s.opcode, escape != 0x62);
        // An EVEX instruction always has a ModRM byte.
        if (escape == 0x62 && s.flags != kInvalid)
            s.flags |= kModRM;
    }
    return true;
}

bool ReadOpcode(state_t& s)
{
    const std::uint8_t first = s.code[s.pos++];
    // 8Fh with a zero reg field is the one-byte form with ModRM and goes through the table below.
    if (first == 0xC4 || first == 0xC5 || first == 0x62 || (first == 0x8F && s.Has(1) && (s.Peek() & 0x38) != 0))
        return ReadExtendedOpcode(s, first);
    if (first != 0x0F) {
        s.map = 1;
        s.opcode = first;
        s.flags = kOneByteMap[first];
        return true;
    }
    if (!s.Has(1))
        return false;
    const std::uint8_t second = s.code[s.pos++];
    // Every 0F 38 opcode takes ModRM; every 0F 3A opcode adds an imm8.
    if (second == 0x38 || second == 0x3A) {
        if (!s.Has(1))
            return false;
        s.map = second == 0x38 ? 3 : 4;
        s.opcode = s.code[s.pos++];
        s.flags = second == 0x38 ? kModRM : kModRM | kImm8;
        return true;
    }
    s.map = 2;
    s.opcode = second;
    s.flags = kTwoByteMap[second];
    // SSE4a's EXTRQ and INSERTQ immediate forms carry two imm8.
    if (second == 0x78 && (s.operandSize16 || s.repne))
        s.flags |= kImm16;
    return true;
}

// Reads ModRM, SIB and displacement; returns the ModRM byte through `modrm`.
bool ReadModRM(state_t& s, instruction_t& out, std::uint8_t& modrm)
{
    if (!s.Has(1))
        return false;
    modrm = s.code[s.pos++];
    const std::uint8_t mod = modrm >> 6;
    const std::uint8_t rm = modrm & 0x07;
    // Mod 3 names a register: no SIB and no displacement follow.
    if (mod == 3)
        return true;
    // Mod 1 adds a disp8, mod 2 a disp32.
    std::size_t disp = mod == 1 ? 1 : mod == 2 ? 4 : 0;
    if (rm == 4) {
        if (!s.Has(1))
            return false;
        const std::uint8_t sib = s.code[s.pos++];
        // With mod 0, SIB base 5 means a disp32 and no base register.
        if (mod == 0 && (sib & 0x07) == 5)
            disp = 4;
    } else if (mod == 0 && rm == 5) {
        out.ripRelative = true;
        // The disp32 starts where ModRM ends: in 48 8B 05 and a disp32, at offset 3.
        out.ripDispOffset = static_cast<std::uint8_t>(s.pos);
        disp = 4;
    }
    if (!s.Has(disp))
        return false;
    s.pos += disp;
    return true;
}

// Group opcodes whose operands or flow depend on the ModRM reg field.
void ApplyModRMGroup(const state_t& s, std::uint8_t modrm, std::uint16_t& flags, instruction_t& out)
{
    // Only the one-byte opcodes C7h, F6h, F7h and FFh change with the reg field, and all lie at
    // C7h or above.
    if (s.map != 1 || s.opcode < 0xC7)
        return;
    const std::uint8_t reg = (modrm >> 3) & 0x07;
    if (s.opcode == 0xF6 && reg < 2)
        flags |= kImm8;
    else if (s.opcode == 0xF7 && reg < 2)
        flags |= kImmZ;
    else if (s.opcode == 0xC7 && modrm == 0xF8)
        flags = (flags & ~kImmZ) | kRel32;  // xbegin
    else if (s.opcode == 0xFF && (reg == 2 || reg == 3))
        out.flow = flow_t::call;
    else if (s.opcode == 0xFF && (reg == 4 || reg == 5))
        out.flow = flow_t::jump;
}

std::size_t ImmediateSize(const state_t& s, std::uint16_t flags)
{
    // Example: 48 B8 carries an eight-byte immediate, 66 B8 a two-byte one, plain B8 a four-byte
    // one.
    std::size_t size = 0;
    if (flags & kImm8)
        size += 1;
    if (flags & kImm16)
        size += 2;
    if (flags & kImmZ)
        size += s.operandSize16 ? 2 : 4;
    if (flags & kImmV)
        size += s.rexW ? 8 : s.operandSize16 ? 2 : 4;
    if (flags & kMoffs)
        size += s.addressSize32 ? 4 : 8;
    return size;
}

flow_t FlowOf(const state_t& s, std::uint16_t flags)
{
    // In map 2 only 80h-8Fh carry a rel32, the long conditional jumps.
    if (s.map == 2 && (flags & kRel32))
        return flow_t::conditional;
    if (s.map != 1)
        return flow_t::next;
    switch (s.opcode) {
    case 0xE8: return flow_t::call;
    case 0xE9:
    case 0xEB: return flow_t::jump;
    case 0xC2:
    case 0xC3:
    case 0xCA:
    case 0xCB:
    case 0xCF: return flow_t::ret;
    // Covers 70h-7Fh and E0h-E3h; E8h, E9h and EBh are handled above.
    default: return (flags & (kRel8 | kRel32)) ? flow_t::conditional : flow_t::next;
    }
}

}  // namespace

instruction_t DecodeInstruction(const std::uint8_t* code, std::size_t available) noexcept
{
    state_t s{code, available};
    instruction_t out;
    if (!ReadPrefixes(s) || !ReadOpcode(s) || (s.flags & kInvalid))
        return instruction_t{};
    std::uint16_t flags = s.flags;
    out.flow = FlowOf(s, flags);
    if (flags & kModRM) {
        std::uint8_t modrm = 0;
        if (!ReadModRM(s, out, modrm))
            return instruction_t{};
        ApplyModRMGroup(s, modrm, flags, out);
        // Xbegin gains its rel32 only after FlowOf has run, so its flow is set here.
        if (flags & kRel32)
            out.flow = flow_t::conditional;
    }
    // The displacement is counted after the immediates, so it stays the last field of the
    // instruction.
    out.relSize = (flags & kRel8) ? 1 : (flags & kRel32) ? 4 : 0;
    const std::size_t rest = ImmediateSize(s, flags) + out.relSize;
    if (!s.Has(rest))
        return instruction_t{};
    // Example: E8 and a rel32 gives one consumed byte plus four, a length of 5.
    out.length = static_cast<std::uint8_t>(s.pos + rest);
    return out;
}

}  // namespace minhook
