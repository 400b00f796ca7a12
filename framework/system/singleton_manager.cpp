#include "framework/system/singleton_manager.h"

#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/io/message/type_name.h"
#include "framework/logging/log_section.h"

#include <windows.h>

namespace util {
namespace {

// Needs no construction, so lookups from static initialisers find it ready.
SRWLOCK g_initializationLock = SRWLOCK_INIT;

}  // namespace

CSingletonManager::initialization_t::initialization_t()
{
    ::AcquireSRWLockExclusive(&g_initializationLock);
}

CSingletonManager::initialization_t::~initialization_t()
{
    ::ReleaseSRWLockExclusive(&g_initializationLock);
}

CSingletonManager::lookup_t::lookup_t() noexcept : owns_(::TryAcquireSRWLockShared(&g_initializationLock) != FALSE) {}

CSingletonManager::lookup_t::~lookup_t()
{
    if (owns_)
        ::ReleaseSRWLockShared(&g_initializationLock);
}

boost::shared_ptr<CSingletonManager> CSingletonManager::initialization_t::Install(
    boost::shared_ptr<CSingletonManager> manager)
{
    ManagerSlot().swap(manager);
    return manager;
}

boost::shared_ptr<CSingletonManager> CSingletonManager::Install(boost::shared_ptr<CSingletonManager> manager)
{
    initialization_t initialization;
    return initialization.Install(std::move(manager));
}

boost::shared_ptr<CSingletonManager>& CSingletonManager::ManagerSlot()
{
    // The singletons log when they end at exit (a share connection that is
    // deleted, say), so the default section has to be made first: statics end
    // in the reverse order of their making.
    logging::DefaultSection();
    static boost::shared_ptr<CSingletonManager> manager;
    return manager;
}

void CSingletonManager::ThrowNotCreated(const std::type_info& type)
{
    throw CSingletonIsNotInitializedExc(
        strings::Format("Singleton is not created. Type: [%1]", io::detail::ReadableTypeName(type)));
}

void CSingletonManager::RethrowFailedGet(const std::type_info& type, const std::exception& caught)
{
    exc::RethrowWithTrace("Failed to get singleton. Type: [%1]", io::detail::ReadableTypeName(type), caught);
}

}  // namespace util
