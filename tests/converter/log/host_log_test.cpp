/*
 * Tests Log::CLog, which forwards log records to a host logger object, using
 * fake_library_logger_t, whose reference count, answers and result codes each test sets directly.
 * Constructing a CLog takes a reference on the host logger and asks it for its path and line
 * terminator. Destruction gives that reference back, and so does a constructor that throws. A
 * failing host result becomes exc::com_exc_t carrying the same code, while Rotate throws a runtime
 * exception with the capi::kNotImplemented text.
 */
#include "converter/log/host_log.h"

#include "converter/capi/guarded_call.h"
#include "converter/common/com_exc.h"
#include "support/exception_checks.h"
#include "support/fake_library_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::fake_library_logger_t;

TEST(HostLogTest, HoldsOneReferenceAndAsksPathAndTerminatorOnce)
{
    fake_library_logger_t logger;
    logger.path = L"C:\\host\\log.txt";
    logger.terminator = L"\r\n";
    {
        Log::CLog log(&logger);
        // The count is one above the value that it returns to once the log is destroyed, so CLog
        // holds exactly one reference of its own.
        EXPECT_EQ(logger.references, 2);
        // The host's wide path comes back as a narrow std::string with the same characters.
        EXPECT_EQ(log.GetPath(), "C:\\host\\log.txt");
        EXPECT_EQ(log.GetLineTerminator(), "\r\n");
        log.Write("record\r\n");
        // Size is set only after construction, so getting 77 shows that GetSize asks the host on
        // each call and does not return a value read at construction.
        logger.size = 77;
        EXPECT_EQ(log.GetSize(), 77u);
        EXPECT_EQ(logger.Records(), std::vector<std::string>{"record\r\n"});
    }
    EXPECT_EQ(logger.references, 1);
}

TEST(HostLogTest, NullPathIsEmpty)
{
    fake_library_logger_t logger;
    // A null path from the host is read as an empty string and does not make construction fail.
    logger.path = nullptr;
    Log::CLog log(&logger);
    EXPECT_EQ(log.GetPath(), "");
}

TEST(HostLogTest, FailingQuestionsAtConstructionGiveTheReferenceBack)
{
    fake_library_logger_t pathFails;
    pathFails.pathResult = E_FAIL;
    // The message holds only the failed HRESULT in hex: E_FAIL is 0x80004005.
    auto e = test::ThrownBy<exc::com_exc_t>([&] { Log::CLog log(&pathFails); });
    EXPECT_STREQ(e.what(), " Error code: 0x80004005");
    // The count is back to its starting value, so the failed construction leaves no reference
    // behind.
    EXPECT_EQ(pathFails.references, 1);

    fake_library_logger_t terminatorFails;
    // Here the path question succeeds and only the terminator question fails, which must also
    // release the reference.
    terminatorFails.terminatorResult = E_OUTOFMEMORY;
    auto t = test::ThrownBy<exc::com_exc_t>([&] { Log::CLog log(&terminatorFails); });
    EXPECT_EQ(t.GetCode(), E_OUTOFMEMORY);
    EXPECT_EQ(terminatorFails.references, 1);
}

TEST(HostLogTest, FailingHostCallsAndRotationThrow)
{
    fake_library_logger_t logger;
    Log::CLog log(&logger);
    logger.writeResult = E_UNEXPECTED;
    // Each failing host result reaches the caller unchanged as the exception's code.
    EXPECT_EQ(test::ThrownBy<exc::com_exc_t>([&] { log.Write("x"); }).GetCode(), E_UNEXPECTED);
    logger.sizeResult = E_ACCESSDENIED;
    EXPECT_EQ(test::ThrownBy<exc::com_exc_t>([&] { log.GetSize(); }).GetCode(), E_ACCESSDENIED);
    auto rotate = test::ThrownBy<exc::runtime_exc_t>([&] { log.Rotate(nullptr); });
    EXPECT_STREQ(rotate.what(), capi::kNotImplemented);
}

// Abandoning host loggers for the library's unload lasts for the rest of the
// process; the host program's unload test covers it.

}  // namespace
