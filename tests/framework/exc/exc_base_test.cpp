#include "framework/exc/exc_base.h"

#include "exc_test_support.h"
#include "framework/exc/singleton_exc.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/win/restart_manager.h"
#include "support/log_capture.h"

#include <boost/weak_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <typeinfo>

namespace {

using test::Message;
using test::Trace;

struct TextCase {
    std::vector<exc::message_part_t> parts;
    std::string what;
    std::string plain;
};

TEST(ExcBaseText, WhatAndPlainTextFollowTheParts)
{
    const TextCase cases[] = {
        {{}, "", ""},
        {{Trace("C")}, "--tr:C", "C"},
        {{Message("A")}, "A", "A"},
        {{Message("A"), Message("B"), Trace("C")}, "A\nB\n--tr:C", "A\nB\nC"},
        {{Trace("T"), Message("M"), Trace("")}, "--tr:T\nM\n--tr:", "T\nM\n"},
        {{Message(""), Message("")}, "\n", "\n"},
        {{Message("two\nlines"), Trace("x")}, "two\nlines\n--tr:x", "two\nlines\nx"},
    };
    for (const auto& c : cases) {
        exc::exc_base_t e;
        for (const auto& part : c.parts) {
            if (part.trace)
                e.AddTrace(part.text);
            else
                e.AddMessage(part.text);
        }
        EXPECT_EQ(c.parts, e.GetParts());
        EXPECT_EQ(c.what, e.what());
        EXPECT_EQ(c.plain, e.GetPlainText());
    }
}

TEST(ExcBaseText, MessageConstructorMakesOneMessagePart)
{
    const exc::exc_base_t e("first");
    EXPECT_EQ(std::vector<exc::message_part_t>{Message("first")}, e.GetParts());
    EXPECT_STREQ("first", e.what());
    EXPECT_TRUE(e.GetInfo().info.empty());
    EXPECT_TRUE(e.GetInfo().events.empty());
}

TEST(ExcBaseText, ErrorCodeIsAnEightDigitLowercaseHexTrace)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "Error code: 0x00000000"},
        {5, "Error code: 0x00000005"},
        {0xABCDEF, "Error code: 0x00abcdef"},
        {0xFFFFFFFF, "Error code: 0xffffffff"},
    };
    for (const auto& c : cases) {
        exc::exc_base_t e("m");
        e.AddErrorCode(c.first);
        EXPECT_EQ(Trace(c.second), e.GetParts().back());
        EXPECT_EQ(std::string("m\n--tr:") + c.second, e.what());
    }
}

TEST(ExcBaseThread, ConstructionTakesTheCallingThreadAndCopiesKeepIt)
{
    EXPECT_EQ(::GetCurrentThreadId(), exc::runtime_exc_t("here").GetThreadId());

    boost::shared_ptr<exc::exc_base_t> made;
    const std::uint32_t worker = test::RunOnOtherThread([&] { made.reset(new exc::runtime_exc_t("there")); });
    ASSERT_NE(::GetCurrentThreadId(), worker);
    EXPECT_EQ(worker, made->GetThreadId());
    EXPECT_EQ(worker, made->Clone()->GetThreadId());
    const exc::runtime_exc_t copy(dynamic_cast<const exc::runtime_exc_t&>(*made));
    EXPECT_EQ(worker, copy.GetThreadId());
}

struct RuntimeCtorCase {
    std::function<exc::runtime_exc_t()> make;
    std::string text;
};

