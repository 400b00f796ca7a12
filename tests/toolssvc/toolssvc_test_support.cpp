/*
 * Provides the doubles for the service tests. FakeStatusApi records every status report and calls
 * back the handler the service registered. FakeEventLogApi records event log entries and counts
 * open sources. RecordingFactory creates commands that journal their own names and run a
 * test-supplied action when executed. ScratchFolder and ScopedDsrmRoot give each test its own
 * temporary folder and registry root. Each double guards its state with a mutex, because the
 * worker thread writes while the test thread reads.
 */
#include "toolssvc_test_support.h"

#include "toolssvc/dsrm_mode.h"

#include "framework/win/reg_key.h"
#include "registry/registry_key.h"

#include <boost/make_shared.hpp>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace test {

// gtest finds this by argument-dependent lookup when it prints a ReportedStatus in a failure
// message.
void PrintTo(const ReportedStatus& status, std::ostream* out)
{
    *out << "{state " << status.state << ", check point " << status.checkPoint << "}";
}

SERVICE_STATUS_HANDLE FakeStatusApi::RegisterHandler(const std::wstring& serviceName, LPHANDLER_FUNCTION_EX handler)
{
    std::lock_guard<std::mutex> hold(lock_);
    name_ = serviceName;
    handler_ = handler;
    // Returns the same fixed handle every time, so Handles() can be compared with Handle().
    return Handle();
}

void FakeStatusApi::SetStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status)
{
    // Gives another reporting thread the chance to slip in between the
    // numbering of a report and its arrival, as the system call would.
    std::this_thread::yield();
    {
        // The lock ends before notify_all, so a thread woken in WaitForState can take it at once.
        std::lock_guard<std::mutex> hold(lock_);
        records_.push_back(status);
        handles_.push_back(handle);
    }
    changed_.notify_all();
}

std::vector<ReportedStatus> FakeStatusApi::Reports() const
{
    std::vector<ReportedStatus> reports;
    // Records() copies the list under the lock, so this loop works on a snapshot.
    for (const SERVICE_STATUS& record : Records())
        reports.push_back({record.dwCurrentState, record.dwCheckPoint});
    return reports;
}

std::vector<SERVICE_STATUS> FakeStatusApi::Records() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return records_;
}

std::vector<SERVICE_STATUS_HANDLE> FakeStatusApi::Handles() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return handles_;
}

std::wstring FakeStatusApi::RegisteredName() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return name_;
}

DWORD FakeStatusApi::Control(DWORD code)
{
    LPHANDLER_FUNCTION_EX handler;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The handler is copied under the lock and called outside it. The handler may call
        // SetStatus, which takes the same non-recursive mutex, and holding it here would deadlock.
        handler = handler_;
    }
    // Calling Control before the service has registered a handler is a test error.
    if (!handler)
        throw std::logic_error("no control handler was registered");
    return handler(code, 0, nullptr, nullptr);
}

bool FakeStatusApi::WaitForState(DWORD state, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate scans the whole history, so a state reported before this call returns true at
    // once. When the timeout expires, the result is the predicate's value.
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (const SERVICE_STATUS& record : records_)
            if (record.dwCurrentState == state)
                return true;
        return false;
    });
}

HANDLE FakeEventLogApi::RegisterSource(const std::wstring&)
{
    std::lock_guard<std::mutex> hold(lock_);
    // After FailRegistration, RegisterSource returns null and no source is counted as open.
    if (failRegistration_)
        return nullptr;
    // open_ goes up on each registration and down on each Deregister, so OpenSources shows whether
    // every source was closed.
    ++open_;
    return reinterpret_cast<HANDLE>(0xE7);
}

void FakeEventLogApi::Report(HANDLE, WORD type, const std::vector<std::wstring>& strings)
{
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back({type, strings});
}

void FakeEventLogApi::Deregister(HANDLE)
{
    std::lock_guard<std::mutex> hold(lock_);
    --open_;
}

std::vector<EventEntry> FakeEventLogApi::Entries() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
}

std::vector<std::wstring> FakeEventLogApi::Texts() const
{
    std::vector<std::wstring> texts;
    for (const EventEntry& entry : Entries())
        texts.push_back(entry.strings.size() == 2 ? entry.strings[1] : L"<malformed entry>");
    return texts;
}

int FakeEventLogApi::OpenSources() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
}

namespace {

class RecordingCommand : public toolssvc::IZorvoToolsCommand {
public:
    RecordingCommand(std::function<void()> run) : run_(std::move(run)) {}
    // Execute only forwards to the callable built in Make.
    void Execute() override { run_(); }

private:
    std::function<void()> run_;
};

}  // namespace

