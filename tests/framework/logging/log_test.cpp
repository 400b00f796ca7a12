/*
 * Tests the log object itself, using a fresh log per test rather than the process one. It covers
 * how a line is laid out in each style, how text is split into lines, and what happens to entries
 * written before any receiver exists. Those entries are buffered up to a fixed bound, with a count
 * of the dropped ones written as a warning note. Further tests cover receivers that log, replace
 * themselves or fail while writing, concurrent writers that must reach the receiver one whole
 * entry at a time, the resume banner, text filters, and a size check run every thousand messages
 * that may report a rotation.
 */
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <regex>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;

class ProcessLogTest : public ::testing::Test {
protected:
    // Each test gets its own log, so buffered lines, receivers and settings never carry over
    // between tests.
    boost::shared_ptr<logging::log_t> log_ = boost::make_shared<logging::log_t>();
};

TEST_F(ProcessLogTest, FileStyleLineHasTimeThreadAndPrefix)
{
    logging::log_section_t section("", log_);
    test::LogCapture capture(log_);
    section.Info("hello");

    // RawLines keeps the time and thread prefix that Lines strips.
    const auto lines = capture.RawLines();
    ASSERT_EQ(1u, lines.size());
    // The default style writes the date and the time to milliseconds in brackets, then the thread
    // id right-aligned to six characters in angle brackets, then the nine-character section field
    // and the text.
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(R"(^\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3}\] <[ \d]{6}> .{9}\| hello$)")))
        << lines[0];
    char thread[16];
    // Builds the same six-wide thread field from this thread's id, to check the line names the
    // caller's thread.
    std::snprintf(thread, sizeof thread, "<%6lu> ", ::GetCurrentThreadId());
    EXPECT_NE(std::string::npos, lines[0].find(thread));
}

TEST_F(ProcessLogTest, SectionNamesAreCutOrPaddedToNine)
{
    logging::log_section_t azure("azure", log_);
    // The ten characters of this name are cut to the first nine, giving networkin.
    logging::log_section_t longName("networking", log_);
    logging::log_section_t unnamed("", log_);
    test::LogCapture capture(log_);
    azure.Info("a");
    longName.Info("b");
    unnamed.Info("c");
    EXPECT_THAT(capture.Lines(), ElementsAre("azure    | a", "networkin| b", "         | c"));
}

TEST_F(ProcessLogTest, WarningAndErrorContinuationLinesAreMarked)
{
    logging::log_section_t section("x", log_);
    test::LogCapture capture(log_);
    // The process log's indent is bumped too, so a leak of one log's thread indent into another
    // would show as extra spaces.
    ++logging::log_t::Instance()->ThreadIndent().Slot();  // another log's indent must not matter
    // At indent 2, info lines get five spaces (one plus two per level). Warning and error lines
    // carry their markers and no indent.
    log_->ThreadIndent().Slot() = 2;
    section.Warning("a\nb");
    section.Error("c\nd");
    section.Info("e\nf");
    log_->ThreadIndent().Slot() = 0;
    --logging::log_t::Instance()->ThreadIndent().Slot();
    EXPECT_THAT(capture.Lines(), ElementsAre("x        | WARN|a", "x        | >>  |b", "x        | ERR |c",
                                             "x        | >>  |d", "x        |     e", "x        |     f"));
}

TEST_F(ProcessLogTest, TextIsSplitAtLineFeedsOnly)
{
    logging::log_section_t section("", log_);
    test::LogCapture capture(log_);
    // Only \n splits the text. A doubled or trailing line feed gives an empty line, an empty text
    // gives one empty line, and a \r stays in the text.
    section.Info("a\n\nb");
    section.Info("ends with break\n");
    section.Info("");
    section.Info("cr\r\nkept");
    EXPECT_THAT(capture.Lines(),
                ElementsAre("         | a", "         | ", "         | b", "         | ends with break", "         | ",
                            "         | cr\r", "         | kept"));
}

