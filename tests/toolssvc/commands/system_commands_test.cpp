// The SAN policy and guest agent commands: the reg and msiexec command lines
// the doubles receive, their exit codes, time-outs and the install delay.

#include "toolssvc/commands/command_factory.h"
#include "toolssvc/commands/config_adapters_command.h"
#include "toolssvc/commands/system_commands.h"

#include "framework/win/event.h"
#include "support/log_capture.h"
#include "support/program_doubles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using toolssvc::CCommandRunner;
using toolssvc::CInstallAzureToolsCommand;
using toolssvc::CSetDefaultPolicyCommand;

// The exact reg line expected for policy value 1; the value is written after /d.
const char kSanPolicyCall[] =
    "reg ADD HKLM\\SYSTEM\\CurrentControlSet\\Services\\partmgr\\Parameters /v SanPolicy /t REG_DWORD /d 1 /f";

class SystemCommandsTest : public ::testing::Test {
protected:
    // The install log path is this folder with its trailing backslash, then the package name and
    // ".log".
    SystemCommandsTest() { context_.logFolder = L"C:\\logs\\"; }

    // Builds through the factory with the program name and a 300000 ms time-out.
    toolssvc::command_ptr_t Policy()
    {
        return toolssvc::CreateCommandFactory()->CreateSetDefaultPolicyCommand(&context_, {L"reg", L"", 300000});
    }

    toolssvc::command_ptr_t Install(std::uint32_t timeoutMs = 300000)
    {
        return toolssvc::CreateCommandFactory()->CreateInstallAzureToolsCommand(L"WinAzureAgent.msi", &context_,
                                                                                {L"msiexec", L"", timeoutMs});
    }

    // The package path is the program doubles' folder followed by the package name. The double
    // space after msiexec is part of the expected line.
    std::string InstallCall() const
    {
        return "msiexec  /i \"" + Utf8(doubles_.Folder()) +
               "WinAzureAgent.msi\" /qn REBOOT=ReallySuppress /L*v! \"C:\\logs\\WinAzureAgent.msi.log\"";
    }

    // Copies each wide character to a char, which keeps ASCII paths unchanged.
    static std::string Utf8(const std::wstring& text) { return std::string(text.begin(), text.end()); }

    test::program_doubles_t doubles_;
    test::LogCapture log_;
    toolssvc::CCommandContext context_;
};

TEST_F(SystemCommandsTest, PolicyRunsRegWithTheValue)
{
    context_.spec.defaultPolicy = 1;
    Policy()->Execute();
    EXPECT_THAT(doubles_.Calls(), ElementsAre(kSanPolicyCall));
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | ---->Setting default policy", "tools    | ---->Setting default policy ok."));
}

TEST_F(SystemCommandsTest, PolicyFailureOfRegIsAWarningAndAFailedTrace)
{
    // The largest DWORD must be written unchanged as decimal. A reg exit code of 5 becomes a
    // warning and a "Failed." trace, never an exception.
    context_.spec.defaultPolicy = 4294967295u;
    doubles_.SetScript(L"reg", "out denied\\r\\n\nexit 5");
    EXPECT_NO_THROW(Policy()->Execute());
    EXPECT_THAT(doubles_.Calls(), ElementsAre(HasSubstr("/d 4294967295 /f")));
    EXPECT_THAT(log_.Lines(), Contains("tools    | WARN|Process exit code: 5"));
    EXPECT_THAT(log_.Lines(), Contains("tools    | ---->Setting default policy Failed."));
}

TEST_F(SystemCommandsTest, AbsentConfigElementsOnlyWarn)
{
    // Neither the policy nor the install flag is set, so both commands skip with warnings and no
    // program runs.
    Policy()->Execute();
    Install()->Execute();
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
    EXPECT_THAT(log_.Lines(),
                ElementsAre("tools    | ---->Setting default policy", "tools    | WARN|Skipping default policy update",
                            "tools    | ---->Installing Azure Tools",
                            "tools    | WARN|Skipping Azure Tools installation"));
}