TEST(RuntimeExc, ConstructorsMakeOneMessagePartAndCodeZero)
{
    const RuntimeCtorCase cases[] = {
        {[] { return exc::runtime_exc_t(std::string("plain")); }, "plain"},
        {[] { return exc::runtime_exc_t("c string"); }, "c string"},
        {[] { return exc::runtime_exc_t("a [%1]", std::string("x")); }, "a [x]"},
        {[] { return exc::runtime_exc_t("%2 {} %1", std::string("x"), std::string("y")); }, "y x x"},
        {[] { return exc::runtime_exc_t("%1-%2-%3", std::string("a"), std::string("b"), std::string("c")); }, "a-b-c"},
        {[] { return exc::runtime_exc_t("w [%1]", std::wstring(L"\u00e9\u4e2d")); }, "w [\xc3\xa9\xe4\xb8\xad]"},
        {[] { return exc::runtime_exc_t(exc::runtime_exc_t::perf_log_open_failure_t(), "C:\\p.bin"); },
         "Failed to open performance log file. Unknown exception. Path: [C:\\p.bin]"},
    };
    for (const auto& c : cases) {
        const exc::runtime_exc_t e = c.make();
        EXPECT_EQ(std::vector<exc::message_part_t>{Message(c.text)}, e.GetParts());
        EXPECT_EQ(0, e.GetCode());
    }
}

TEST(RuntimeExc, FormattingKeepsTheLastWin32Error)
{
    ::SetLastError(1234);
    const exc::runtime_exc_t e("%1 %2", std::string("a"), std::string("b"));
    EXPECT_EQ(1234u, ::GetLastError());
    EXPECT_STREQ("a b", e.what());
}

TEST(RuntimeExc, CodeIsSetAndKeptByCopies)
{
    exc::runtime_exc_t e("m");
    e.SetCode(-7);
    EXPECT_EQ(-7, e.GetCode());
    EXPECT_EQ(-7, exc::runtime_exc_t(e).GetCode());
    EXPECT_EQ(-7, dynamic_cast<exc::runtime_exc_t&>(*e.Clone()).GetCode());
    const auto rethrown = test::ThrownBy<exc::runtime_exc_t>([&] { e.Rethrow(); });
    EXPECT_EQ(-7, rethrown.GetCode());
}

struct FamilyCase {
    const char* name;
    std::function<boost::shared_ptr<exc::exc_base_t>()> make;
    const std::type_info& rethrownAs;
};

boost::shared_ptr<exc::exc_base_t> WithContext(exc::exc_base_t* e)
{
    boost::shared_ptr<exc::exc_base_t> made(e);
    made->AddTrace("context");
    made->GetInfo().info["key"] = "value";
    made->GetInfo().events.push_back(exc::trace_event_t{3, "event"});
    return made;
}

const FamilyCase kFamily[] = {
    {"exc_base_t", [] { return WithContext(new exc::exc_base_t("base")); }, typeid(exc::exc_base_t)},
    {"runtime_exc_t", [] { return WithContext(new exc::runtime_exc_t("runtime")); }, typeid(exc::runtime_exc_t)},
    {"win_sys_exc_t", [] { return WithContext(new exc::win_sys_exc_t("win", 5)); }, typeid(exc::win_sys_exc_t)},
    {"CRuntimeExcWithStack", [] { return WithContext(new exc::CRuntimeExcWithStack("a", "b", 1)); },
     typeid(exc::CRuntimeExcWithStack)},
    {"CZorvoInternalError", [] { return WithContext(new exc::CZorvoInternalError("internal")); },
     typeid(exc::CZorvoInternalError)},
    {"file_locked_exc_t", [] { return WithContext(new exc::file_locked_exc_t("C:\\locked.log")); },
     typeid(exc::exc_base_t)},
    {"CSingletonIsNotInitializedExc",
     [] { return WithContext(new util::CSingletonIsNotInitializedExc("not created")); },
     typeid(util::CSingletonIsNotInitializedExc)},
    {"CSingletonManagerIsNotInitializedExc",
     [] { return WithContext(new util::CSingletonManagerIsNotInitializedExc("no manager")); },
     typeid(util::CSingletonManagerIsNotInitializedExc)},
};

TEST(ExcFamily, CloneIsAnIndependentCopyOfTheSameClass)
{
    for (const auto& c : kFamily) {
        SCOPED_TRACE(c.name);
        const auto original = c.make();
        const auto clone = original->Clone();
        ASSERT_TRUE(clone);
        EXPECT_NE(original.get(), clone.get());
        EXPECT_EQ(typeid(*original), typeid(*clone));
        EXPECT_EQ(original->GetParts(), clone->GetParts());
        EXPECT_STREQ(original->what(), clone->what());
        EXPECT_EQ(original->GetInfo().info, clone->GetInfo().info);
        EXPECT_EQ(original->GetInfo().events, clone->GetInfo().events);

        clone->AddMessage("only in the clone");
        EXPECT_NE(original->GetParts(), clone->GetParts());
    }
}

