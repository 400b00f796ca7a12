#pragma once
// Giving the process log its receiver at start-up.

#include <string>
#include <vector>

namespace logging {

// Opens a file receiver for the path (standard output for an empty path) and
// then writes the start messages, the opening's errors among them.
void InitLog(const std::string& utf8Path);
// Adds the PID line to the messages and opens a file receiver for the paths
// (standard output without paths). With a receiver, the log starts hiding
// secrets and checking its size (CheckLogFileSize): true. Otherwise the log
// keeps buffering.
bool InitLogReceiver(const std::vector<std::string>& paths, std::vector<std::string>& messages);

}  // namespace logging
