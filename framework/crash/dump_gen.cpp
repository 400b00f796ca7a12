/*
 * Maps a dump kind to a MINIDUMP_TYPE and picks the dump writer. CreateDumpGenerator tries the
 * out-of-process writer when the settings enable it, then the in-process minidump writer when the
 * OS has one. It falls back to the legacy generator and logs only the out-of-process failure.
 */
#include "framework/crash/dump_gen.h"

#include "framework/crash/legacy_dump_gen.h"
#include "framework/crash/minidump_gen.h"
#include "framework/crash/out_of_proc_dump_gen.h"
#include "framework/logging/log_section.h"
#include "framework/system/os_version.h"
#include "framework/system/settings.h"

#include <boost/make_shared.hpp>

namespace crash {
namespace win32 {
namespace {

// Windows XP and later; 0 is a system that was not recognised.
bool HasMinidumpWriter()
{
    try {
        const std::uint32_t family = win::os::GetOsFamilyCode();
        return family == 0 || family > 509;
    } catch (const std::exception&) {
        // If the version cannot be read, the minidump writer is assumed present; a failure to
        // build it still falls through to the legacy generator.
        return true;
    }
}

}  // namespace

std::uint32_t GetDumpType(int kind)
{
    if (kind == kDumpKindFull)
        return kFullDumpType;
    if (kind != kDumpKindConfigured)
        return 0;
    const CCommonLibSettings& settings = CCommonLibSettings::Instance();
    if (settings.dumpTypeOverride != 0)
        return settings.dumpTypeOverride;
    // Any dumpKind text other than exactly "Full" gives 0, a normal dump.
    return settings.dumpKind == "Full" ? kFullDumpType : 0;
}

boost::shared_ptr<dump_gen_base_t> CreateDumpGenerator(const std::wstring& folder)
{
    if (CCommonLibSettings::Instance().outOfProcessDumps) {
        try {
            return CreateOutOfProcDumpGen(folder);
        } catch (const std::exception& e) {
            logging::LogErrorWithException("Failed to create out-of-process dump generator", e);
        }
    }
    if (HasMinidumpWriter()) {
        try {
            return CreateMinidumpGen();
        } catch (const std::exception&) {
        }
    }
    return boost::make_shared<legacy_dump_gen_t>();
}

}  // namespace win32
}  // namespace crash
