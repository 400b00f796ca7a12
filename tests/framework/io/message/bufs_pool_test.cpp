/*
 * Tests a pool of reusable storage blocks and the pooled buffer built on it. The pool keeps freed
 * blocks within a size range in a free list of limited capacity, and Get hands out the smallest
 * block that fits while counting hits and misses. A Put into a full list can raise the capacity
 * when there have been enough misses, a second has passed and the fake system reports enough free
 * memory. CPooledBuf takes its block from the pool on Make, moves to a larger block when Resize
 * needs more room, and gives its block back when destroyed unless another owner still holds it.
 */
#include "framework/io/message/bufs_pool.h"
#include "framework/io/message/pooled_buf.h"

#include "message_test_support.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using io::block::bufs_pool_t;
using io::block::CPooledBuf;
using io::block::shared_block_t;
using io::block::storage_block_t;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// Makes a block of size bytes, each set to fill, without going through any pool.
shared_block_t Block(std::size_t size, char fill = 0)
{
    return boost::make_shared<storage_block_t>(size, fill);
}

TEST(bufs_pool_t, GetTakesTheSmallestFittingBlockFirstStoredFirst)
{
    // In these tests the constructor's arguments act as the initial capacity, the largest
    // capacity, the smallest size kept and the first size too large to keep.
    bufs_pool_t pool(8, 8, 100, kMiB);
    const shared_block_t first = Block(1000);
    const shared_block_t second = Block(1000);
    const shared_block_t large = Block(3000);
    pool.Put(large);
    pool.Put(first);
    pool.Put(second);

    // Both 1000-byte blocks fit and are smaller than the 3000-byte one, so the one stored earlier
    // comes first. The large block is handed out only once no smaller block fits, and Get does not
    // shrink it.
    EXPECT_EQ(first, pool.Get(900));
    EXPECT_EQ(second, pool.Get(1000));
    EXPECT_EQ(large, pool.Get(900));
    EXPECT_EQ(3000u, large->size());
    EXPECT_EQ(3u, pool.GetHits());
    EXPECT_EQ(0u, pool.GetFreeBlockCount());
}

TEST(bufs_pool_t, RequestsOutsideTheBlockRangeGetNewZeroFilledBlocks)
{
    bufs_pool_t pool(8, 8, 100, kMiB);
    pool.Put(Block(2 * kMiB - 1, 'x'));  // too large to keep
    pool.Put(Block(kMiB, 'x'));          // exactly the largest size: not kept either
    pool.Put(Block(99, 'x'));            // too small
    EXPECT_EQ(0u, pool.GetFreeBlockCount());

    // This block would fit 50 bytes, yet Get(50) makes a new block because 50 is below the
    // smallest kept size. The stored block stays, so there is one free block and no hits.
    pool.Put(Block(500, 'x'));
    for (const std::size_t size : {std::size_t(50), 2 * kMiB}) {
        const shared_block_t block = pool.Get(size);
        EXPECT_EQ(size, block->size());
        EXPECT_EQ(size, static_cast<std::size_t>(std::count(block->begin(), block->end(), 0)));
    }
    EXPECT_EQ(0u, pool.GetHits());
    EXPECT_EQ(1u, pool.GetFreeBlockCount());
}

TEST(bufs_pool_t, PutRestoresTheFullSizeOfAShrunkBlock)
{
    bufs_pool_t pool(8, 8, 1, kMiB);
    shared_block_t block = Block(4000);
    // Put restores the block to its full 4000 bytes, so after shrinking it still serves a
    // 3000-byte request.
    block->resize(10);
    pool.Put(block);
    EXPECT_EQ(4000u, pool.Get(3000)->size());
}

