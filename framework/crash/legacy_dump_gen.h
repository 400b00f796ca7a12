#pragma once
// The legacy generator: no minidump, but the text report of the exception and
// the loaded modules, in a numbered ".log" file of the crash folder. For
// systems without a usable minidump writer.

#include "framework/crash/dump_gen.h"

namespace crash {
namespace win32 {

class legacy_dump_gen_t : public dump_gen_base_t {
public:
    // Writes nothing without exception pointers.
    void Generate(int kind, const std::wstring& folder, const std::wstring& name,
                  EXCEPTION_POINTERS* pointers) override;
};

}  // namespace win32
}  // namespace crash