TEST_F(ProcessLogTest, CompactStyles)
{
    logging::log_section_t section("x", log_);
    test::LogCapture capture(log_);
    // Style 2 writes just a level word and the text. Style 1 adds a bracketed time, a two-digit
    // field in angle brackets, and a level with a number in parentheses.
    log_->SetLineStyle(2);
    section.Detail(1, "d");
    section.Warning("w");
    section.Error("e");
    log_->SetLineStyle(1);
    section.Detail("d");
    section.Warning("w");
    const auto lines = capture.RawLines();
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("Info       d", lines[0]);
    EXPECT_EQ("Warning  w", lines[1]);
    EXPECT_EQ("Error    e", lines[2]);
    EXPECT_TRUE(std::regex_search(lines[3], std::regex(R"(^\[[^\]]+\]    <\d\d>    Info \(6\)    d$)"))) << lines[3];
    EXPECT_TRUE(std::regex_search(lines[4], std::regex(R"(^\[[^\]]+\]    <\d\d> Warning \(3\)    w$)"))) << lines[4];
}

TEST_F(ProcessLogTest, LinesBeforeAReceiverArriveInOrderOnce)
{
    logging::log_section_t section("", log_);
    // With no receiver yet, these entries are kept in the log's buffer.
    section.Info("first");
    section.Warning("second");
    test::LogCapture capture(log_);
    EXPECT_TRUE(capture.Lines().empty());  // handed over with the next write
    // The two buffered lines go out in order before third, and none of them is repeated with
    // fourth.
    section.Info("third");
    section.Info("fourth");
    EXPECT_THAT(capture.Lines(),
                ElementsAre("         | first", "         | WARN|second", "         | third", "         | fourth"));
}

TEST_F(ProcessLogTest, BufferWithoutReceiverIsBoundedAndCountsWhatItDrops)
{
    logging::log_section_t section("", log_);
    const std::size_t extra = 25;
    // This writes 25 messages beyond the bound. The first kMaxBufferedMessages are kept and the
    // rest are only counted.
    for (std::size_t i = 0; i < logging::log_t::kMaxBufferedMessages + extra; ++i)
        section.Info("m" + std::to_string(i));
    test::LogCapture capture(log_);
    section.Info("after");

    const auto lines = capture.Lines();
    // The capture holds the kept messages, plus the note about the 25 dropped ones, plus after.
    ASSERT_EQ(logging::log_t::kMaxBufferedMessages + 2, lines.size());
    EXPECT_EQ("         | m0", lines.front());
    EXPECT_EQ("         | m" + std::to_string(logging::log_t::kMaxBufferedMessages - 1),
              lines[logging::log_t::kMaxBufferedMessages - 1]);
    EXPECT_EQ("         | WARN|LOG: 25 messages were dropped while the log had no receiver or could not write them.",
              lines[logging::log_t::kMaxBufferedMessages]);
    EXPECT_EQ("         | after", lines.back());
}

// A receiver that logs while it writes, as a rotating file does with its
// resume banner.
class ReenteringReceiver : public logging::receiver::log_file_t {
public:
    ReenteringReceiver(logging::log_t& log) : log_(log) {}
    void Write(const std::string& message) override
    {
        messages.push_back(message);
        // Only the first write logs again, so the re-entry cannot recurse without end.
        if (messages.size() == 1) {
            const boost::shared_ptr<logging::format::line_format_t> prefix(new logging::format::line_format_t());
            log_.Write(logging::kInfo, 0, prefix, "re-entered");
        }
    }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

    std::vector<std::string> messages;

private:
    logging::log_t& log_;
    std::string path_;
    std::string terminator_ = "\n";
};

TEST_F(ProcessLogTest, ReenteringReceiverGetsBufferedMessagesOnce)
{
    logging::log_section_t section("", log_);
    section.Info("one");
    section.Info("two");
    auto receiver = boost::make_shared<ReenteringReceiver>(*log_);
    log_->SetReceiver(receiver);
    section.Info("three");
    log_->SetReceiver({});

    // The entry logged from inside the first write lands right after it, between the two buffered
    // entries, and no buffered entry is sent twice. Buffered lines end in \r\n, while later ones
    // use this receiver's \n terminator.
    ASSERT_EQ(4u, receiver->messages.size());
    EXPECT_NE(std::string::npos, receiver->messages[0].find("| one\r\n"));  // formatted before the receiver came
    EXPECT_NE(std::string::npos, receiver->messages[1].find("| re-entered\n"));
    EXPECT_NE(std::string::npos, receiver->messages[2].find("| two\r\n"));
    EXPECT_NE(std::string::npos, receiver->messages[3].find("| three\n"));
}

