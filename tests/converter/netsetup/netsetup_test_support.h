/*
 * Shared by the network setup suites; the three category GUIDs differ only in their first field,
 * so their text forms differ only in the first eight hex digits.
 */
#pragma once
// Shared pieces of the network setup suites: property records over local
// values and log line searches.

#include "converter/netsetup/netsetup_records.h"
#include "support/library_log_level.h"

#include <algorithm>
#include <string>
#include <vector>

namespace test {

constexpr GUID kInterfaceCategory = {0xA111F1F4, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kDriverCategory = {0xA111F1F0, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kBindCategory = {0xA111F1F1, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};

// The two fields between pid and type are always zero, and the record only points at the caller's
// value, which must outlive it.
inline _NETSETUP_PROPERTY Property(const GUID& category, std::uint32_t pid, std::uint32_t type, const void* value,
                                   std::uint32_t size)
{
    return _NETSETUP_PROPERTY{category, pid, 0, 0, type, size, const_cast<void*>(value)};
}

inline bool HasLineEnding(const std::vector<std::string>& lines, const std::string& text)
{
    // A line matches when it ends with text; a line shorter than text never matches.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
}

}  // namespace test