TEST(bufs_pool_t, AFullPoolKeepsItsLargestBlocks)
{
    struct Case {
        std::size_t smallest;
        bool keepsNewBlock;
    };
    // The list is full when the 1 MiB block is offered. The offered block replaces a smaller 512
    // KiB block, but it is dropped when the smallest stored block is 2 MiB or also 1 MiB, so a tie
    // keeps the block already stored.
    for (const Case& c : {Case{2 * kMiB, false}, Case{512 * kKiB, true}, Case{kMiB, false}}) {
        bufs_pool_t pool(4, 100, 1, 64 * kMiB);
        pool.Put(Block(c.smallest));
        for (int i = 0; i < 3; ++i)
            pool.Put(Block(4 * kMiB));
        const shared_block_t offered = Block(kMiB);
        pool.Put(offered);

        EXPECT_EQ(4u, pool.GetFreeBlockCount()) << c.smallest;
        // Get(1) returns the smallest stored block, which is the offered one only when it took the
        // 512 KiB block's place.
        EXPECT_EQ(c.keepsNewBlock, pool.Get(1) == offered) << c.smallest;
        EXPECT_EQ(4u, pool.GetCapacity());
    }
}

// A pool of capacity 10 whose free list is full and that has seen 10 misses.
class PoolGrowth : public ::testing::Test {
protected:
    // The fake system supplies the clock and free memory that the pool checks before growing.
    // Running FillAndMiss(10) here makes each test's first full Put eligible for growth.
    PoolGrowth() : system_(boost::make_shared<test::FakePoolSystem>()), pool_(10, 100, 1, kMiB, system_)
    {
        FillAndMiss(10);
    }

    // Fills the free list up to its capacity with small blocks, then asks
    // for a block larger than all of them as many times as the capacity.
    void FillAndMiss(std::uint64_t misses)
    {
        // Every stored block is smaller than 5000 bytes, so each Get below misses. A same-size Put
        // into a full list is dropped, which is why the fill stops at capacity.
        while (pool_.GetFreeBlockCount() < pool_.GetCapacity())
            pool_.Put(Block(1000));
        for (std::uint64_t i = 0; i < misses; ++i)
            pool_.Get(5000);
    }

    boost::shared_ptr<test::FakePoolSystem> system_;
    bufs_pool_t pool_;
};

TEST_F(PoolGrowth, AFullPutAfterEnoughMissesGrowsByAShareOfTheFreeMemory)
{
    test::LogCapture capture;
    EXPECT_EQ(10u, pool_.GetMisses());
    // The list is full after 10 misses, so this Put grows the capacity, keeps the block (11 of 15)
    // and clears both counters.
    pool_.Put(Block(1000));

    EXPECT_EQ(15u, pool_.GetCapacity());
    EXPECT_EQ(11u, pool_.GetFreeBlockCount());
    EXPECT_EQ(0u, pool_.GetMisses());
    EXPECT_EQ(0u, pool_.GetHits());
    EXPECT_THAT(capture.Lines(),
                Contains(EndsWith("| [dbg] Increasing buffer pool size from 10 to 15 (mem avail: 8192 MB, hits: 0, "
                                  "misses: 10)")));
}

TEST_F(PoolGrowth, GrowsAtMostOncePerSecond)
{
    // This Put grows the capacity to 15 at the clock's starting time. FillAndMiss(15) then fills
    // all 15 places and misses 15 times.
    pool_.Put(Block(1000));
    FillAndMiss(15);

    test::LogCapture capture;
    // At 999 ms after the last growth the pool stays at 15 and drops the block. Growth comes only
    // at a full 1000 ms.
    system_->now += 999;
    pool_.Put(Block(1000));
    EXPECT_EQ(15u, pool_.GetCapacity());
    EXPECT_EQ(15u, pool_.GetFreeBlockCount());

    system_->now += 1;
    pool_.Put(Block(1000));
    EXPECT_EQ(22u, pool_.GetCapacity());
    EXPECT_THAT(capture.Lines(),
                Contains(EndsWith("Increasing buffer pool size from 15 to 22 (mem avail: 8192 MB, hits: 0, "
                                  "misses: 15)")));
}

