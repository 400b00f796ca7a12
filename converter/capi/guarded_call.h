#pragma once
// The frame of every exported function: no exception leaves the library.
// A failure is logged on the "cil" section as "<context> failed." with the
// exception's text, its text becomes the calling thread's last error, and the
// export returns its failure value.

#include <exception>
#include <string>

namespace capi {

// The text of an exported function's not yet available operation.
extern const char kNotImplemented[];
// What a failure that is not a std::exception reports.
extern const char kUnknownFailure[];

// Whether the failure path stores the text as the thread's last error; the
// export that hands that text out must not replace it with its own failure.
enum class last_error_t { store, keep };

// Logs and (for store) records one failure. Never throws.
void ReportFailure(const char* context, const std::exception& failure, last_error_t mode) noexcept;
void ReportUnknownFailure(const char* context, last_error_t mode) noexcept;

template <typename Result, typename Body>
Result GuardedCall(const char* context, Result failureResult, last_error_t mode, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        ReportFailure(context, e, mode);
    } catch (...) {
        ReportUnknownFailure(context, mode);
    }
    return failureResult;
}

// The usual export: 0 when the body completes, 1 when it fails.
template <typename Body>
int GuardedCall(const char* context, Body&& body) noexcept
{
    return GuardedCall(context, 1, last_error_t::store, [&body] {
        body();
        return 0;
    });
}

// Throws exc::runtime_exc_t "Invalid <name> pointer." for a null pointer.
void CheckPointer(const void* pointer, const char* name);

}  // namespace capi
