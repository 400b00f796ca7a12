#include "framework/system/common_lib_ctx.h"

#include "framework/io/message/deserialization_context.h"
#include "framework/system/settings.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CCommonLibCtx, ThreadsShareOneContextWithOneDefaultPool)
{
    std::vector<boost::shared_ptr<CCommonLibCtx>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = CCommonLibCtx::Instance(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& context : seen)
        EXPECT_EQ(seen.front(), context);

    const auto& pools = seen.front()->DevicePools();
    ASSERT_EQ(1u, pools.size());
    EXPECT_EQ(0, pools.begin()->first);
    EXPECT_EQ(0, pools.begin()->second->Id());
    EXPECT_EQ(seen.front()->DefaultDevicePool(), pools.begin()->second);
    EXPECT_EQ(0u, pools.begin()->second->DeviceCount());
}

TEST(CCommonLibCtx, NewContextTakesTheShareLogIntervalFromTheSettings)
{
    EXPECT_EQ(60, CCommonLibCtx().ShareRegistry().LogInterval());

    CCommonLibSettings values;
    values.shareLogIntervalSeconds = 5;
    CCommonLibSettings::ScopedTestOverride override(values);
    EXPECT_EQ(5, CCommonLibCtx().ShareRegistry().LogInterval());
}

TEST(CCommonLibCtx, UnrestrictedPolicyAllowsEveryPath)
{
    CCommonLibCtx context;
    EXPECT_NO_THROW(context.CheckFilesAccess(util::CUtfString(std::string())));
    EXPECT_NO_THROW(context.CheckFilesAccess(util::CUtfString(L"\\\\srv\\share\\x.txt")));
    EXPECT_NO_THROW(context.CheckFilesAccess(util::CUtfString("C:\\Windows\\system32")));
}

TEST(CCommonLibCtx, ReleaseLogsOnlyWhenConsoleMultiplexorsRemain)
{
    test::LogCapture capture;
    {
        CCommonLibCtx idle;
    }
    EXPECT_THAT(capture.Lines(), IsEmpty());

    boost::shared_ptr<io::CCoutMultiplexor> multiplexors;
    {
        CCommonLibCtx context;
        multiplexors = context.CoutMultiplexors();
        multiplexors->Add("console", boost::make_shared<int>(1));
        multiplexors->Add("copy", boost::make_shared<int>(2));
    }
    EXPECT_THAT(capture.Lines(), ElementsAre("cli      | Clearing collection of cout multiplexors."));
    EXPECT_EQ(0u, multiplexors->Count());
}

TEST(CCommonLibCtx, ServicesStartEmpty)
{
    CCommonLibCtx context;
    EXPECT_EQ(0u, context.KeyStore()->KeyCount());
    EXPECT_EQ(0u, context.CoutMultiplexors()->Count());
    const auto& messages = context.DeserializationContext();
    ASSERT_NE(nullptr, messages);
    ASSERT_NE(nullptr, messages->Find(0));
    EXPECT_EQ(messages->Find(0), messages->Find(1));
}

}  // namespace
