#include "framework/synch/synchronize.h"

#include "framework/exc/exc_base.h"
#include "framework/logging/log_section.h"

#include <exception>

namespace {

// Building the entry's text may itself run out of memory.
void LogUnlockFailure(const std::exception& e) noexcept
{
    try {
        logging::DefaultSection().Error("Failed to destroy WSynchronize", e);
    } catch (...) {
    }
}

}  // namespace

WSynchronize::WSynchronize(const boost::shared_ptr<synch::CAbstractLock>& lock) : lock_(lock)
{
    if (!lock_)
        throw exc::runtime_exc_t("Failed to synchronize {null} object");
    lock_->Lock();
}

WSynchronize::~WSynchronize()
{
    try {
        lock_->Unlock();
    } catch (const std::exception& e) {
        lock_.reset();
        LogUnlockFailure(e);
    } catch (...) {
    }
    lock_.reset();
}
