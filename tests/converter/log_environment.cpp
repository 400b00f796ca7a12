// Without a receiver the process log keeps every entry for the first receiver
// a test sets, which would then see what earlier tests logged. The suite's
// log therefore always has one; each test captures what it checks itself.

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class process_log_environment_t : public ::testing::Environment {
public:
    void SetUp() override { capture_ = std::make_unique<test::LogCapture>(); }
    void TearDown() override { capture_.reset(); }

private:
    std::unique_ptr<test::LogCapture> capture_;
};

::testing::Environment* const processLogEnvironment =
    ::testing::AddGlobalTestEnvironment(new process_log_environment_t);

}  // namespace
