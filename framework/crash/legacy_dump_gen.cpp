/*
 * Writes the legacy text report instead of a minidump. It takes the next numbered ".log" path in
 * the crash folder, points the legacy report at it and appends one report. The kind is ignored,
 * and any failure is rethrown with a message.
 */
#include "framework/crash/legacy_dump_gen.h"

#include "framework/crash/dump_files.h"
#include "framework/crash/legacy_report.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"

namespace crash {
namespace win32 {

void legacy_dump_gen_t::Generate(int, const std::wstring& folder, const std::wstring& name,
                                 EXCEPTION_POINTERS* pointers)
{
    if (!pointers)
        return;
    try {
        // Converted to ANSI because the report path is kept in the ANSI code page.
        const std::string path = strings::WideToAnsi(GetNextDumpPath(name, folder, L"log"));
        logging::DefaultSection().Info(strings::Format("Writing legacy dump. Dump path: %1.", path));
        SetLegacyReportPath(path.c_str());
        WriteLegacyReport(pointers);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Crash details cannot be stored in legacy format.", e);
    }
}

}  // namespace win32
}  // namespace crash
