#pragma once
// Process-wide instances handed out by type. A manager has to be installed
// before Get finds anything; until then every Get fails with the manager's
// exception, so code that reaches for a singleton in a process that never set
// one up fails loudly instead of making a stray instance.

#include "framework/exc/singleton_exc.h"

#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <exception>
#include <mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace util {

class CSingletonManager {
public:
    // Holds the initialisation lock exclusively while it lives: it waits for
    // running lookups, and lookups that start meanwhile fail at once with
    // "Singleton manager is locked for initializion".
    class initialization_t {
    public:
        initialization_t();
        ~initialization_t();
        initialization_t(const initialization_t&) = delete;
        initialization_t& operator=(const initialization_t&) = delete;

        // Puts `manager` (may be empty) in place; returns the one it replaces.
        boost::shared_ptr<CSingletonManager> Install(boost::shared_ptr<CSingletonManager> manager);
    };

    // Installs under a short-lived initialization_t; returns the previous manager.
    static boost::shared_ptr<CSingletonManager> Install(boost::shared_ptr<CSingletonManager> manager);

    // The instance of T from the installed manager, made on first request.
    template <typename T>
    static boost::shared_ptr<T> Get();

    // The instance of T, made with T's default constructor when there is none.
    template <typename T>
    boost::shared_ptr<T> GetOrCreate();

    // Marks T as known but not yet created: GetOrCreate then fails for it until
    // Set stores an instance.
    template <typename T>
    void Register();

    // Stores `instance` as the one of T, replacing any earlier one.
    template <typename T>
    void Set(const boost::shared_ptr<T>& instance);

private:
    // A lookup's shared hold of the initialisation lock. Taking it fails only
    // while the lock is held exclusively or an exclusive owner waits; the
    // standard library's shared mutex may refuse a try-lock to one reader
    // while another takes it, which would fail a lookup for nothing.
    class lookup_t {
    public:
        lookup_t() noexcept;
        ~lookup_t();
        lookup_t(const lookup_t&) = delete;
        lookup_t& operator=(const lookup_t&) = delete;
        bool OwnsLock() const noexcept { return owns_; }

    private:
        const bool owns_;
    };

    static boost::shared_ptr<CSingletonManager>& ManagerSlot();
    [[noreturn]] static void ThrowNotCreated(const std::type_info& type);
    [[noreturn]] static void RethrowFailedGet(const std::type_info& type, const std::exception& caught);

    std::recursive_mutex lock_;
    std::unordered_map<std::type_index, boost::any> singletons_;
};

template <typename T>
boost::shared_ptr<T> CSingletonManager::Get()
{
    try {
        const lookup_t lookup;
        if (!lookup.OwnsLock())
            throw CSingletonManagerIsNotInitializedExc("Singleton manager is locked for initializion");
        const boost::shared_ptr<CSingletonManager>& manager = ManagerSlot();
        if (!manager)
            throw CSingletonManagerIsNotInitializedExc("Singleton manager is not initialized");
        return manager->GetOrCreate<T>();
    } catch (const std::exception& e) {
        RethrowFailedGet(typeid(T), e);
    }
}

template <typename T>
boost::shared_ptr<T> CSingletonManager::GetOrCreate()
{
    const std::type_index key(typeid(T));
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = singletons_.find(key);
    if (found != singletons_.end()) {
        if (found->second.empty())
            ThrowNotCreated(typeid(T));
        // Another type stored under T's entry fails with boost::bad_any_cast.
        boost::shared_ptr<T> existing = boost::any_cast<boost::shared_ptr<T>>(found->second);
        if (existing)
            return existing;
    }
    boost::shared_ptr<T> created = boost::make_shared<T>();
    singletons_[key] = created;
    return created;
}

template <typename T>
void CSingletonManager::Register()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    singletons_[std::type_index(typeid(T))] = boost::any();
}

template <typename T>
void CSingletonManager::Set(const boost::shared_ptr<T>& instance)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    singletons_[std::type_index(typeid(T))] = instance;
}

}  // namespace util
