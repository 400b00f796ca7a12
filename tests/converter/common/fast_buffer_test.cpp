/*
 * Checks CFastBuffer sizing. Allocate and every growing Resize reserve the requested size plus a
 * quarter of it. A Resize within capacity keeps the same block, and shrinking never lowers
 * capacity. Growth keeps the existing contents. A failed allocation throws with the size it tried
 * and leaves the previous buffer intact.
 */
#include "converter/common/fast_buffer.h"

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

TEST(FastBufferTest, GrowsByAQuarterMoreThanAskedAndNeverShrinks)
{
    buffers::CFastBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    buffer.Allocate(100);
    // Capacity is 100 + 100 / 4 = 125.
    EXPECT_EQ(buffer.Capacity(), 125u);
    EXPECT_EQ(buffer.Size(), 100u);
    std::memcpy(buffer.Data(), "contents", 8);
    const char* block = buffer.Data();

    // 120 fits in 125, so only the size changes and the block stays put.
    buffer.Resize(120);
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Capacity(), 125u);
    EXPECT_EQ(buffer.Size(), 120u);

    // 200 exceeds 125, so capacity becomes 200 + 50 = 250 and the first bytes are carried over.
    buffer.Resize(200);
    EXPECT_EQ(buffer.Capacity(), 250u);
    EXPECT_EQ(buffer.Size(), 200u);
    EXPECT_EQ(std::memcmp(buffer.Data(), "contents", 8), 0);

    buffer.Resize(10);
    EXPECT_EQ(buffer.Capacity(), 250u);
    EXPECT_EQ(buffer.Size(), 10u);
    const buffers::IConstDataBuffer& view = buffer;
    EXPECT_EQ(view.Data(), buffer.Data());
    EXPECT_EQ(view.Size(), 10u);
}

TEST(FastBufferTest, ResizeOfAnEmptyBufferAllocates)
{
    buffers::CFastBuffer buffer;
    buffer.Resize(8);
    EXPECT_NE(buffer.Data(), nullptr);
    // Capacity is 8 + 8 / 4 = 10.
    EXPECT_EQ(buffer.Capacity(), 10u);
}

TEST(FastBufferTest, ExhaustedMemoryThrowsAndKeepsTheBuffer)
{
    // Half of the maximum is used so that huge + huge / 4 does not overflow size_t while still
    // being impossible to allocate.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    buffers::CFastBuffer buffer;
    auto allocation = test::ThrownBy<exc::runtime_exc_t>([&] { buffer.Allocate(huge); });
    // Allocate reports the requested size itself, while Resize reports the enlarged capacity huge
    // + huge / 4.
    EXPECT_EQ(test::PartTexts(allocation),
              std::vector<std::string>{"Unable to allocate memory buffer. Requested size: [" + std::to_string(huge) +
                                       "]."});

    buffer.Allocate(4);
    std::memcpy(buffer.Data(), "keep", 4);
    auto resize = test::ThrownBy<exc::runtime_exc_t>([&] { buffer.Resize(huge); });
    EXPECT_EQ(test::PartTexts(resize), std::vector<std::string>{"Failed to resize buffer. New size: [" +
                                                                std::to_string(huge + huge / 4) + "]."});
    EXPECT_EQ(buffer.Size(), 4u);
    // The capacity of 5 is 4 + 4 / 4 from the earlier Allocate, kept after the failed Resize.
    EXPECT_EQ(buffer.Capacity(), 5u);
    EXPECT_EQ(std::memcmp(buffer.Data(), "keep", 4), 0);
}

}  // namespace
