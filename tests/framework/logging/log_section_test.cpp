/*
 * Tests the per-section logger that formats entries on top of a log. An exception entry becomes an
 * error line, continuation lines marked with >>, and, for errors, the thread that created the
 * exception. Warnings, indentation and secret masking each follow their own rules. The fixed
 * process sections and the section-level helpers are checked against the process-wide log. A child
 * process checks that a section still logs from a static destroyed after it at exit.
 */
#include "framework/exc/exc_base.h"
#include "framework/logging/log_section.h"
#include "framework/logging/sections.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace {

using ::testing::ElementsAre;

// An exception whose what() gives no text at all.
struct SilentException : std::exception {
    // Returning null lets the tests check the placeholder printed when an exception has no text.
    const char* what() const noexcept override { return nullptr; }
};

class LogSectionTest : public ::testing::Test {
protected:
    // Declared before section_ and capture_ because members are built in declaration order and
    // both of those take this log.
    boost::shared_ptr<logging::log_t> log_ = boost::make_shared<logging::log_t>();
    logging::log_section_t section_{"sec", log_};
    test::LogCapture capture_{log_};
};

TEST_F(LogSectionTest, ExceptionEntryPrintsPartsAndCreatingThread)
{
    exc::runtime_exc_t error("first cause");
    // The added trace appears after the main message as a continuation line with the --tr: prefix.
    error.AddTrace("while reading");
    section_.Error(error);
    EXPECT_THAT(capture_.Lines(), ElementsAre("sec      | ERR |first cause", "sec      | >>  |--tr:while reading",
                                              "sec      | >>  |An exception was thrown from thread [" +
                                                  std::to_string(::GetCurrentThreadId()) + "]."));
}

TEST_F(LogSectionTest, ExceptionsFromOtherThreadsNameTheirThread)
{
    // Built on another thread and assigned here, so the thread line names the creating thread, not
    // the one that logs it.
    exc::runtime_exc_t copy;
    DWORD otherId = 0;
    std::thread([&] {
        otherId = ::GetCurrentThreadId();
        copy = exc::runtime_exc_t("made elsewhere");
    }).join();
    section_.Error("context", copy);
    EXPECT_THAT(capture_.Lines(),
                ElementsAre("sec      | ERR |context", "sec      | >>  |made elsewhere",
                            "sec      | >>  |An exception was thrown from thread [" + std::to_string(otherId) + "]."));
}

TEST_F(LogSectionTest, ForeignExceptionsHaveNoThread)
{
    // An exception not derived from the framework's base carries no thread id, so n/a is printed.
    section_.Error(std::runtime_error("plain"));
    EXPECT_THAT(capture_.Lines(),
                ElementsAre("sec      | ERR |plain", "sec      | >>  |An exception was thrown from thread [n/a]."));
}

TEST_F(LogSectionTest, MissingExceptionTextIsNamed)
{
    section_.Warning(SilentException());
    section_.Warning("context", SilentException());
    section_.Error(SilentException());
    section_.Error("context", SilentException());
    // Only the two error entries add the thread line. The warning given context prints the context
    // alone and drops the missing text.
    EXPECT_THAT(capture_.Lines(),
                ElementsAre("sec      | ERR |Exception message is not available.", "sec      | WARN|context",
                            "sec      | ERR |Exception message is not available.",
                            "sec      | >>  |An exception was thrown from thread [n/a].", "sec      | ERR |context",
                            "sec      | >>  |An exception was thrown from thread [n/a]."));
}

TEST_F(LogSectionTest, WarningWithExceptionAppendsItsText)
{
    section_.Warning("could not", std::runtime_error("because"));
    section_.Warning(std::runtime_error("alone"));
    EXPECT_THAT(capture_.Lines(),
                ElementsAre("sec      | WARN|could not", "sec      | >>  |because", "sec      | WARN|alone"));
}

TEST_F(LogSectionTest, IndentAppliesToInfoAndDetailNotToWarnings)
{
    // Each indent level adds two spaces after the single space that follows the bar. Level 1 gives
    // three spaces, and the explicit level 3 gives seven, so an explicit level replaces the
    // thread's level instead of adding to it. Debug entries are not written at all here.
    logging::IncreaseThreadIndent(section_.ThreadIndent());
    section_.Info("i");
    section_.Detail("d");
    section_.Warning("w");
    section_.Info(3, "explicit");
    section_.Debug("never");
    section_.Debug(1, "never");
    logging::DecreaseThreadIndent(section_.ThreadIndent());
    // A second decrease at zero leaves the indent at zero rather than wrapping the unsigned count.
    logging::DecreaseThreadIndent(section_.ThreadIndent());
    EXPECT_EQ(0u, logging::GetThreadIndent(section_.ThreadIndent()));
    EXPECT_THAT(capture_.Lines(),
                ElementsAre("sec      |   i", "sec      |   d", "sec      | WARN|w", "sec      |       explicit"));
}