TEST_F(ProcessLogTest, DisabledLogWritesAndBuffersNothing)
{
    logging::log_section_t section("", log_);
    // While disabled, an entry is neither written nor buffered, so lost never reaches the capture
    // attached later.
    log_->SetDisabled(true);
    section.Info("lost");
    log_->SetDisabled(false);
    test::LogCapture capture(log_);
    section.Info("kept");
    EXPECT_THAT(capture.Lines(), ElementsAre("         | kept"));
}

TEST_F(ProcessLogTest, ResumeBannerRepeatsTheStartLines)
{
    test::LogCapture capture(log_);
    log_->SetStartLines({"OS: test", "Host: here"});
    // The banner frames the start lines in braces, each indented two spaces, before and after the
    // resume line and its rule of 84 equals signs.
    log_->WriteResumeBanner(false);
    EXPECT_THAT(capture.Lines(),
                ElementsAre("         | {", "         |   OS: test", "         |   Host: here", "         | }",
                            "         | LOG: Resuming log session", "         | " + std::string(84, '='),
                            "         | {", "         |   OS: test", "         |   Host: here", "         | }"));
}

// The log knows no files: the check it is handed runs on every thousandth
// message, a rotation it reports is followed by the resume banner, a check
// that throws costs nothing but itself, and an empty check ends the checks.
TEST_F(ProcessLogTest, TheHandedSizeCheckRunsOnEveryThousandthMessageUntilItIsTakenAway)
{
    test::LogCapture capture(log_);
    logging::log_section_t section("", log_);
    const auto receiver = log_->GetReceiver();
    std::vector<std::string> answers;
    std::vector<logging::receiver::log_file_t*> checked;
    EXPECT_FALSE(log_->IsSizeChecking());
    // The check receives the receiver and returns whether it rotated. answers, indexed by how many
    // checks have run, scripts kept, rotated and throw for the three rounds.
    log_->SetSizeCheck([&](logging::receiver::log_file_t& file) {
        checked.push_back(&file);
        const std::string answer = answers.at(checked.size() - 1);
        if (answer == "throw")
            throw std::runtime_error("the size cannot be read");
        return answer == "rotated";
    });
    EXPECT_TRUE(log_->IsSizeChecking());
    answers = {"kept", "rotated", "throw"};
    const std::size_t expectedChecks[] = {1, 2, 3};
    for (const std::size_t expected : expectedChecks) {
        capture.Clear();
        // Each round writes 999 messages with no check, and the 1000th triggers one. The third
        // round shows that the banner lines written after a rotation do not count toward the next
        // thousand.
        for (int i = 0; i < 999; ++i)
            section.Info("m");
        EXPECT_EQ(expected - 1, checked.size());
        section.Info("m");
        ASSERT_EQ(expected, checked.size());
        // The check is given the very receiver the log writes to.
        EXPECT_EQ(receiver.get(), checked.back());
        const std::vector<std::string> lines = capture.Lines();
        ASSERT_FALSE(lines.empty());
        // After a reported rotation, the round's last lines are the resume line and its rule.
        // Otherwise the capture holds exactly the 1000 messages, so a throwing check adds no line
        // of its own.
        if (answers[expected - 1] == "rotated")
            EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                        ElementsAre("         | LOG: Resuming log session", "         | " + std::string(84, '=')));
        else
            EXPECT_EQ(1000u, lines.size()) << answers[expected - 1];
    }
    EXPECT_TRUE(log_->IsSizeChecking());
    // An empty check switches checking off, so 2000 more messages cause no further call.
    log_->SetSizeCheck({});
    EXPECT_FALSE(log_->IsSizeChecking());
    for (int i = 0; i < 2000; ++i)
        section.Info("m");
    EXPECT_EQ(3u, checked.size());
}

TEST_F(ProcessLogTest, TextFilterRewritesEachLine)
{
    struct Upper : logging::text_filter_t {
        std::string Filter(const std::string& text) override { return "<" + text + ">"; }
    };
    logging::log_section_t section("", log_);
    test::LogCapture capture(log_);
    log_->SetTextFilter(boost::make_shared<Upper>());
    // The text is split first and then filtered line by line, giving <a> and <b> rather than one
    // pair of brackets around both.
    section.Info("a\nb");
    EXPECT_THAT(capture.Lines(), ElementsAre("         | <a>", "         | <b>"));
}

