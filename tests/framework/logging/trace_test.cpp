/*
 * Tests trace_t, which writes a begin line for an operation, indents later lines of its section by
 * one step while it is open, and writes at most one end line when it is ended or leaves scope. The
 * end line is "ok.", "Failed.", a formatted message, or nothing. Every test logs through the
 * fixture's section, and a LogCapture on the same log collects the exact lines, prefix and
 * indentation included. Several tests read the thread indent afterwards to check that it returns
 * to where it started. One test registers a thread state and checks that open traces push and pop
 * its operations.
 */
#include "framework/logging/trace.h"
#include "framework/system/thread_states.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <stdexcept>

namespace {

using ::testing::ElementsAre;

class TraceTest : public ::testing::Test {
protected:
    // Reads this thread's indent depth for the section as a count of steps; 0 is top level.
    unsigned Indent() { return logging::GetThreadIndent(section_.ThreadIndent()); }

    // The members are built in declaration order, so the shared log exists before the section and
    // the capture are tied to it.
    boost::shared_ptr<logging::log_t> log_ = boost::make_shared<logging::log_t>();
    logging::log_section_t section_{"trc", log_};
    test::LogCapture capture_{log_};
};

TEST_F(TraceTest, DoneWritesOkOnceAndRestoresTheIndent)
{
    {
        logging::trace_t trace(section_, "Opening key");
        section_.Info("inside");
        trace.Done();
        // A second Done must write nothing, so only one "ok." line is expected.
        trace.Done();
        section_.Info("after");
    }
    EXPECT_EQ(0u, Indent());
    // Each indent step adds two spaces after the prefix, and the end line goes back to the depth
    // of the begin line.
    EXPECT_THAT(capture_.Lines(), ElementsAre("trc      | Opening key", "trc      |   inside",
                                              "trc      | Opening key ok.", "trc      | after"));
}

TEST_F(TraceTest, ScopeLeftWithoutDoneEndsAsFailedAtTheStartIndent)
{
    logging::IncreaseThreadIndent(section_.ThreadIndent());
    try {
        logging::trace_t trace(section_, "Reading value");
        // The exception ends the trace's scope without Done or Fail, so the trace must end as
        // failed.
        throw std::runtime_error("x");
    } catch (const std::exception&) {
    }
    logging::DecreaseThreadIndent(section_.ThreadIndent());
    EXPECT_EQ(0u, Indent());
    // Both lines carry the starting indent of one step, so the failed line is written at the depth
    // where the trace began, not one step deeper.
    EXPECT_THAT(capture_.Lines(), ElementsAre("trc      |   Reading value", "trc      |   Reading value Failed."));
}

TEST_F(TraceTest, NestedTracesIndentTheirLines)
{
    {
        logging::trace_t outer(section_, "outer");
        {
            logging::trace_t inner(section_, "inner");
            inner.Done();
        }
        outer.Fail();
    }
    EXPECT_THAT(capture_.Lines(), ElementsAre("trc      | outer", "trc      |   inner", "trc      |   inner ok.",
                                              "trc      | outer Failed."));
}

TEST_F(TraceTest, DoneWithMessageReplacesTheOkLineAndKeepsLastError)
{
    {
        logging::trace_t trace(section_, "Installing");
        ::SetLastError(1060);
        // "%1" is replaced by the argument, and this message takes the place of the usual "ok."
        // line.
        trace.DoneWithMessage("Service '%1' installed.", "ZorvoTools");
        // Writing the end line must leave the thread's last-error value as it was set just before.
        EXPECT_EQ(1060u, ::GetLastError());
    }
    EXPECT_THAT(capture_.Lines(), ElementsAre("trc      | Installing", "trc      | Service 'ZorvoTools' installed."));
}

TEST_F(TraceTest, EndSilentlyAndQuietTracesWriteNoEnd)
{
    {
        logging::trace_t silent(section_, "silent");
        silent.EndSilently();
        // A quiet trace has no text until Begin; it writes the begin line but never an end line.
        logging::trace_t quiet(section_, logging::trace_mode_t::quiet);
        quiet.Begin("quiet");
    }
    EXPECT_EQ(0u, Indent());
    EXPECT_THAT(capture_.Lines(), ElementsAre("trc      | silent", "trc      | quiet"));
}

TEST_F(TraceTest, TracesPushAndPopTheThreadStateWhenRegistered)
{
    {
        logging::trace_t unregistered(section_, "no record");
        // Without a registration, traces still log normally.
        unregistered.Done();
    }
    monitoring::CThreadStateRegistration registration;
    const auto& operations = registration.GetState()->GetOperations();
    {
        logging::trace_t outer(section_, "outer");
        {
            logging::trace_t inner(section_, "inner");
            // Each open trace has one entry, outer first, and each is removed when its trace ends.
            ASSERT_EQ(2u, operations.size());
            EXPECT_EQ("outer", operations[0].text);
            EXPECT_EQ("inner", operations[1].text);
            inner.Done();
        }
        EXPECT_EQ(1u, operations.size());
    }
    EXPECT_TRUE(operations.empty());
}

std::string TextThatCannotBeBuilt()
{
    throw std::runtime_error("no text");
}

// The inner trace's text throws before its Begin runs; the trace then goes out
// of scope as the exception passes.
TEST_F(TraceTest, ATraceThatNeverBeganEndsSilentlyAndLeavesTheEnclosingIndent)
{
    {
        logging::trace_t outer(section_, "outer");
        try {
            // Built without text, so nothing is logged or indented yet; building Begin's argument
            // throws, so Begin never runs.
            logging::trace_t inner(section_);
            inner.Begin(TextThatCannotBeBuilt());
        } catch (const std::exception&) {
        }
        // Only the outer trace's step remains, so the unstarted inner trace took nothing away on
        // destruction.
        EXPECT_EQ(1u, Indent());
        section_.Info("still inside");
        outer.Done();
    }
    EXPECT_EQ(0u, Indent());
    EXPECT_THAT(capture_.Lines(), ElementsAre("trc      | outer", "trc      |   still inside", "trc      | outer ok."));
}

TEST_F(TraceTest, EndingATraceThatNeverBeganDoesNothing)
{
    // Starting at one step shows that ending unstarted traces neither lowers the indent nor writes
    // a line.
    logging::IncreaseThreadIndent(section_.ThreadIndent());
    {
        logging::trace_t done(section_);
        done.Done();
        logging::trace_t failed(section_);
        failed.Fail();
        logging::trace_t silent(section_);
        silent.EndSilently();
    }
    EXPECT_EQ(1u, Indent());
    logging::DecreaseThreadIndent(section_.ThreadIndent());
    EXPECT_TRUE(capture_.Lines().empty());
}

}  // namespace
