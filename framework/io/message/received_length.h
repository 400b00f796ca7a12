#pragma once
// Lengths that a peer announces before the bytes arrive: refused above a cap,
// and the bytes taken in growing steps, so that memory follows what really
// arrived instead of what was announced.

#include <cstdint>
#include <string>

namespace io {
namespace message {
namespace detail {

// Blob lengths stay below this value.
constexpr std::uint64_t kBlobSizeLimit = 0x7FFFFFFB;
// Room taken before the first bytes of announced data arrive.
constexpr std::uint64_t kFirstReadStep = 64 * 1024;

// The largest length a received message may announce for its body, a blob or
// an exception payload: the settings' cap, or less by the blob limit.
std::uint64_t MaxReceivedLength();

// Throws exc::CZorvoInternalError with `sizeText` ("... Max blob size: [{}],
// New blob size: [{}]") when `length` is above MaxReceivedLength().
void CheckReceivedLength(std::uint64_t length, const char* sizeText);

// How many of `total` bytes to have room for once `arrived` have arrived:
// first kFirstReadStep, then at most twice what arrived.
std::uint64_t NextReadTarget(std::uint64_t arrived, std::uint64_t total);

// Fills `text` with `count` characters from `read` (data, bytes), room growing
// by NextReadTarget.
template <typename Char, typename ReadFn>
void ReadTextInSteps(std::basic_string<Char>& text, std::uint64_t count, ReadFn read)
{
    text.clear();
    std::uint64_t arrived = 0;
    while (arrived < count) {
        const std::uint64_t target = NextReadTarget(arrived, count);
        text.resize(static_cast<std::size_t>(target));
        read(&text[static_cast<std::size_t>(arrived)], static_cast<std::size_t>((target - arrived) * sizeof(Char)));
        arrived = target;
    }
}

}  // namespace detail
}  // namespace message
}  // namespace io
