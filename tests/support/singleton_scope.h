#pragma once
// Installs a fresh singleton manager while the object lives and puts the
// previous one (usually none) back afterwards.

#include "framework/system/singleton_manager.h"

#include <boost/make_shared.hpp>

namespace test {

class ScopedSingletonManager {
public:
    ScopedSingletonManager()
        : manager_(boost::make_shared<util::CSingletonManager>()), previous_(util::CSingletonManager::Install(manager_))
    {
    }

    ~ScopedSingletonManager() { util::CSingletonManager::Install(previous_); }

    ScopedSingletonManager(const ScopedSingletonManager&) = delete;
    ScopedSingletonManager& operator=(const ScopedSingletonManager&) = delete;

    util::CSingletonManager& Manager() { return *manager_; }

private:
    boost::shared_ptr<util::CSingletonManager> manager_;
    boost::shared_ptr<util::CSingletonManager> previous_;
};

}  // namespace test
