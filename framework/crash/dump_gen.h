#pragma once
// Dump generators: one interface for the ways a crash dump is written, and
// the choice among them.

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace crash {
namespace win32 {

// The dump kinds a caller may ask for; any other value is a normal dump.
enum dump_kind_t : int { kDumpKindConfigured = 0, kDumpKindFull = 2 };

// MiniDumpWithDataSegs, WithFullMemory, WithHandleData, WithProcessThreadData,
// WithFullMemoryInfo, WithThreadInfo and IgnoreInaccessibleMemory.
constexpr std::uint32_t kFullDumpType = 0x21907;

class dump_gen_base_t {
public:
    virtual ~dump_gen_base_t() = default;
    // One dump of the running process for the exception (pointers may be null)
    // into `folder`, its file name built from `name`.
    virtual void Generate(int kind, const std::wstring& folder, const std::wstring& name,
                          EXCEPTION_POINTERS* pointers) = 0;
};

// The MINIDUMP_TYPE for a dump kind: kind 0 follows the settings (the type
// override when it is not 0, else "Full" or a normal dump by the dump kind).
std::uint32_t GetDumpType(int kind);

// The out-of-process generator when the settings allow it and it can be
// built, else the in-process minidump from Windows XP on, else the legacy
// text report. Never empty.
boost::shared_ptr<dump_gen_base_t> CreateDumpGenerator(const std::wstring& folder);

}  // namespace win32
}  // namespace crash