TEST_F(SystemCommandsTest, InstallRunsMsiexecWithPackageAndLogPaths)
{
    context_.spec.installAzureTools = true;
    const auto command = Install(600000);
    // The factory passes the time-out through to the command's runner unchanged.
    EXPECT_EQ(600000u, dynamic_cast<CInstallAzureToolsCommand&>(*command).Runner().GetTimeout());
    command->Execute();
    EXPECT_THAT(doubles_.Calls(), ElementsAre(InstallCall()));
    EXPECT_THAT(log_.Lines(), Contains("tools    | ---->Installing Azure Tools ok."));
}

TEST_F(SystemCommandsTest, InstallExitCodeOtherThanZeroIsLoggedWithOutput)
{
    context_.spec.installAzureTools = true;
    // Exit code 3010 is logged as an error followed by the output. Each non-blank line gets a ">>
    // |" prefix and keeps its leading spaces, while the blank line is dropped.
    doubles_.SetScript(L"msiexec", "out first\\r\\n \\t\\r\\n  second\\r\\n\nexit 3010");
    EXPECT_NO_THROW(Install()->Execute());
    const auto lines = log_.Lines();
    EXPECT_THAT(lines, Contains("tools    |   " + InstallCall()));
    EXPECT_THAT(lines, Contains("tools    | ERR |Process exit code: 3010, output: "));
    EXPECT_THAT(lines, Contains("tools    | >>  |first"));
    EXPECT_THAT(lines, Contains("tools    | >>  |  second"));
    EXPECT_THAT(lines, Contains("tools    | ---->Installing Azure Tools Failed."));
}

TEST_F(SystemCommandsTest, ZeroTimeOutEndsTheInstallAtOnce)
{
    context_.spec.installAzureTools = true;
    doubles_.SetScript(L"msiexec", "hang");
    const auto started = std::chrono::steady_clock::now();
    // With a zero time-out, a hanging msiexec is given up on at once, Execute throws, and the
    // time-out is logged.
    EXPECT_THROW(Install(0)->Execute(), std::exception);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_THAT(log_.Lines(), Contains(HasSubstr("Timeout while executing msiexec  /i")));
}

TEST_F(SystemCommandsTest, DelayIsLoggedAndWaitedBeforeTheInstall)
{
    context_.spec.installAzureTools = true;
    context_.spec.delayBeforeCmdSec = 2;
    const auto started = std::chrono::steady_clock::now();
    Install()->Execute();
    // The two-second delay is logged and waited out, checked with 100 ms of slack, before msiexec
    // is run.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    EXPECT_THAT(log_.Lines(), Contains("tools    |   Delay before installing Azure Tools: 2 sec"));
    EXPECT_THAT(doubles_.Calls(), ElementsAre(InstallCall()));
}

TEST_F(SystemCommandsTest, AStopDuringTheDelaySkipsTheInstall)
{
    win::CreateUnnamedEvent(context_.stopEvent, true);
    context_.spec.installAzureTools = true;
    context_.spec.delayBeforeCmdSec = 30;
    const auto command = Install();
    // Signals stop 300 ms into the 30-second delay.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        win::SignalEvent(context_.stopEvent);
    });
    const auto started = std::chrono::steady_clock::now();
    command->Execute();
    const auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_THAT(doubles_.Calls(), IsEmpty());
    // The stop skips the install without logging an "ok." or "Failed." trace.
    EXPECT_THAT(log_.Lines(), ElementsAre("tools    | ---->Installing Azure Tools",
                                          "tools    |   Delay before installing Azure Tools: 30 sec",
                                          "tools    |   Skipping Azure Tools installation: the service is stopping"));
}

// Every outside program of the service is started by a runner that watches
// the context's stop event.
TEST_F(SystemCommandsTest, RunnersWatchTheContextsStopEvent)
{
    const auto policy = Policy();
    const auto install = Install();
    const auto network = toolssvc::CConfigAdaptersCommand::Create(context_, false);
    const CCommandRunner* runners[] = {
        &dynamic_cast<CSetDefaultPolicyCommand&>(*policy).Runner(),
        &dynamic_cast<CInstallAzureToolsCommand&>(*install).Runner(),
        &network->NetshRunner(),
        &network->IpconfigRunner(),
    };
    // Each runner must hold the context's own stop event, compared by address.
    for (const CCommandRunner* runner : runners)
        EXPECT_EQ(&context_.stopEvent, runner->GetStopEvent()) << Utf8(runner->GetProgram());
}

}  // namespace
