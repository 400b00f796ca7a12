/*
 * Implements the failure path of GuardedCall, logging first and then, for store, recording the
 * text. Each step has its own try, so a failing log or allocation cannot escape these noexcept
 * functions.
 */
#include "converter/capi/guarded_call.h"

#include "converter/capi/export_state.h"
#include "converter/common/library_log.h"
#include "framework/exc/exc_base.h"
#include "framework/format/format.h"

namespace capi {

const char kNotImplemented[] = "Unable to execute an operation: method is not implemented.";
const char kUnknownFailure[] = "An exception of an unknown type was thrown.";

void ReportFailure(const char* context, const std::exception& failure, last_error_t mode) noexcept
{
    try {
        ExportLogSection().Error(strings::FormatPreservingLastError("%1 failed.", context), failure);
    } catch (...) {
    }
    if (mode != last_error_t::store)
        return;
    try {
        const char* text = failure.what();
        // A null what() is stored as an empty text, since building a std::string from null is
        // undefined.
        CExportState::Instance().SetLastError(text ? text : "");
    } catch (...) {
    }
}

void ReportUnknownFailure(const char* context, last_error_t mode) noexcept
{
    try {
        // Non-std exceptions are turned into a runtime_exc_t carrying kUnknownFailure, so they
        // take the same log and store path.
        ReportFailure(context, exc::runtime_exc_t(kUnknownFailure), mode);
    } catch (...) {
    }
}

void CheckPointer(const void* pointer, const char* name)
{
    if (pointer == nullptr)
        throw exc::runtime_exc_t("Invalid %1 pointer.", std::string(name));
}

}  // namespace capi