// Logs a line of its own while it holds the message it was given, and reads
// that message only afterwards.
class NestingReceiver : public logging::receiver::log_file_t {
public:
    explicit NestingReceiver(logging::log_t& log) : log_(log) {}
    void Write(const std::string& message) override
    {
        // The nested write happens before message is stored, so the stored copy shows whether the
        // outer text survived the nested line being formatted and written.
        if (++calls == 1) {
            const boost::shared_ptr<logging::format::line_format_t> prefix(new logging::format::line_format_t("in"));
            log_.Write(logging::kInfo, 0, prefix, "nested line");
        }
        messages.push_back(message);
    }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

    int calls = 0;
    std::vector<std::string> messages;

private:
    logging::log_t& log_;
    std::string path_;
    std::string terminator_ = "\n";
};

TEST_F(ProcessLogTest, ALineWrittenWhileAnotherIsBeingWrittenLeavesTheOuterOneWhole)
{
    logging::log_section_t section("out", log_);
    auto receiver = boost::make_shared<NestingReceiver>(*log_);
    log_->SetReceiver(receiver);
    section.Info("outer line");
    section.Info("next line");
    log_->SetReceiver({});

    // The nested line is stored first because the outer message is pushed only after the nested
    // call returns. The outer line and the following line must both arrive unchanged.
    ASSERT_EQ(3u, receiver->messages.size());
    EXPECT_NE(std::string::npos, receiver->messages[0].find("> in       | nested line\n"));
    EXPECT_NE(std::string::npos, receiver->messages[1].find("> out      | outer line\n")) << receiver->messages[1];
    EXPECT_NE(std::string::npos, receiver->messages[2].find("> out      | next line\n")) << receiver->messages[2];
}

// Takes itself out of its log while it writes, and notes whether it was
// destroyed before its write was over.
class SelfRemovingReceiver : public logging::receiver::log_file_t {
public:
    SelfRemovingReceiver(logging::log_t& log, std::atomic<bool>& writing, std::atomic<int>& destroyed)
        : log_(log), writing_(writing), destroyed_(destroyed)
    {
    }
    // Reads writing_ at destruction, so 2 means the log let go of its last reference while Write
    // was still running.
    ~SelfRemovingReceiver() override { destroyed_ = writing_ ? 2 : 1; }
    void Write(const std::string& message) override
    {
        writing_ = true;
        // Replacing the receiver from inside its own Write must return normally and must not
        // destroy this object yet, because text_ is still assigned below.
        log_.SetReceiver({});
        text_ = message;
        writing_ = false;
    }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

private:
    logging::log_t& log_;
    std::atomic<bool>& writing_;
    std::atomic<int>& destroyed_;
    std::string path_;
    std::string terminator_ = "\n";
    std::string text_;
};

TEST_F(ProcessLogTest, AReceiverReplacedDuringItsOwnWriteLivesUntilTheWriteIsOver)
{
    logging::log_section_t section("", log_);
    std::atomic<bool> writing{false};
    std::atomic<int> destroyed{0};
    log_->SetReceiver(boost::make_shared<SelfRemovingReceiver>(*log_, writing, destroyed));
    section.Info("last");
    // 1: destroyed once its write was over; 2: in the middle of it.
    EXPECT_EQ(1, destroyed.load());
    // The removal requested inside Write still took effect.
    EXPECT_EQ(nullptr, log_->GetReceiver());
}

// A receiver without a lock of its own that notes when two writes overlap: the
// log's lock is what must keep them apart.
class OverlapDetectingReceiver : public logging::receiver::log_file_t {
public:
    void Write(const std::string& message) override
    {
        // exchange returns the old flag, so true means another Write was already inside.
        if (inside_.exchange(true))
            ++overlaps;
        // Widens the window in which a second writer would be noticed.
        std::this_thread::yield();
        text_ += message;
        inside_ = false;
    }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // Splits at each \n and drops everything up to the first "> ", which is the time and
        // thread fields. Text after the last line feed is ignored.
        for (std::size_t end = text_.find('\n'); end != std::string::npos; end = text_.find('\n', start)) {
            const std::string line = text_.substr(start, end - start);
            lines.push_back(line.substr(line.find("> ") + 2));
            start = end + 1;
        }
        return lines;
    }

    std::atomic<int> overlaps{0};

private:
    std::atomic<bool> inside_{false};
    std::string text_;
    std::string path_;
    std::string terminator_ = "\n";
};

