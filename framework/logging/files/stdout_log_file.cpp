/*
 * A receiver that writes messages to standard output, with a rule of "/" on construction and
 * another on destruction; OpenStdoutReceiver turns a failed construction into "Error: " lines.
 */
#include "framework/logging/files/stdout_log_file.h"

#include <cstdio>
#include <exception>

namespace logging {
namespace receiver {
namespace {

void WriteRule()
{
    std::fputs((std::string(74, '/') + "\n").c_str(), stdout);
    // Flushed so the rule appears before any later output.
    std::fflush(stdout);
}

}  // namespace

stdout_log_file_t::stdout_log_file_t()
{
    WriteRule();
}

stdout_log_file_t::~stdout_log_file_t()
{
    WriteRule();
}

void stdout_log_file_t::Write(const std::string& message)
{
    // Not flushed here; the bytes are left to stdio's buffering.
    std::fwrite(message.data(), 1, message.size(), stdout);
}

}  // namespace receiver

boost::shared_ptr<receiver::log_file_t> OpenStdoutReceiver(std::vector<std::string>& messages)
{
    try {
        return boost::shared_ptr<receiver::log_file_t>(new receiver::stdout_log_file_t());
    } catch (const std::exception& e) {
        messages.push_back("Error: Failed to initialize stdout log.");
        messages.push_back(std::string("Error: ") + e.what());
        return boost::shared_ptr<receiver::log_file_t>();
    }
}

}  // namespace logging
