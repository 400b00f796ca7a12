#include "framework/system/singleton_manager.h"

#include "framework/exc/rethrow.h"
#include "framework/logging/log_section.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace util {

std::string TypeName(const std::type_info& type)
{
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

CSingletonManager::initialization_t::initialization_t() : lock_(InitializationLock()) {}

CSingletonManager::initialization_t::~initialization_t() = default;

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

std::shared_mutex& CSingletonManager::InitializationLock()
{
    static std::shared_mutex lock;
    return lock;
}

void CSingletonManager::ThrowNotCreated(const std::type_info& type)
{
    throw CSingletonIsNotInitializedExc(strings::Format("Singleton is not created. Type: [%1]", TypeName(type)));
}

void CSingletonManager::RethrowFailedGet(const std::type_info& type, const std::exception& caught)
{
    exc::RethrowWithTrace("Failed to get singleton. Type: [%1]", TypeName(type), caught);
}

}  // namespace util
