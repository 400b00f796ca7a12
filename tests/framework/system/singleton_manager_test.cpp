#include "framework/system/singleton_manager.h"

#include "framework/exc/exc_base.h"
#include "framework/win/persistent_connection.h"
#include "support/exception_checks.h"
#include "support/singleton_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;

struct Counted {
    Counted() { ++made; }
    static std::atomic<int> made;
};

std::atomic<int> Counted::made{0};

struct Other {};

TEST(CSingletonManager, GetWithoutAnInstalledManagerNamesTheType)
{
    const auto e = test::ThrownBy<util::CSingletonManagerIsNotInitializedExc>(
        [] { util::CSingletonManager::Get<win::net::CPersistentConnectionMngr>(); });
    EXPECT_THAT(e.GetParts(),
                ElementsAre(test::Message("Singleton manager is not initialized"),
                            test::Trace("Failed to get singleton. Type: [win::net::CPersistentConnectionMngr]")));
}

TEST(CSingletonManager, InstalledManagerMakesOneInstancePerTypeAcrossThreads)
{
    test::ScopedSingletonManager installed;
    const int before = Counted::made;
    std::vector<boost::shared_ptr<Counted>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = util::CSingletonManager::Get<Counted>(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(before + 1, Counted::made);
    for (const auto& instance : seen)
        EXPECT_EQ(seen.front(), instance);
    EXPECT_NE(nullptr, util::CSingletonManager::Get<Other>());
}

TEST(CSingletonManager, RemovingTheManagerMakesGetFailAgain)
{
    {
        test::ScopedSingletonManager installed;
        util::CSingletonManager::Get<Other>();
    }
    EXPECT_THROW(util::CSingletonManager::Get<Other>(), util::CSingletonManagerIsNotInitializedExc);
}

TEST(CSingletonManager, RegisteredTypeWithoutInstanceFailsUntilOneIsSet)
{
    test::ScopedSingletonManager installed;
    installed.Manager().Register<Other>();
    const auto e = test::ThrownBy<util::CSingletonIsNotInitializedExc>([] { util::CSingletonManager::Get<Other>(); });
    EXPECT_THAT(e.GetParts(),
                ElementsAre(test::Message("Singleton is not created. Type: [(anonymous namespace)::Other]"),
                            test::Trace("Failed to get singleton. Type: [(anonymous namespace)::Other]")));

    const auto instance = boost::make_shared<Other>();
    installed.Manager().Set(instance);
    EXPECT_EQ(instance, util::CSingletonManager::Get<Other>());
}

TEST(CSingletonManager, EmptyStoredPointerIsReplacedByANewInstance)
{
    test::ScopedSingletonManager installed;
    installed.Manager().Set(boost::shared_ptr<Other>());
    const auto made = installed.Manager().GetOrCreate<Other>();
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, installed.Manager().GetOrCreate<Other>());
}

// Lookups share the initialisation lock: one reader taking it never makes
// another fail, however many run at once.
TEST(CSingletonManager, ConcurrentLookupsNeverFailWhileNothingIsInstalled)
{
    test::ScopedSingletonManager installed;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&failures] {
            for (int k = 0; k < 20000; ++k) {
                try {
                    util::CSingletonManager::Get<Other>();
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
}

TEST(CSingletonManager, LookupsFailAtOnceWhileTheManagerIsBeingInstalled)
{
    test::ScopedSingletonManager installed;
    util::CSingletonManager::initialization_t initialization;
    std::vector<std::string> parts;
    std::thread([&parts] {
        try {
            util::CSingletonManager::Get<Other>();
        } catch (const util::CSingletonManagerIsNotInitializedExc& e) {
            parts = test::PartTexts(e);
        }
    }).join();
    EXPECT_THAT(parts, ElementsAre("Singleton manager is locked for initializion",
                                   "Failed to get singleton. Type: [(anonymous namespace)::Other]"));
}

}  // namespace
