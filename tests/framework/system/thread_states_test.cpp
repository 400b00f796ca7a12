#include "framework/system/thread_states.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using monitoring::CThreadState;
using monitoring::CThreadStateRegistration;
using monitoring::CThreadStatesCollection;

std::vector<std::string> Texts(const CThreadState& state)
{
    std::vector<std::string> texts;
    for (const auto& operation : state.GetOperations())
        texts.push_back(operation.text);
    return texts;
}

TEST(CThreadStatesCollection, InstanceIsOneCollectionForAllThreads)
{
    const auto& first = CThreadStatesCollection::Instance();
    ASSERT_TRUE(first);
    boost::shared_ptr<CThreadStatesCollection> fromOther;
    std::thread([&] { fromOther = CThreadStatesCollection::Instance(); }).join();
    EXPECT_EQ(first, fromOther);
    EXPECT_EQ(first, CThreadStatesCollection::Instance());
}

TEST(CThreadStatesCollection, NewCollectionIsUnnamedAndEnabled)
{
    CThreadStatesCollection collection;
    EXPECT_EQ("", collection.GetName());
    EXPECT_TRUE(collection.IsEnabled());
    EXPECT_FALSE(collection.GetCurrentThreadState());
}

TEST(CThreadStatesCollection, ThreadWithoutRecordFindsNothing)
{
    EXPECT_FALSE(CThreadStatesCollection::Instance()->GetCurrentThreadState());
}

TEST(CThreadStatesCollection, EachThreadFindsItsOwnRecord)
{
    const auto& collection = CThreadStatesCollection::Instance();
    struct seen_t {
        std::uint32_t threadId = 0;
        boost::shared_ptr<CThreadState> registered;
        boost::shared_ptr<CThreadState> found;
    };
    seen_t seen[2];
    std::atomic<int> registeredCount{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (auto& s : seen) {
        threads.emplace_back([&] {
            CThreadStateRegistration registration;
            s.threadId = ::GetCurrentThreadId();
            s.registered = registration.GetState();
            ++registeredCount;
            // Both stay registered while each looks itself up.
            while (registeredCount < 2)
                std::this_thread::yield();
            s.found = collection->GetCurrentThreadState();
            while (!release)
                std::this_thread::yield();
        });
    }
    while (registeredCount < 2)
        std::this_thread::yield();
    EXPECT_FALSE(collection->GetCurrentThreadState());
    release = true;
    for (auto& thread : threads)
        thread.join();
    for (const auto& s : seen) {
        ASSERT_TRUE(s.registered);
        EXPECT_EQ(s.registered, s.found);
        EXPECT_EQ(s.threadId, s.found->GetThreadId());
        EXPECT_FALSE(collection->GetThreadState(s.threadId));
    }
    EXPECT_NE(seen[0].found, seen[1].found);
}

TEST(CThreadStatesCollection, RegistrationLastsForItsScope)
{
    const auto& collection = CThreadStatesCollection::Instance();
    {
        CThreadStateRegistration registration;
        EXPECT_EQ(registration.GetState(), collection->GetCurrentThreadState());
        EXPECT_EQ(::GetCurrentThreadId(), registration.GetState()->GetThreadId());
    }
    EXPECT_FALSE(collection->GetCurrentThreadState());
}

TEST(CThreadStatesCollection, InnerRegistrationReusesAndKeepsTheOuterRecord)
{
    const auto& collection = CThreadStatesCollection::Instance();
    CThreadStateRegistration outer;
    {
        CThreadStateRegistration inner;
        EXPECT_EQ(outer.GetState(), inner.GetState());
    }
    EXPECT_EQ(outer.GetState(), collection->GetCurrentThreadState());
}

TEST(CThreadStatesCollection, SecondRecordForAThreadIsRefused)
{
    CThreadStatesCollection collection;
    const auto first = boost::make_shared<CThreadState>(42);
    const auto second = boost::make_shared<CThreadState>(42);
    EXPECT_TRUE(collection.AddThreadState(first));
    EXPECT_FALSE(collection.AddThreadState(second));
    EXPECT_FALSE(collection.AddThreadState(nullptr));
    EXPECT_EQ(first, collection.GetThreadState(42));
}

TEST(CThreadStatesCollection, StaleRecordDoesNotRemoveTheThreadsNewOne)
{
    CThreadStatesCollection collection;
    const auto ended = boost::make_shared<CThreadState>(42);
    const auto reused = boost::make_shared<CThreadState>(42);
    ASSERT_TRUE(collection.AddThreadState(ended));
    ASSERT_TRUE(collection.RemoveThreadState(ended));
    ASSERT_TRUE(collection.AddThreadState(reused));
    EXPECT_FALSE(collection.RemoveThreadState(ended));
    EXPECT_EQ(reused, collection.GetThreadState(42));
    EXPECT_TRUE(collection.RemoveThreadState(reused));
    EXPECT_FALSE(collection.GetThreadState(42));
}

TEST(CThreadStatesCollection, LookupsAndRegistrationsOnManyThreadsKeepRecordsApart)
{
    const auto& collection = CThreadStatesCollection::Instance();
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                CThreadStateRegistration registration;
                if (collection->GetCurrentThreadState() != registration.GetState())
                    ++mismatches;
            }
            if (collection->GetCurrentThreadState())
                ++mismatches;
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(0, mismatches.load());
}

TEST(CThreadState, PushRecordsTheTickCountAndACopyOfTheText)
{
    CThreadState state(1);
    std::string text = "Opening log";
    const DWORD before = ::GetTickCount();
    state.Push(text);
    const DWORD after = ::GetTickCount();
    text = "changed";
    ASSERT_EQ(1u, state.GetOperations().size());
    const auto& operation = state.GetOperations().back();
    EXPECT_EQ("Opening log", operation.text);
    // Unsigned differences stay right across the 49.7-day wrap of the count.
    EXPECT_LE(operation.tick - before, after - before);
}

TEST(CThreadState, NestedOperationsStackAndUnwind)
{
    CThreadState state(1);
    state.Push("outer");
    state.Push("inner");
    EXPECT_EQ((std::vector<std::string>{"outer", "inner"}), Texts(state));
    state.Pop();
    EXPECT_EQ(std::vector<std::string>{"outer"}, Texts(state));
    state.Pop();
    EXPECT_TRUE(state.GetOperations().empty());
}

TEST(CThreadState, PopOnAnEmptyStackDoesNothing)
{
    CThreadState state(1);
    state.Pop();
    EXPECT_TRUE(state.GetOperations().empty());
    state.Push("after");
    EXPECT_EQ(std::vector<std::string>{"after"}, Texts(state));
}

}  // namespace
