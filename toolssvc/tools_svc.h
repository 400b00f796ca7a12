#pragma once
// The tools service: at start it reads the restore specification, builds the
// fixed list of commands and runs them one after another on one worker thread;
// then it waits a moment, starts its own removal when config.xml asks
// for it, and reports itself stopped.

#include "toolssvc/command.h"
#include "toolssvc/commands/command_factory.h"
#include "toolssvc/svc_base.h"

#include <boost/shared_ptr.hpp>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace toolssvc {

// A command of the list and the words that name it when a stop skips it.
struct SListedCommand {
    std::string name;
    command_ptr_t command;
};

class CToolsSvc : public CSvcBase {
public:
    // The real commands, and the restore specification from the executable's folder.
    CToolsSvc(const std::wstring& name, const std::wstring& logFolder);
    CToolsSvc(const std::wstring& name, const std::wstring& logFolder,
              const boost::shared_ptr<ICommandFactory>& commandFactory);
    // Waits for a worker that still runs.
    ~CToolsSvc() override;

    void OnStart(DWORD argc, LPWSTR* argv) override;
    // Sets the stop event and waits for the worker, reporting STOP_PENDING
    // with the next check point every second meanwhile.
    void OnStop() override;
    void OnPause() override;
    void OnContinue() override;

    // Reads config.xml into the context and writes the parameter block.
    void ReadConfig();
    void PrintParameters(const CZorvoToolsRestoreSpec& spec);
    // Replaces the command list with the commands this boot runs.
    void CreateCommands();
    // The worker's body. Once the stop event is set, the commands not yet
    // run are skipped.
    void RunCommands();
    // The pause after the work, the uninstaller when asked, and STOPPED; a
    // stop during the pause ends it there, with nothing started.
    void Finish(bool uninstall);

    // Replace, before the start, where config.xml is read from (a folder with
    // a trailing "\") and what starts the uninstaller.
    void SetConfigFolder(const std::wstring& folder) { configFolder_ = folder; }
    void SetUninstallerStarter(std::function<void()> starter) { uninstallerStarter_ = std::move(starter); }

    CCommandContext& Context() { return context_; }
    const std::vector<SListedCommand>& Commands() const { return commands_; }

private:
    void WaitForWorker();
    void SkipCommandsFrom(std::size_t first);

    std::vector<SListedCommand> commands_;
    CCommandContext context_;
    std::future<void> worker_;
    boost::shared_ptr<ICommandFactory> commandFactory_;
    std::wstring configFolder_;
    std::function<void()> uninstallerStarter_;
};

}  // namespace toolssvc
