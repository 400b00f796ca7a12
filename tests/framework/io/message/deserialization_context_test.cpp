/*
 * Tests the table that maps message class numbers to factories. By default, one generic factory
 * serves both the generic and the exception classes, and no other class is known. Register adds or
 * replaces one class's factory, and Remove drops one class and reports whether it was there.
 */
#include "framework/io/message/deserialization_context.h"

#include "framework/io/message/generic_message_factory.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

using io::message::CGenericMessageFactory;

TEST(CMessageDeserializationContext, FrameworkClassesShareOneFactory)
{
    const io::message::CMessageDeserializationContext context;
    const auto generic = context.Find(io::message::kGenericMessageClass);
    ASSERT_NE(nullptr, boost::dynamic_pointer_cast<CGenericMessageFactory>(generic));
    EXPECT_EQ(generic, context.Find(io::message::kExceptionMessageClass));
    EXPECT_EQ(nullptr, context.Find(2));
    EXPECT_EQ(nullptr, context.Find(106));
}

TEST(CMessageDeserializationContext, RegisterReplacesAndRemoveDropsOneClass)
{
    io::message::CMessageDeserializationContext context;
    const auto framework = context.Find(0);
    const auto other = boost::make_shared<CGenericMessageFactory>();
    // Replacing class 1 leaves class 0 on the framework factory, so the two classes are separate
    // entries that shared one object.
    context.Register(1, other);
    context.Register(106, other);
    EXPECT_EQ(other, context.Find(1));
    EXPECT_EQ(other, context.Find(106));
    EXPECT_EQ(framework, context.Find(0));

    EXPECT_TRUE(context.Remove(0));
    EXPECT_FALSE(context.Remove(0));
    EXPECT_EQ(nullptr, context.Find(0));
}

}  // namespace