TEST_F(PoolGrowth, AFailedTestAfterTheTimeTestStillWaitsASecond)
{
    // This Put passes the time test but fails the memory test. It still starts a new one-second
    // wait, so the next Put does not grow even though memory is back.
    system_->freeBytes = 100 * kMiB;
    pool_.Put(Block(1000));
    EXPECT_EQ(10u, pool_.GetCapacity());

    system_->freeBytes = 8192ull * kMiB;
    pool_.Put(Block(1000));
    EXPECT_EQ(10u, pool_.GetCapacity());
    system_->now += 1000;
    pool_.Put(Block(1000));
    EXPECT_EQ(15u, pool_.GetCapacity());
}

TEST(bufs_pool_t, GrowthNeedsFourGiBOfFreeMemoryAndFewHits)
{
    struct Case {
        std::uint64_t freeMiB;
        std::uint64_t hits;
        std::uint64_t capacity;
    };
    // With 10 misses, 999 hits still allow growth but 1000 hits prevent it. 129 MiB of free memory
    // is not enough.
    const Case cases[] = {
        {4095, 0, 10}, {4096, 0, 15}, {129, 0, 10}, {8192, 999, 15}, {8192, 1000, 10},
    };
    for (const Case& c : cases) {
        auto system = boost::make_shared<test::FakePoolSystem>();
        // The extra MiB - 1 bytes show that only whole MiB count: 4095 MiB plus almost one more
        // still gives no growth.
        system->freeBytes = c.freeMiB * kMiB + kMiB - 1;
        bufs_pool_t pool(10, 100, 1, kMiB, system);
        pool.Put(Block(1000));
        // Each round trip takes the stored block out as a hit and puts it back.
        for (std::uint64_t i = 0; i < c.hits; ++i)
            pool.Put(pool.Get(1000));
        for (int i = 0; i < 9; ++i)
            pool.Put(Block(1000));
        for (int i = 0; i < 10; ++i)
            pool.Get(5000);
        // The three Puts a second apart give three chances to grow, yet the capacity rises only
        // once. That growth clears the misses and leaves the list below its new capacity.
        for (int second = 0; second < 3; ++second) {
            system->now += 1000;
            pool.Put(Block(1000));
        }
        EXPECT_EQ(c.capacity, pool.GetCapacity()) << c.freeMiB << " MiB, hits " << c.hits;
    }
}

TEST(bufs_pool_t, GrowthStopsAtTheLargestCapacity)
{
    auto system = boost::make_shared<test::FakePoolSystem>();
    // Growth from 10 stops at the largest capacity, 12.
    bufs_pool_t pool(10, 12, 1, kMiB, system);
    for (int i = 0; i < 10; ++i)
        pool.Put(Block(1000));
    for (int i = 0; i < 10; ++i)
        pool.Get(5000);
    pool.Put(Block(1000));
    EXPECT_EQ(12u, pool.GetCapacity());
}

TEST(bufs_pool_t, AGrowthByNothingNeverLetsTheListOutgrowItsCapacity)
{
    test::LogCapture capture;
    auto system = boost::make_shared<test::FakePoolSystem>();
    bufs_pool_t pool(1, 10, 1, kMiB, system);
    // With capacity 1, a single miss is enough to grow, and growth from 1 gives 1 again.
    pool.Put(Block(1000));
    pool.Get(5000);
    pool.Put(Block(2000));
    EXPECT_THAT(capture.Lines(), Contains(HasSubstr("Increasing buffer pool size from 1 to 1 ")));
    EXPECT_EQ(1u, pool.GetCapacity());

    // Misses keep coming and time passes, so every Put grows by nothing again.
    for (std::size_t i = 0; i < 1000; ++i) {
        system->now += 1000;
        pool.Get(5000);
        // Each offered block is larger than the stored one, so it may replace it. The list must
        // still hold at most one block while every Put grows by nothing.
        pool.Put(Block(1000 + i));
        ASSERT_LE(pool.GetFreeBlockCount(), 1u) << i;
    }
}

