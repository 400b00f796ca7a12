#pragma once
// Doubles of the service tests: recording service control and event log
// calls, a factory of recording commands, and a scratch folder for config.xml.

#include "toolssvc/commands/command_factory.h"
#include "toolssvc/service_api.h"
#include "toolssvc/spec/restore_spec.h"
#include "toolssvc/svc_base.h"

#include "support/scratch_key.h"

#include <windows.h>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

namespace boost {

// Readable gtest output for optional values: "unset" or the value.
template <typename T>
void PrintTo(const optional<T>& value, std::ostream* out)
{
    if (value)
        *out << ::testing::PrintToString(*value);
    else
        *out << "unset";
}

}  // namespace boost

namespace toolssvc {

inline void PrintTo(const SNetworkAddress& address, std::ostream* out)
{
    *out << "{" << ::testing::PrintToString(address.IPAddress) << ", " << ::testing::PrintToString(address.NetMask)
         << ", " << ::testing::PrintToString(address.Gateway) << "}";
}

}  // namespace toolssvc

namespace test {

struct ReportedStatus {
    DWORD state;
    DWORD checkPoint;
};

inline bool operator==(const ReportedStatus& a, const ReportedStatus& b)
{
    return a.state == b.state && a.checkPoint == b.checkPoint;
}

void PrintTo(const ReportedStatus& status, std::ostream* out);

// Records every status report with the whole record it was given.
class FakeStatusApi : public toolssvc::IServiceStatusApi {
public:
    static SERVICE_STATUS_HANDLE Handle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(0x5157); }

    SERVICE_STATUS_HANDLE RegisterHandler(const std::wstring& serviceName, LPHANDLER_FUNCTION_EX handler) override;
    void SetStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) override;

    std::vector<ReportedStatus> Reports() const;
    std::vector<SERVICE_STATUS> Records() const;
    std::vector<SERVICE_STATUS_HANDLE> Handles() const;
    std::wstring RegisteredName() const;
    // Calls the registered handler as the dispatcher would.
    DWORD Control(DWORD code);
    // True when a report of the state arrived within the time.
    bool WaitForState(DWORD state, unsigned timeoutMs);

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<SERVICE_STATUS> records_;
    std::vector<SERVICE_STATUS_HANDLE> handles_;
    std::wstring name_;
    LPHANDLER_FUNCTION_EX handler_ = nullptr;
};

struct EventEntry {
    WORD type;
    std::vector<std::wstring> strings;
};

class FakeEventLogApi : public toolssvc::IEventLogApi {
public:
    HANDLE RegisterSource(const std::wstring& sourceName) override;
    void Report(HANDLE source, WORD type, const std::vector<std::wstring>& strings) override;
    void Deregister(HANDLE source) override;

    void FailRegistration() { failRegistration_ = true; }
    std::vector<EventEntry> Entries() const;
    // The second string of every entry: the entry's own text.
    std::vector<std::wstring> Texts() const;
    int OpenSources() const;

private:
    mutable std::mutex lock_;
    std::vector<EventEntry> entries_;
    bool failRegistration_ = false;
    int open_ = 0;
};

// What one Create call of the factory was given.
struct FactoryCall {
    std::string command;
    bool waitOnly = false;
    std::wstring packageName;
    toolssvc::SRunnerSettings runner;
};

// Commands that append their name to a shared journal when they run; a test
// gives a command an action that runs in its Execute (to throw, or to stand
// for a stop that arrives meanwhile).
class RecordingFactory : public toolssvc::ICommandFactory {
public:
    using action_t = std::function<void(toolssvc::CCommandContext&)>;

    toolssvc::command_ptr_t CreateSetDefaultPolicyCommand(toolssvc::CCommandContext* context,
                                                          const toolssvc::SRunnerSettings& reg) override;
    toolssvc::command_ptr_t CreateConfigAdaptersCommand(toolssvc::CCommandContext* context, bool waitOnly) override;
    toolssvc::command_ptr_t CreateInstallAzureToolsCommand(const std::wstring& packageName,
                                                           toolssvc::CCommandContext* context,
                                                           const toolssvc::SRunnerSettings& msiexec) override;
    toolssvc::command_ptr_t CreateNotifyServersCommand(toolssvc::CCommandContext* context) override;
    toolssvc::command_ptr_t CreatePingCommand(toolssvc::CCommandContext* context) override;

    // Names: "san", "network", "agent", "notify", "ping".
    void SetAction(const std::string& command, action_t action);
    std::vector<FactoryCall> Calls() const;
    std::vector<std::string> Executed() const;

private:
    toolssvc::command_ptr_t Make(const FactoryCall& call, toolssvc::CCommandContext* context);

    mutable std::mutex lock_;
    std::vector<FactoryCall> calls_;
    std::vector<std::string> executed_;
    std::map<std::string, action_t> actions_;
};

// A new empty folder below the temporary folder, removed with its files.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // With a trailing "\".
    const std::wstring& Path() const { return path_; }
    void WriteFile(const std::wstring& name, const std::string& bytes) const;

private:
    std::wstring path_;
};

// Points the boot-mode check at a scratch registry root while it lives: the
// SafeBoot option holds `optionValue` when given, else the key is missing.
// The cached flag is forgotten on both ends.
class ScopedDsrmRoot {
public:
    explicit ScopedDsrmRoot(boost::optional<DWORD> optionValue = boost::none);
    ~ScopedDsrmRoot();
    ScopedDsrmRoot(const ScopedDsrmRoot&) = delete;
    ScopedDsrmRoot& operator=(const ScopedDsrmRoot&) = delete;

    static const wchar_t kOptionKey[];
    scratch_key_t& Key() { return key_; }

private:
    scratch_key_t key_;
};

}  // namespace test
