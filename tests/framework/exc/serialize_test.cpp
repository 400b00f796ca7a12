// The byte form of exceptions: layout, round trips, truncated input and the
// events that the reader drops.

#include "framework/exc/buffer.h"
#include "framework/exc/exc_base.h"
#include "framework/exc/win_sys_exc.h"

#include "exc_test_support.h"
#include "framework/format/format.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

namespace {

using test::Message;
using test::Trace;

// Parts "AB" (message) and "C" (trace), info k=v, one event of kind 2.
template <typename E>
void FillSample(E& e)
{
    e.AddMessage("AB");
    e.AddTrace("C");
    e.GetInfo().info["k"] = "v";
    e.GetInfo().events.push_back({2, "e"});
}

const std::vector<std::uint8_t> kSampleBytes = {
    2, 0, 0, 0,                                        // part count
    2, 0, 0, 0, 'A', 'B', 0,                           // "AB", message
    1, 0, 0, 0, 'C', 1,                                // "C", trace
    1, 0, 0, 0,                                        // info count
    1, 0, 0, 0, 'k', 1,   0, 0, 0,   'v', 1, 0, 0, 0,  // event count
    2, 0, 0, 0, 1,   0,   0, 0, 'e',                   // kind 2, "e"
};

std::vector<std::uint8_t> Serialized(const exc::exc_base_t& e, std::size_t* length = nullptr)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    e.Serialize(writer);
    if (length)
        *length = writer.GetPosition();
    return buffer;
}

std::vector<std::uint8_t> DataOf(const exc::exc_base_t& e)
{
    std::size_t length = 0;
    std::vector<std::uint8_t> buffer = Serialized(e, &length);
    buffer.resize(length);
    return buffer;
}

