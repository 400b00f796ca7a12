#pragma once
// Work spread over several threads, timed from the moment all of them are
// ready: starting threads is slow under Wine and not part of any case.

#include "bench/harness.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace bench {

// Runs `count` calls of `write` spread over `threads` threads (the calling
// one alone for 1) and returns the seconds from the moment all threads are
// ready until the last is done.
template <typename Write>
double TimeSpread(unsigned threads, std::uint64_t count, const Write& write)
{
    if (threads == 1) {
        const stopwatch_t watch;
        for (std::uint64_t i = 0; i < count; ++i)
            write(i);
        return watch.Seconds();
    }
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint64_t share = count / threads + (t < count % threads ? 1 : 0);
        workers.emplace_back([&, share] {
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (std::uint64_t i = 0; i < share; ++i)
                write(i);
        });
    }
    while (ready != threads)
        std::this_thread::yield();
    const stopwatch_t watch;
    go = true;
    for (auto& worker : workers)
        worker.join();
    return watch.Seconds();
}

}  // namespace bench
