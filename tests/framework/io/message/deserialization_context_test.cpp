#include "framework/io/message/deserialization_context.h"

#include <gtest/gtest.h>

namespace {

using io::message::IMessageFactory;

// The context only stores and hands out factories; these stand-ins are never
// called, so distinct addresses are all they need.
boost::shared_ptr<IMessageFactory> OpaqueFactory(int& identity)
{
    return boost::shared_ptr<IMessageFactory>(boost::shared_ptr<void>(), reinterpret_cast<IMessageFactory*>(&identity));
}

TEST(CMessageDeserializationContext, ClassesMapToTheirFactories)
{
    int first = 0;
    int second = 0;
    io::message::CMessageDeserializationContext context;
    const auto shared = OpaqueFactory(first);
    context.Register(0, shared);
    context.Register(1, shared);
    EXPECT_EQ(shared, context.Find(0));
    EXPECT_EQ(context.Find(0), context.Find(1));
    EXPECT_EQ(nullptr, context.Find(2));

    const auto replacement = OpaqueFactory(second);
    context.Register(1, replacement);
    EXPECT_EQ(replacement, context.Find(1));
    EXPECT_EQ(shared, context.Find(0));

    EXPECT_TRUE(context.Remove(0));
    EXPECT_FALSE(context.Remove(0));
    EXPECT_EQ(nullptr, context.Find(0));
}

}  // namespace