TEST_F(LogSectionTest, IndentIsPerThread)
{
    logging::IncreaseThreadIndent(section_.ThreadIndent());
    unsigned otherIndent = 99;
    std::thread([&] {
        // The indent is kept per thread, so the new thread reads 0 while this one is at 1.
        otherIndent = logging::GetThreadIndent(section_.ThreadIndent());
        section_.Info("other");
    }).join();
    section_.Info("mine");
    logging::DecreaseThreadIndent(section_.ThreadIndent());
    EXPECT_EQ(0u, otherIndent);
    EXPECT_THAT(capture_.Lines(), ElementsAre("sec      | other", "sec      |   mine"));
}

TEST_F(LogSectionTest, SecretsAreMaskedOnceTheLogHidesThem)
{
    // Until the log hides secrets, text comes back as given. Afterwards any text, even an empty
    // one, becomes four asterisks.
    EXPECT_EQ("p@ss", section_.MaskSecret("p@ss"));
    log_->SetHidingSecrets(true);
    EXPECT_TRUE(section_.IsHidingSecrets());
    EXPECT_EQ("****", section_.MaskSecret("p@ss"));
    EXPECT_EQ("****", section_.MaskSecret(""));
}

TEST(LogSections, ProcessSectionsWriteToTheProcessLog)
{
    test::LogCapture capture;
    // The capture listens to the process log, which other code may already have written to, so
    // only the last three lines are compared.
    capture.Clear();
    logging::Section(logging::section_id_t::cli).Info("Clearing collection of cout multiplexors.");
    logging::Section(logging::section_id_t::dt).Info("x");
    logging::DefaultSection().Info("y");
    const auto lines = capture.Lines();
    ASSERT_LE(3u, lines.size());
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre("cli      | Clearing collection of cout multiplexors.", "dt       | x", "         | y"));
    EXPECT_FALSE(logging::DefaultSection().IsDisabled());
}

TEST(LogSections, HelperEntriesGoToTheProcessLog)
{
    test::LogCapture capture;
    capture.Clear();
    // %1 is replaced by the argument. This helper writes the exception text as a second ERR line
    // rather than as a continuation, and adds no thread line.
    logging::LogErrorWithException("Failed to acquire privilege '%1'.", "SeBackupPrivilege",
                                   std::runtime_error("denied"));
    logging::LogWarning("Cannot read %1.", "version", std::runtime_error("missing"));
    // A multi-line exception text is split, with the later lines marked >>. Of the three helpers
    // after the first, only LogError with a format adds the thread line.
    logging::LogError(std::runtime_error("plain\nsecond"));
    logging::LogError("Cannot load %1.", "kernel32.dll", std::runtime_error("gone"));
    const auto lines = capture.Lines();
    ASSERT_LE(9u, lines.size());
    EXPECT_THAT(std::vector<std::string>(lines.end() - 9, lines.end()),
                ElementsAre("         | ERR |Failed to acquire privilege 'SeBackupPrivilege'.",
                            "         | ERR |denied", "         | WARN|Cannot read version.", "         | >>  |missing",
                            "         | ERR |plain", "         | >>  |second",
                            "         | ERR |Cannot load kernel32.dll.", "         | >>  |gone",
                            "         | >>  |An exception was thrown from thread [n/a]."));
}

// Hands every message to standard error, which the parent of a child process
// test reads.
class StandardErrorReceiver : public logging::receiver::log_file_t {
public:
    void Write(const std::string& message) override
    {
        // Flushing after each message puts it on standard error at once, where the death test's
        // pattern is matched.
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
    }
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return terminator_; }
    // No file stands behind this receiver, so it reports size 0 and ignores rotation.
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>&) override {}

private:
    std::string path_;
    std::string terminator_ = "\n";
};

using section_getter_t = logging::log_section_t& (*)();

// Made before the section is first used, so released at exit after it, as a
// static handle whose close fails and is logged.
struct released_late_t {
    section_getter_t section;
    // Runs during static destruction, after the section's own statics are gone, and must still
    // produce an error line.
    ~released_late_t() { section().Error("Released after the sections"); }
};

// Runs in a child process, which ends through the release of its statics.
void LogWhileReleasedAfterTheSection(section_getter_t section)
{
    // Constructed before section() is first called below. As a function-local static it is
    // therefore destroyed after the section's statics, since statics are destroyed in reverse
    // order of construction.
    static const released_late_t late{section};
    logging::log_t::Instance()->SetReceiver(boost::make_shared<StandardErrorReceiver>());
    // The receiver is set on the process log before the first entry, so both this entry and the
    // late error go to standard error.
    section().Info("First use");
    // exit runs static destructors, which triggers the late error, and the test then expects exit
    // code 0.
    std::exit(0);
}

TEST(LogSections, ObjectsReleasedAtExitAfterTheSectionsStillLog)
{
    const section_getter_t sections[] = {
        []() -> logging::log_section_t& { return logging::DefaultSection(); },
        []() -> logging::log_section_t& { return logging::Section(logging::section_id_t::mnt); },
    };
    // Each getter runs in its own child process, so its statics start fresh. The bar is escaped
    // because the expected text is a regular expression.
    for (const section_getter_t section : sections)
        EXPECT_EXIT(LogWhileReleasedAfterTheSection(section), ::testing::ExitedWithCode(0),
                    "ERR \\|Released after the sections");
}

}  // namespace