TEST_F(ProcessLogTest, ManyThreadsWriteWholeLinesOneAtATime)
{
    logging::log_section_t section("mt", log_);
    auto receiver = boost::make_shared<OverlapDetectingReceiver>();
    log_->SetReceiver(receiver);
    const int threads = 8;
    const int perThread = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&section, t] {
            for (int i = 0; i < perThread; ++i)
                section.Warning("t" + std::to_string(t) + " n" + std::to_string(i) + "\nsecond line of " +
                                std::to_string(t) + "/" + std::to_string(i));
        });
    }
    for (auto& worker : workers)
        worker.join();
    log_->SetReceiver({});

    EXPECT_EQ(0, receiver->overlaps.load());
    const auto lines = receiver->Lines();
    // 8 threads × 400 entries × 2 lines make 6400 lines.
    ASSERT_EQ(static_cast<std::size_t>(threads * perThread * 2), lines.size());
    std::set<std::string> seen;
    const std::regex first(R"(^mt       \| WARN\|t(\d+) n(\d+)$)");
    // Stepping by two checks that each first line is directly followed by its own continuation.
    // This shows both lines of an entry were written with no other thread's line in between.
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, first)) << lines[i];
        EXPECT_EQ("mt       | >>  |second line of " + m[1].str() + "/" + m[2].str(), lines[i + 1]);
        seen.insert(lines[i]);
    }
    // 3200 distinct first lines show that no entry was lost or duplicated.
    EXPECT_EQ(static_cast<std::size_t>(threads * perThread), seen.size());
}

// Refuses the writes whose numbers it was given (counting from 1).
class RefusingReceiver : public logging::receiver::log_file_t {
public:
    explicit RefusingReceiver(std::set<int> refused) : refused_(std::move(refused)) {}
    void Write(const std::string& message) override
    {
        // The count includes refused writes, so the numbers follow the order of calls.
        if (refused_.count(++calls))
            throw std::runtime_error("disk full");
        const std::size_t text = message.find("| ");
        // Keeps the text after the first "| " and drops the last two characters, which are the
        // \r\n ending each message here.
        messages.push_back(message.substr(text + 2, message.size() - text - 4));
    }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

    int calls = 0;
    std::vector<std::string> messages;

private:
    std::set<int> refused_;
    std::string path_;
    std::string terminator_ = "\r\n";
};

TEST_F(ProcessLogTest, ARefusedBufferedMessageCostsOnlyItselfAndIsReportedAsDropped)
{
    logging::log_section_t section("", log_);
    for (int i = 1; i <= 100; ++i)
        section.Info("m" + std::to_string(i));
    auto receiver = boost::make_shared<RefusingReceiver>(std::set<int>{1, 50});
    log_->SetReceiver(receiver);
    section.Info("after");
    log_->SetReceiver({});

    // Writes 1 and 50 are m1 and m50. The other 98 buffered messages arrive in order, then the
    // note counting the 2 refusals, then after, making 100.
    ASSERT_EQ(100u, receiver->messages.size());
    EXPECT_EQ("m2", receiver->messages.front());
    EXPECT_EQ("m49", receiver->messages[47]);
    EXPECT_EQ("m51", receiver->messages[48]);
    EXPECT_EQ("m100", receiver->messages[97]);
    EXPECT_EQ("WARN|LOG: 2 messages were dropped while the log had no receiver or could not write them.",
              receiver->messages[98]);
    EXPECT_EQ("after", receiver->messages[99]);
}

TEST_F(ProcessLogTest, ADroppedNoteThatCannotBeWrittenIsGivenWithTheNextMessage)
{
    logging::log_section_t section("", log_);
    section.Info("m1");
    // The buffered message, then the note about it, are refused.
    auto receiver = boost::make_shared<RefusingReceiver>(std::set<int>{1, 2});
    log_->SetReceiver(receiver);
    section.Info("second");
    section.Info("third");
    log_->SetReceiver({});

    // Writes 1 and 2 fail, and second goes through as write 3. The note is retried before third
    // and still counts 1, so a refused note does not count itself.
    EXPECT_THAT(receiver->messages,
                ElementsAre("second",
                            "WARN|LOG: 1 messages were dropped while the log had no receiver or could not "
                            "write them.",
                            "third"));
}

}  // namespace
