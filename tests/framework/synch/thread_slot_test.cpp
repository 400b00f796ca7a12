#include "framework/synch/thread_slot.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> alive{0};

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int value = 0;
};

TEST(ThreadSlot, EachThreadHasItsOwnValueAndItEndsWithTheThread)
{
    synch::thread_slot_t<Counted> slot;
    slot.Get().value = 1;
    const int before = alive;

    std::vector<std::thread> threads;
    std::atomic<int> sawFresh{0};
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&slot, &sawFresh, i] {
            if (slot.Get().value == 0)
                ++sawFresh;
            slot.Get().value = 100 + i;
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(16, sawFresh);
    EXPECT_EQ(before, alive);  // every thread's value was destroyed at its exit
    EXPECT_EQ(1, slot.Get().value);
}

TEST(ThreadSlot, ValuesSurviveHeapChurnBetweenThreads)
{
    // Values with heap parts of their own, destroyed at exit of many threads
    // while others allocate: a destructor running on freed storage shows here.
    static synch::thread_slot_t<std::vector<std::vector<int>>> slot;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([] {
                slot.Get().assign(8, std::vector<int>(64, 7));
                std::vector<std::string> churn(32, std::string(200, 'x'));
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_TRUE(slot.Get().empty());
}

// The DLL beside the suite: it logs and keeps per-thread values on the
// threads that call it, as the converter library does in its host.
class unload_test_dll_t {
public:
    unload_test_dll_t() : module_(::LoadLibraryW(L"zorvo_unload_test.dll"))
    {
        if (!module_)
            Fail("the DLL cannot be loaded");
        countDestroyed_ = Export<void (*)(volatile LONG*)>("UnloadTest_CountDestroyedValues");
        work_ = Export<void (*)()>("UnloadTest_Work");
    }

    void CountDestroyedValues(volatile LONG* counter) { countDestroyed_(counter); }
    void Work() { work_(); }

    void Unload()
    {
        if (!::FreeLibrary(module_))
            Fail("FreeLibrary failed");
        if (::GetModuleHandleW(L"zorvo_unload_test.dll"))
            Fail("the DLL is still mapped after FreeLibrary");
    }

    [[noreturn]] static void Fail(const char* what)
    {
        std::fprintf(stderr, "%s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }

private:
    template <typename Function>
    Function Export(const char* name)
    {
        const auto address = reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        if (!address)
            Fail(name);
        return address;
    }

    HMODULE module_;
    void (*countDestroyed_)(volatile LONG*) = nullptr;
    void (*work_)() = nullptr;
};

// A thread of the host that calls the DLL, then waits until it may end.
class host_thread_t {
public:
    explicit host_thread_t(unload_test_dll_t& dll)
        : thread_([this, &dll] {
              dll.Work();
              std::unique_lock<std::mutex> hold(lock_);
              worked_ = true;
              changed_.notify_all();
              changed_.wait(hold, [this] { return mayEnd_; });
          })
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return worked_; });
    }

    void End()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            mayEnd_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool worked_ = false;
    bool mayEnd_ = false;
    std::thread thread_;
};

// Runs in a child process: a crash there fails the test instead of the suite.
void UnloadWhileHostThreadsLiveOn()
{
    static volatile LONG destroyed = 0;
    unload_test_dll_t dll;
    dll.CountDestroyedValues(&destroyed);
    host_thread_t worker(dll);
    dll.Work();

    dll.Unload();
    if (destroyed != 2)
        unload_test_dll_t::Fail("the unload did not destroy the values of both threads");
    worker.End();  // the thread's exit must not call into the unloaded DLL
    if (destroyed != 2)
        unload_test_dll_t::Fail("a value was destroyed twice");
    std::exit(0);
}

TEST(ThreadSlotInADll, UnloadingTheDllDestroysEveryThreadsValuesAndTheThreadsEndSafely)
{
    EXPECT_EXIT(UnloadWhileHostThreadsLiveOn(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