TEST(CPooledBuf, MakeTakesItsStorageFromThePoolAndGivesItBack)
{
    auto pool = boost::make_shared<bufs_pool_t>(4, 4, 1, kMiB);
    shared_block_t stored = Block(4096);
    // The address is taken before the pointer moves into Put, so the test can later identify the
    // block.
    const storage_block_t* const storedAddress = stored.get();
    pool->Put(std::move(stored));
    {
        // The buffer gets the stored 4096-byte block, but its Size is the 1000 bytes that were
        // asked for.
        const auto buffer = CPooledBuf::Make(1000, pool);
        EXPECT_EQ(storedAddress, buffer->GetStorage().get());
        EXPECT_EQ(1000u, buffer->Size());
        EXPECT_EQ(storedAddress->data(), buffer->Data());
        EXPECT_EQ(0u, pool->GetFreeBlockCount());
    }
    // Destroying the buffer returned the block at its full 4096 bytes, since Get(4096) finds it.
    EXPECT_EQ(1u, pool->GetFreeBlockCount());
    EXPECT_EQ(storedAddress, pool->Get(4096).get());
    EXPECT_EQ(nullptr, CPooledBuf::Make(0, pool)->Data());
}

TEST(CPooledBuf, ResizeWithinTheBlockKeepsTheDataPointer)
{
    auto pool = boost::make_shared<bufs_pool_t>(4, 4, 1, kMiB);
    const auto buffer = CPooledBuf::Make(1000, pool);
    std::memset(buffer->Data(), 'a', 1000);
    char* const data = buffer->Data();

    // Shrinking and then growing back within the block keep both the pointer and the bytes beyond
    // the shrunk size.
    buffer->Resize(10);
    EXPECT_EQ(data, buffer->Data());
    EXPECT_EQ(10u, buffer->Size());
    buffer->Resize(1000);
    EXPECT_EQ(data, buffer->Data());
    EXPECT_EQ(1000u, buffer->Size());
    EXPECT_EQ('a', buffer->Data()[999]);
    // The pool was empty, so the block was made at exactly the 1000 bytes first requested.
    EXPECT_EQ(1000u, buffer->GetStorage()->size());
}

TEST(CPooledBuf, ResizeBeyondTheBlockMovesTheContentToATwiceAsLargeBlock)
{
    struct Case {
        bool shared;
        std::size_t freeBlocksAfter;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        auto pool = boost::make_shared<bufs_pool_t>(4, 4, 1, kMiB);
        const auto buffer = CPooledBuf::Make(1000, pool);
        std::memset(buffer->Data(), 'a', 1000);
        const storage_block_t* const oldAddress = buffer->GetStorage().get();
        // While holder shares the block, even one byte beyond it forces a move, and the old block
        // stays out of the pool. Without holder, the old block goes back and becomes the one free
        // block.
        const shared_block_t holder = c.shared ? buffer->GetStorage() : shared_block_t();

        buffer->Resize(c.shared ? 1001 : 1500);
        EXPECT_NE(oldAddress, buffer->GetStorage().get());
        EXPECT_GE(buffer->GetStorage()->size(), 2000u);
        EXPECT_EQ(1000, std::count(buffer->Data(), buffer->Data() + 1000, 'a'));
        EXPECT_EQ(c.freeBlocksAfter, pool->GetFreeBlockCount()) << "shared " << c.shared;
    }
}

TEST(CPooledBuf, ABufferThatSharesItsBlockDoesNotReturnIt)
{
    auto pool = boost::make_shared<bufs_pool_t>(4, 4, 1, kMiB);
    shared_block_t holder;
    {
        const auto buffer = CPooledBuf::Make(1000, pool);
        // This reference outlives the buffer, so the pool receives nothing and holder ends up as
        // the only owner.
        holder = buffer->GetStorage();
    }
    EXPECT_EQ(0u, pool->GetFreeBlockCount());
    EXPECT_EQ(1, holder.use_count());
}

}  // namespace
