#pragma once
// Names of the dumps written inside the crashed process: the base name,
// "_crash_", the lowest free number from 0 to 9999 and the extension, in the
// crash folder. At most kMaxStoredDumps of one name and extension stay there,
// the new one included; the oldest go first.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crash {
namespace win32 {

constexpr std::size_t kMaxStoredDumps = 20;
constexpr unsigned kDumpIdentifiers = 10000;

struct dump_entry_t {
    std::uint64_t writeTime;
    std::wstring fileName;
};

// name + "_crash_" + index + "." + ext.
std::wstring MakeDumpName(const std::wstring& name, unsigned index, const std::wstring& ext);

// The files matching name + "_crash_*." + ext in the folder, oldest last-write
// time first. A folder that cannot be searched gives an empty list.
std::vector<dump_entry_t> ListDumps(const std::wstring& name, const std::wstring& folder, const std::wstring& ext);

// Deletes from the oldest on while kMaxStoredDumps or more are listed; a file
// that cannot be deleted is logged and stays listed. Throws when too many
// stay.
void RemoveOldDumps(const std::wstring& folder, std::vector<dump_entry_t>& dumps);

// The first name with a number from 0 on that no listed file has (compared
// without regard to case). Throws when all numbers are taken.
std::wstring ChooseDumpName(const std::wstring& name, const std::wstring& ext, const std::vector<dump_entry_t>& dumps);

// Creates the folder, makes room and returns the full path of the next dump.
std::wstring GetNextDumpPath(const std::wstring& name, const std::wstring& folder, const std::wstring& ext);

}  // namespace win32
}  // namespace crash