TEST(Serialize, WritesTheDocumentedByteLayout)
{
    exc::exc_base_t base;
    FillSample(base);
    EXPECT_EQ(kSampleBytes, DataOf(base));

    exc::runtime_exc_t runtime;
    FillSample(runtime);
    runtime.SetCode(-2);
    std::vector<std::uint8_t> expected = kSampleBytes;
    expected.insert(expected.end(), {0xFE, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(expected, DataOf(runtime));
}

TEST(Serialize, WinSysExcAppendsItsCodeAsInt32)
{
    const exc::win_sys_exc_t e("m", 0xC0000005);
    const std::vector<std::uint8_t> data = DataOf(e);
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ((std::vector<std::uint8_t>{0x05, 0x00, 0x00, 0xC0}),
              std::vector<std::uint8_t>(data.end() - 4, data.end()));
}

void ExpectSameContent(const exc::exc_base_t& expected, const exc::exc_base_t& actual)
{
    EXPECT_EQ(expected.GetParts(), actual.GetParts());
    EXPECT_STREQ(expected.what(), actual.what());
    EXPECT_EQ(expected.GetPlainText(), actual.GetPlainText());
    EXPECT_EQ(expected.GetInfo().info, actual.GetInfo().info);
    EXPECT_EQ(expected.GetInfo().events, actual.GetInfo().events);
}

template <typename E>
E RoundTrip(const E& source, E target)
{
    std::size_t length = 0;
    const std::vector<std::uint8_t> buffer = Serialized(source, &length);
    CBufReader reader(&buffer, length);
    target.Deserialize(reader);
    EXPECT_EQ(length, reader.GetPosition());
    return target;
}

// Varied content: several parts of both kinds, line breaks and a long text,
// info keys out of order, events of every valid kind.
template <typename E>
void FillRich(E& e)
{
    e.AddTrace("trace first");
    e.AddMessage("two\nlines");
    e.AddMessage("");
    e.AddMessage(std::string(70000, 'x'));
    e.GetInfo().info = {{"zeta", "last"}, {"alpha", ""}, {"", "empty key"}};
    for (std::int32_t kind = 1; kind <= 7; ++kind)
        e.GetInfo().events.push_back({kind, "event " + std::to_string(kind)});
}

TEST(RoundTrip, RuntimeExcKeepsPartsFlagsInfoEventsAndCode)
{
    const std::int32_t codes[] = {0, 7, -1, std::numeric_limits<std::int32_t>::min()};
    for (const std::int32_t code : codes) {
        exc::runtime_exc_t source("first");
        FillRich(source);
        source.SetCode(code);
        const exc::runtime_exc_t copy = RoundTrip(source, exc::runtime_exc_t());
        ExpectSameContent(source, copy);
        EXPECT_EQ(code, copy.GetCode());
    }
}

TEST(RoundTrip, WinSysExcKeepsPartsFlagsInfoEventsAndCode)
{
    const std::uint32_t codes[] = {0, 5, 0x80070005, 0xFFFFFFFF};
    for (const std::uint32_t code : codes) {
        exc::win_sys_exc_t source("message", code);
        FillRich(source);
        const exc::win_sys_exc_t copy = RoundTrip(source, exc::win_sys_exc_t());
        ExpectSameContent(source, copy);
        EXPECT_EQ(code, copy.GetCode());
    }
}

TEST(RoundTrip, EmptyExceptionsStayEmpty)
{
    const exc::runtime_exc_t copy = RoundTrip(exc::runtime_exc_t(), exc::runtime_exc_t("will be replaced"));
    EXPECT_TRUE(copy.GetParts().empty());
    EXPECT_STREQ("", copy.what());
}

TEST(Deserialize, ReplacesWhatTheTargetHeldInsteadOfAdding)
{
    exc::runtime_exc_t source;
    FillSample(source);
    exc::runtime_exc_t target("old part");
    target.AddTrace("old trace");
    target.GetInfo().info["k"] = "old";
    target.GetInfo().info["other"] = "old";
    target.GetInfo().events.push_back({5, "old"});
    target.SetCode(99);

    const exc::runtime_exc_t copy = RoundTrip(source, target);
    ExpectSameContent(source, copy);
    EXPECT_EQ(0, copy.GetCode());
}

TEST(Deserialize, KeepsTheTargetsThreadButWinSysTakesTheReadersThread)
{
    std::vector<std::uint8_t> runtimeData = Serialized(exc::runtime_exc_t("r"));
    std::vector<std::uint8_t> winData = Serialized(exc::win_sys_exc_t("w", 5));
    exc::runtime_exc_t runtimeTarget;
    exc::win_sys_exc_t winTarget;

    const std::uint32_t reader = test::RunOnOtherThread([&] {
        CBufReader runtimeReader(&runtimeData, runtimeData.size());
        runtimeTarget.Deserialize(runtimeReader);
        CBufReader winReader(&winData, winData.size());
        winTarget.Deserialize(winReader);
    });
    EXPECT_EQ(::GetCurrentThreadId(), runtimeTarget.GetThreadId());
    EXPECT_EQ(reader, winTarget.GetThreadId());
    EXPECT_EQ(5u, winTarget.GetCode());
}

TEST(Deserialize, TheFirstValueOfARepeatedInfoKeyWins)
{
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    writer.WriteInt32(0);
    writer.WriteInt32(3);
    for (const char* value : {"first", "second"}) {
        writer.WriteString("k");
        writer.WriteString(value);
    }
    writer.WriteString("j");
    writer.WriteString("other");
    writer.WriteInt32(0);

    CBufReader reader(&buffer, writer.GetPosition());
    exc::exc_base_t target;
    target.Deserialize(reader);
    EXPECT_EQ((std::map<std::string, std::string>{{"j", "other"}, {"k", "first"}}), target.GetInfo().info);
}

TEST(Deserialize, EventsOfUnknownKindAreDroppedWithOneWarningEach)
{
    const std::pair<std::int32_t, bool> kinds[] = {{0, false}, {1, true},   {8, false},
                                                   {7, true},  {-1, false}, {100, false}};
    std::vector<std::uint8_t> buffer;
    CBufWriter writer(buffer);
    writer.WriteInt32(1);
    writer.WriteString("only part");
    writer.WriteBool(false);
    writer.WriteInt32(0);
    writer.WriteInt32(static_cast<std::int32_t>(std::size(kinds)));
    for (const auto& kind : kinds) {
        writer.WriteInt32(kind.first);
        writer.WriteString("text of " + std::to_string(kind.first));
    }

    test::LogCapture capture;
    CBufReader reader(&buffer, writer.GetPosition());
    exc::exc_base_t target;
    target.Deserialize(reader);

    EXPECT_EQ((std::vector<exc::trace_event_t>{{1, "text of 1"}, {7, "text of 7"}}), target.GetInfo().events);
    const std::vector<std::string> lines = capture.Lines();
    for (const auto& kind : kinds) {
        const std::string n = std::to_string(kind.first);
        const std::string warning = "         | WARN|Unexpected trace event: [" + n + "]. Info: text of " + n + ".";
        EXPECT_EQ(kind.second ? 0 : 1, std::count(lines.begin(), lines.end(), warning)) << n;
    }
}

struct Field {
    std::size_t begin;
    std::size_t end;
    const char* trace;
};

const char kInteger[] = "Failed to extract integer value from buffer.";
const char kBoolean[] = "Failed to extract boolean value from buffer.";
const char kString[] = "Failed to extract multi-byte string from buffer .";

// The reads of kSampleBytes followed by a runtime code, in order.
const Field kSampleFields[] = {
    {0, 4, kInteger},  {4, 8, kString},    {8, 10, kString},   {10, 11, kBoolean}, {11, 15, kString},
    {15, 16, kString}, {16, 17, kBoolean}, {17, 21, kInteger}, {21, 25, kString},  {25, 26, kString},
    {26, 30, kString}, {30, 31, kString},  {31, 35, kInteger}, {35, 39, kInteger}, {39, 43, kString},
    {43, 44, kString}, {44, 48, kInteger},
};

TEST(Deserialize, EveryTruncationFailsWithTheReadThatRanOut)
{
    exc::runtime_exc_t source;
    FillSample(source);
    source.SetCode(3);
    std::size_t length = 0;
    const std::vector<std::uint8_t> buffer = Serialized(source, &length);
    ASSERT_EQ(48u, length);

    for (const auto& field : kSampleFields) {
        for (std::size_t cut = field.begin; cut < field.end; ++cut) {
            SCOPED_TRACE(cut);
            // The vector holds a whole MiB: only the data length stops the read.
            CBufReader reader(&buffer, cut);
            exc::runtime_exc_t target;
            const auto failure = test::ThrownBy<exc::runtime_exc_t>([&] { target.Deserialize(reader); });
            const std::string expected =
                strings::Format("Out of the buffer, buffer size '%1', struct size '%2', buffer pointer '%3'.",
                                static_cast<unsigned long long>(cut),
                                static_cast<unsigned long long>(field.end - field.begin),
                                static_cast<unsigned long long>(field.begin));
            EXPECT_EQ((std::vector<exc::message_part_t>{Message(expected), Trace(field.trace)}), failure.GetParts());
        }
    }
}

TEST(Deserialize, WinSysExcWithoutItsCodeFails)
{
    const exc::win_sys_exc_t source("m", 5);
    std::size_t length = 0;
    const std::vector<std::uint8_t> buffer = Serialized(source, &length);
    CBufReader reader(&buffer, length - 1);
    exc::win_sys_exc_t target;
    const auto failure = test::ThrownBy<exc::runtime_exc_t>([&] { target.Deserialize(reader); });
    EXPECT_EQ(strings::Format("Out of the buffer, buffer size '%1', struct size '4', buffer pointer '%2'.\n--tr:%3",
                              static_cast<unsigned long long>(length - 1), static_cast<unsigned long long>(length - 4),
                              kInteger),
              failure.what());
}

// What a Deserialize that fails must leave untouched.
template <typename E>
auto StateOf(const E& e)
{
    return std::make_tuple(e.GetParts(), e.GetInfo().info, e.GetInfo().events, e.GetCode(), e.GetThreadId(),
                           std::string(e.what()));
}

template <typename E>
void ExpectEveryCutLeavesTheTargetAsItWas(E source, E target)
{
    FillSample(source);
    target.AddMessage("old text");
    target.GetInfo().info["old"] = "info";
    std::size_t length = 0;
    const std::vector<std::uint8_t> buffer = Serialized(source, &length);
    const auto before = StateOf(target);
    for (std::size_t cut = 0; cut < length; ++cut) {
        SCOPED_TRACE(cut);
        CBufReader reader(&buffer, cut);
        EXPECT_THROW(target.Deserialize(reader), exc::runtime_exc_t);
        EXPECT_EQ(before, StateOf(target));
    }
}

TEST(Deserialize, ABufferCutAnywhereLeavesTheTargetAsItWas)
{
    exc::runtime_exc_t runtimeTarget;
    runtimeTarget.SetCode(11);
    ExpectEveryCutLeavesTheTargetAsItWas(exc::runtime_exc_t(), runtimeTarget);
    ExpectEveryCutLeavesTheTargetAsItWas(exc::win_sys_exc_t("new", 5), exc::win_sys_exc_t("old", 2));
}

}  // namespace
