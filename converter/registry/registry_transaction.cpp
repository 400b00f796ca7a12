/*
 * Owns a kernel transaction handle. The constructor logs the name, checks its length and creates
 * the transaction, throwing on failure. Commit commits through the same handle. The destructor
 * closes the handle and logs a failed close instead of throwing it.
 */
#include "converter/registry/registry_transaction.h"

#include "converter/common/library_log.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "platform/ktm/ktm.h"

namespace Windows {
namespace Registry {
namespace {

const std::size_t kMaxNameLength = 63;

}  // namespace

CRegistryTransaction::CRegistryTransaction(const std::wstring& name) : name_(name)
{
    CLibraryLog::Instance().Detail(strings::Format("[Registry] Creating registry transaction (\"%1\" name)", name));
    // The length is checked after the creation is logged, so a refused name still shows in the
    // log.
    if (name.size() > kMaxNameLength)
        throw exc::runtime_exc_t("Argument %1 is out of range.", std::string("description"));
    const HANDLE transaction = platform::ktm::CreateTransaction(name.c_str());
    if (transaction == INVALID_HANDLE_VALUE) {
        // The last error is read at once, before the name conversion and formatting could
        // overwrite it.
        const DWORD code = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to create \"%1\" registry transaction.", strings::WideToUtf8NoThrow(name),
                                 code);
    }
    // handle_ is set only after creation succeeded.
    handle_.Reset(transaction);
}

CRegistryTransaction::~CRegistryTransaction()
{
    // Release takes the handle out of the wrapper, so it is closed exactly once, here; a null
    // handle is skipped.
    const HANDLE transaction = handle_.Release();
    if (transaction && !platform::ktm::CloseTransaction(transaction)) {
        const DWORD code = ::GetLastError();
        CLibraryLog::Instance().Error(strings::Format("Failed to close \"%1\" registry transaction.", name_),
                                      exc::win_sys_exc_t(code));
    }
}

void CRegistryTransaction::Commit()
{
    CLibraryLog::Instance().Detail(strings::Format("[Registry] Committing registry transaction (\"%1\" name)", name_));
    // A failed commit throws, and the transaction stays open until the object is destroyed.
    if (!platform::ktm::CommitTransaction(handle_.Get())) {
        const DWORD code = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to commit \"%1\" registry transaction.", strings::WideToUtf8NoThrow(name_),
                                 code);
    }
}

}  // namespace Registry
}  // namespace Windows