TEST(ExcFamily, RethrowThrowsACopyTypedAsTheTable)
{
    for (const auto& c : kFamily) {
        SCOPED_TRACE(c.name);
        const auto original = c.make();
        try {
            original->Rethrow();
            ADD_FAILURE() << "Rethrow returned";
        } catch (const exc::exc_base_t& e) {
            EXPECT_NE(original.get(), &e);
            EXPECT_EQ(c.rethrownAs, typeid(e));
            EXPECT_EQ(original->GetParts(), e.GetParts());
            EXPECT_EQ(original->GetInfo().info, e.GetInfo().info);
            EXPECT_EQ(original->GetThreadId(), e.GetThreadId());
        }
    }
}

TEST(CRuntimeExcWithStack, NamesBothTypesAndTheValueThenCapturesTheStack)
{
    const std::tuple<const char*, const char*, std::uint64_t, const char*> cases[] = {
        {"unsigned __int64", "unsigned int", 5000000000ULL,
         "Unable to cast value from [unsigned __int64] to [unsigned int]. Value: [5000000000]"},
        {nullptr, nullptr, 0, "Unable to cast value from [] to []. Value: [0]"},
        {"int", nullptr, 18446744073709551615ULL,
         "Unable to cast value from [int] to []. Value: [18446744073709551615]"},
    };
    for (const auto& c : cases) {
        const exc::CRuntimeExcWithStack e(std::get<0>(c), std::get<1>(c), std::get<2>(c));
        ASSERT_GE(e.GetParts().size(), 2u);
        EXPECT_EQ(Message(std::get<3>(c)), e.GetParts()[0]);
        EXPECT_EQ(Trace("Stack:"), e.GetParts()[1]);
    }
}

// Lines written before a capture starts reach it together with its first
// entry, so a test looks only at the lines of its own text.
std::vector<std::string> EntryFrom(const std::vector<std::string>& lines, const std::string& firstLine)
{
    const auto first = std::find(lines.begin(), lines.end(), firstLine);
    if (first == lines.end())
        return {};
    const auto end = std::find_if(first + 1, lines.end(),
                                  [](const std::string& line) { return line.find(">>  |") == std::string::npos; });
    return std::vector<std::string>(first, end);
}

TEST(CZorvoInternalError, LogsItselfOnceWhenMadeAndNeverWhenCopied)
{
    test::LogCapture capture;
    const exc::CZorvoInternalError e("impossible state");

    const std::vector<std::string> lines = capture.Lines();
    const std::string first = "         | ERR |impossible state";
    ASSERT_EQ(1, std::count(lines.begin(), lines.end(), first));
    const std::vector<std::string> entry = EntryFrom(lines, first);
    ASSERT_GE(entry.size(), 6u);
    EXPECT_EQ("         | >>  |--tr:[ZorvoInternalError]", entry.at(1));
    EXPECT_EQ("         | >>  |--tr:Stack:", entry.at(2));
    EXPECT_EQ("         | >>  |An exception was thrown from thread [" + std::to_string(::GetCurrentThreadId()) + "].",
              entry.back());
    EXPECT_EQ(entry.size(), e.GetParts().size() + 1);

    const auto clone = e.Clone();
    const exc::CZorvoInternalError copy(e);
    try {
        clone->Rethrow();
    } catch (const exc::CZorvoInternalError& rethrown) {
        EXPECT_EQ(e.GetParts(), rethrown.GetParts());
    }
    EXPECT_EQ(lines, capture.Lines());
}

