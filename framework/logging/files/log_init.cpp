/*
 * Opens the process log's receiver and then writes the start messages through a section, so they
 * reach the new receiver, or the log's buffer when no receiver opened.
 */
#include "framework/logging/files/log_init.h"

#include "framework/logging/files/log_files.h"
#include "framework/logging/files/stdout_log_file.h"
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"

#include <windows.h>

namespace logging {

void InitLog(const std::string& utf8Path)
{
    std::vector<std::string> paths;
    if (!utf8Path.empty())
        paths.push_back(utf8Path);
    std::vector<std::string> messages;
    InitLogReceiver(paths, messages);
    // The section is made only after InitLogReceiver, so the opening's own errors land in the
    // file.
    log_section_t section;
    for (const std::string& message : messages)
        section.Info(message);
}

bool InitLogReceiver(const std::vector<std::string>& paths, std::vector<std::string>& messages)
{
    messages.push_back("LOG: Initializing log file for process with PID " + std::to_string(::GetCurrentProcessId()));
    const boost::shared_ptr<receiver::log_file_t> receiver =
        paths.empty() ? OpenStdoutReceiver(messages) : OpenFileReceiver(paths, messages);
    // Without a receiver, secrets hiding and the size check stay as they were.
    if (!receiver)
        return false;
    const boost::shared_ptr<log_t> log = log_t::Instance();
    log->SetReceiver(receiver);
    log->SetHidingSecrets(true);
    log->SetSizeCheck(&CheckLogFileSize);
    return true;
}

}  // namespace logging
