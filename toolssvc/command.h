#pragma once
// A command of the service's fixed list and the record every command gets.

#include "toolssvc/spec/restore_spec.h"

#include "framework/win/handle.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace toolssvc {

class IZorvoToolsCommand {
public:
    // Runs the command to its end on the calling thread; a failure is a thrown
    // std::exception. Each command runs at most once.
    virtual void Execute() = 0;
    virtual ~IZorvoToolsCommand() = default;
};

using command_ptr_t = boost::shared_ptr<IZorvoToolsCommand>;

// Lives as long as the service object; commands keep a pointer to it.
struct CCommandContext {
    // Unset until the start reads the file; only read afterwards.
    CZorvoToolsRestoreSpec spec;
    // Filled by the network configuration, read by the server notification.
    std::vector<std::wstring> configuredConnectionNames;
    // Manual reset, set once by a stop and never reset; commands wait on it
    // in their polls and pauses, and their runners leave a program that
    // runs when it is set.
    win::win_handle_t stopEvent;
    // The process log's folder with a trailing "\".
    std::wstring logFolder;
};

}  // namespace toolssvc