TEST(CZorvoInternalError, PartsAreMessageMarkerAndStack)
{
    test::LogCapture capture;
    const exc::CZorvoInternalError e(exc::LogicalErrorText());
    ASSERT_GE(e.GetParts().size(), 5u);
    EXPECT_EQ(Message("logical error."), e.GetParts()[0]);
    EXPECT_EQ(Trace("[ZorvoInternalError]"), e.GetParts()[1]);
    EXPECT_EQ(Trace("Stack:"), e.GetParts()[2]);
    EXPECT_THAT(e.GetParts().back().text, ::testing::StartsWith("FnAddrArray: "));
}

TEST(FileLockedExc, MessageNamesThePathAndTheHoldersWhenKnown)
{
    const std::string paths[] = {"C:\\logs\\Svc.ZorvoTools.log", "C:\\%1 odd {} name.log", ""};
    for (const auto& path : paths) {
        const exc::file_locked_exc_t e(path);
        std::string expected = "File [" + path + "] is locked.";
        const std::string holders = win::DescribeFileLockers(path);
        if (!holders.empty())
            expected += "\n" + holders;
        EXPECT_EQ(std::vector<exc::message_part_t>{Message(expected)}, e.GetParts());
        EXPECT_EQ(path, e.GetPath());
    }
}

TEST(FileLockedExc, CloneKeepsThePathButRethrowGivesTheBaseClass)
{
    const exc::file_locked_exc_t e("C:\\held.log");
    const auto clone = e.Clone();
    EXPECT_EQ("C:\\held.log", dynamic_cast<const exc::file_locked_exc_t&>(*clone).GetPath());

    try {
        e.Rethrow();
    } catch (const exc::file_locked_exc_t&) {
        ADD_FAILURE() << "rethrown as file_locked_exc_t";
    } catch (const exc::exc_base_t& rethrown) {
        EXPECT_EQ(typeid(exc::exc_base_t), typeid(rethrown));
        EXPECT_EQ(e.GetParts(), rethrown.GetParts());
    }
}

TEST(LogicalErrorText, IsTheFixedText)
{
    EXPECT_EQ("logical error.", exc::LogicalErrorText());
}

class RecordingTransformer : public exc::part_transformer_t {
public:
    explicit RecordingTransformer(std::vector<std::string>& seen, std::size_t failAt = SIZE_MAX)
        : seen_(seen), failAt_(failAt)
    {
    }

    std::string Transform(const std::string& text) override
    {
        if (seen_.size() == failAt_)
            throw std::runtime_error("transformer failed");
        seen_.push_back(text);
        return "<" + text + ">";
    }

private:
    std::vector<std::string>& seen_;
    std::size_t failAt_;
};

TEST(TransformParts, ReplacesEveryTextInOrderAndKeepsTraceFlags)
{
    exc::runtime_exc_t e("A");
    e.AddTrace("B");
    e.AddMessage("C");
    std::vector<std::string> seen;
    boost::shared_ptr<exc::part_transformer_t> transformer(new RecordingTransformer(seen));
    const boost::weak_ptr<exc::part_transformer_t> watch = transformer;

    e.TransformParts(std::move(transformer));

    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), seen);
    EXPECT_EQ((std::vector<exc::message_part_t>{Message("<A>"), Trace("<B>"), Message("<C>")}), e.GetParts());
    EXPECT_STREQ("<A>\n--tr:<B>\n<C>", e.what());
    EXPECT_EQ("<A>\n<B>\n<C>", e.GetPlainText());
    EXPECT_TRUE(watch.expired());
}

TEST(TransformParts, AFailingTransformerIsReleasedAndLeavesThePartsAlone)
{
    exc::exc_base_t e("A");
    e.AddTrace("B");
    const auto before = e.GetParts();
    std::vector<std::string> seen;
    boost::shared_ptr<exc::part_transformer_t> transformer(new RecordingTransformer(seen, 1));
    const boost::weak_ptr<exc::part_transformer_t> watch = transformer;

    EXPECT_THROW(e.TransformParts(std::move(transformer)), std::runtime_error);

    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(before, e.GetParts());
    EXPECT_STREQ("A\n--tr:B", e.what());
}

}  // namespace
