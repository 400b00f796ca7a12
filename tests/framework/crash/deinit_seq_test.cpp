/*
 * Tests crash::deinit_seq_t, whose handlers are registered under integer keys with Add, can be
 * dropped with Remove and are run by Execute. recording_handler_t appends its id to a vector owned
 * by the test on each Run and may then throw, so the vector shows which handlers ran and in what
 * order. Each test fills the sequence, makes a test::LogCapture, calls Execute and checks both the
 * run order and the log texts.
 */
#include "framework/crash/deinit_seq.h"

#include "crash_test_support.h"

#include "support/log_capture.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using crash_test::LogTexts;
using ::testing::ElementsAre;

class recording_handler_t : public crash::ICrashHandler {
public:
    recording_handler_t(std::vector<int>& runs, int id, bool fail = false) : runs_(runs), id_(id), fail_(fail) {}
    void Run() override
    {
        // The id is recorded before the throw, so a failing handler still shows up in runs.
        runs_.push_back(id_);
        if (fail_)
            throw std::runtime_error("handler failed");
    }

private:
    std::vector<int>& runs_;
    int id_;
    bool fail_;
};

TEST(CrashHandlers, RunInKeyOrderInsideATrace)
{
    std::vector<int> runs;
    crash::deinit_seq_t sequence;
    // Keys go in as 30, 10 and 20, so a run order of 1, 2, 3 shows ordering by key and not by
    // insertion.
    sequence.Add(30, boost::make_shared<recording_handler_t>(runs, 3));
    sequence.Add(10, boost::make_shared<recording_handler_t>(runs, 1));
    sequence.Add(20, boost::make_shared<recording_handler_t>(runs, 2));
    sequence.Add(40, boost::make_shared<recording_handler_t>(runs, 4));
    sequence.Remove(40);
    test::LogCapture capture;

    sequence.Execute();

    EXPECT_THAT(runs, ElementsAre(1, 2, 3));
    EXPECT_THAT(LogTexts(capture.Lines()),
                ElementsAre("Executing crash handlers.", "Crash handlers were successfully executed."));
}

TEST(CrashHandlers, AFailureEndsTheRunAndIsLogged)
{
    std::vector<int> runs;
    crash::deinit_seq_t sequence;
    // Handler 1 throws, so handler 2 never runs and the success line is never written.
    sequence.Add(1, boost::make_shared<recording_handler_t>(runs, 1, true));
    sequence.Add(2, boost::make_shared<recording_handler_t>(runs, 2));
    test::LogCapture capture;

    sequence.Execute();

    EXPECT_THAT(runs, ElementsAre(1));
    const auto texts = LogTexts(capture.Lines());
    EXPECT_TRUE(crash_test::Contains(texts, "ERR |Crash handlers cannot be executed."));
    EXPECT_TRUE(crash_test::Contains(texts, "Executing crash handlers. Failed."));
    EXPECT_FALSE(crash_test::Contains(texts, "Crash handlers were successfully executed."));
}

TEST(CrashHandlers, AnEmptySequenceStillTraces)
{
    test::LogCapture capture;
    crash::deinit_seq_t().Execute();
    EXPECT_THAT(LogTexts(capture.Lines()),
                ElementsAre("Executing crash handlers.", "Crash handlers were successfully executed."));
}

}  // namespace
