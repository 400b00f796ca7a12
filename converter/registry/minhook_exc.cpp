/*
 * Turns hooking-engine failures into exceptions. The status's fixed text goes to the base first
 * and the caller's text is added after it; Clone and Rethrow keep the concrete type when the
 * exception is stored or raised again.
 */
#include "converter/registry/minhook_exc.h"

#include "framework/format/format.h"

#include <boost/make_shared.hpp>

namespace exc {

CMinHookExc::CMinHookExc(const std::string& text, MH_STATUS status)
    : exc_base_t(StatusToString(status)), status_(status)
{
    AddMessage(text);
}

boost::shared_ptr<exc_base_t> CMinHookExc::Clone() const
{
    return boost::make_shared<CMinHookExc>(*this);
}

void CMinHookExc::Rethrow() const
{
    // Throws a copy of the concrete type, so handlers catching CMinHookExc still match after a
    // stored exception is raised again.
    throw CMinHookExc(*this);
}

std::string CMinHookExc::StatusToString(MH_STATUS status)
{
    // Switching on int lets values outside the enumeration reach the default branch: a status of
    // 42 gives "Unknown MH_STATUS: '42'.".
    switch (static_cast<int>(status)) {
    case MH_UNKNOWN: return "Unknown error.";
    case MH_OK: return "Successful.";
    case MH_ERROR_ALREADY_INITIALIZED: return "MinHook is already initialized.";
    case MH_ERROR_NOT_INITIALIZED: return "MinHook is not initialized yet, or already uninitialized.";
    case MH_ERROR_ALREADY_CREATED: return "The hook for the specified target function is already created.";
    case MH_ERROR_NOT_CREATED: return "The hook for the specified target function is not created yet.";
    case MH_ERROR_ENABLED: return "The hook for the specified target function is already enabled.";
    case MH_ERROR_DISABLED:
        return "The hook for the specified target function is not enabled yet, or already disabled.";
    case MH_ERROR_NOT_EXECUTABLE:
        return "The specified pointer is invalid. It points the address of non-allocated and/or non-executable region.";
    case MH_ERROR_UNSUPPORTED_FUNCTION: return "The specified target function cannot be hooked.";
    case MH_ERROR_MEMORY_ALLOC: return "Failed to allocate memory.";
    case MH_ERROR_MEMORY_PROTECT: return "Failed to change the memory protection.";
    default: return strings::Format("Unknown MH_STATUS: '%1'.", static_cast<int>(status));
    }
}

}  // namespace exc