toolssvc::command_ptr_t RecordingFactory::CreateSetDefaultPolicyCommand(toolssvc::CCommandContext* context,
                                                                        const toolssvc::SRunnerSettings& reg)
{
    FactoryCall call;
    call.command = "san";
    call.runner = reg;
    return Make(call, context);
}

toolssvc::command_ptr_t RecordingFactory::CreateConfigAdaptersCommand(toolssvc::CCommandContext* context, bool waitOnly)
{
    FactoryCall call;
    call.command = "network";
    call.waitOnly = waitOnly;
    return Make(call, context);
}

toolssvc::command_ptr_t RecordingFactory::CreateInstallAzureToolsCommand(const std::wstring& packageName,
                                                                         toolssvc::CCommandContext* context,
                                                                         const toolssvc::SRunnerSettings& msiexec)
{
    FactoryCall call;
    call.command = "agent";
    call.packageName = packageName;
    call.runner = msiexec;
    return Make(call, context);
}

toolssvc::command_ptr_t RecordingFactory::CreateNotifyServersCommand(toolssvc::CCommandContext* context)
{
    FactoryCall call;
    call.command = "notify";
    return Make(call, context);
}

toolssvc::command_ptr_t RecordingFactory::CreatePingCommand(toolssvc::CCommandContext* context)
{
    FactoryCall call;
    call.command = "ping";
    return Make(call, context);
}

toolssvc::command_ptr_t RecordingFactory::Make(const FactoryCall& call, toolssvc::CCommandContext* context)
{
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
    const std::string name = call.command;
    // Only the context pointer is captured, and it is dereferenced when the command executes, so
    // the context must still exist at that point.
    return boost::make_shared<RecordingCommand>([this, name, context] {
        action_t action;
        {
            // Make's lock was released when it returned, so this is a fresh lock taken at
            // execution time. The name is journaled before the action runs, so a command whose
            // action throws still shows in Executed.
            std::lock_guard<std::mutex> inner(lock_);
            executed_.push_back(name);
            const auto found = actions_.find(name);
            if (found != actions_.end())
                action = found->second;
        }
        // The action runs outside the lock, so it may call SetAction or the getters without
        // deadlocking.
        if (action)
            action(*context);
    });
}

void RecordingFactory::SetAction(const std::string& command, action_t action)
{
    std::lock_guard<std::mutex> hold(lock_);
    // A second action for the same name replaces the first.
    actions_[command] = std::move(action);
}

std::vector<FactoryCall> RecordingFactory::Calls() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<std::string> RecordingFactory::Executed() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return executed_;
}

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH + 1];
    // A return of 0 means failure. A return above MAX_PATH is the buffer size the call would need,
    // so the buffer was too small.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    // A new GUID makes each fixture's folder unique. GetTempPathW ends its result with a
    // backslash, so path_ keeps the trailing backslash that Path() promises.
    path_ = std::wstring(temp, length) + L"zorvo-toolssvc-" + NewGuidText() + L"\\";
    if (!::CreateDirectoryW(path_.c_str(), nullptr))
        throw std::runtime_error("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder()
{
    WIN32_FIND_DATAW found;
    // Only plain files directly inside the folder are deleted. The folder itself is removed only
    // if that leaves it empty, and no result is checked.
    const HANDLE search = ::FindFirstFileW((path_ + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ::DeleteFileW((path_ + found.cFileName).c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path_.c_str());
}

void ScratchFolder::WriteFile(const std::wstring& name, const std::string& bytes) const
{
    const HANDLE file =
        ::CreateFileW((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create a scratch file");
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // A short write also counts as a failure.
    if (!ok || written != bytes.size())
        throw std::runtime_error("cannot write a scratch file");
}

const wchar_t ScopedDsrmRoot::kOptionKey[] = L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Option";

ScopedDsrmRoot::ScopedDsrmRoot(boost::optional<DWORD> optionValue) : key_(HKEY_CURRENT_USER)
{
    // Without a value the key is never created, which the boot-mode check reads as a missing
    // option.
    if (optionValue) {
        key_.CreateChild(kOptionKey);
        key_.Put(L"OptionValue", REG_DWORD, NumberBytes(*optionValue), kOptionKey);
    }
    // The provider captures a pointer to key_. The destructor resets the provider, so the pointer
    // is not used after this object is gone.
    scratch_key_t* key = &key_;
    toolssvc::ResetDsrmModeForTest([key] {
        const auto handle = boost::make_shared<win::win_reg_key_t>(key->Open(KEY_READ));
        return boost::make_shared<registry::RegistryKey>(handle, KEY_READ);
    });
}

ScopedDsrmRoot::~ScopedDsrmRoot()
{
    // A default-constructed provider removes the redirection when the scope ends.
    toolssvc::ResetDsrmModeForTest(toolssvc::dsrm_root_provider_t());
}

}  // namespace test
