// Starts the process log as a program's entry does and prints the path it
// returned as "path=<text>" (empty when no log file opened). Options before
// the ones the log reads ("-log <path>"), followed by whether the log hides
// secrets and checks its size ("hiding-secrets=1", "size-checks=1"):
//   --product-key <subkey of HKLM>  reads the product settings from there
//   --limits <size> <count>         a product key of its own with these limits
//   --hold <path>                   holds the file open without sharing first
//   --probe                         RtlGetVersion fails with a stale last error
//   --messages <n>                  then logs "Message <i> of <n>." for i = 1..n
// Exit code 1 and an "error=" line on failure.

#include "framework/logging/files/log_startup.h"
#include "framework/logging/log.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/system/os_version.h"
#include "framework/system/settings.h"
#include "support/held_file.h"
#include "support/scratch_key.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

LONG WINAPI FailingRtlGetVersion(OSVERSIONINFOEXW*)
{
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
}

struct options_t {
    std::wstring productKey;
    bool limits = false;
    DWORD maxSize = 0;
    DWORD maxCount = 0;
    std::vector<std::wstring> held;
    bool probe = false;
    unsigned messages = 0;
};

options_t ParseOptions(const std::vector<std::wstring>& args)
{
    options_t options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto next = [&] {
            if (i + 1 >= args.size())
                throw std::runtime_error("option without value");
            return args[++i];
        };
        if (args[i] == L"--product-key") {
            options.productKey = next();
        } else if (args[i] == L"--limits") {
            options.limits = true;
            options.maxSize = std::stoul(next());
            options.maxCount = std::stoul(next());
        } else if (args[i] == L"--hold") {
            options.held.push_back(next());
        } else if (args[i] == L"--probe") {
            options.probe = true;
        } else if (args[i] == L"--messages") {
            options.messages = std::stoul(next());
        }
    }
    return options;
}

int Run(const std::vector<std::wstring>& args)
{
    const options_t options = ParseOptions(args);
    std::unique_ptr<test::scratch_key_t> limitsKey;
    CCommonLibSettings settings = CCommonLibSettings::Instance();
    if (options.limits) {
        limitsKey.reset(new test::scratch_key_t(HKEY_LOCAL_MACHINE));
        limitsKey->Put(L"AgentMaxLogSize", REG_DWORD, test::NumberBytes(options.maxSize));
        limitsKey->Put(L"AgentMaxLogCount", REG_DWORD, test::NumberBytes(options.maxCount));
        settings.productRegistryKey = limitsKey->Path();
    } else if (!options.productKey.empty()) {
        settings.productRegistryKey = options.productKey;
    }
    const CCommonLibSettings::ScopedTestOverride productKey(settings);
    std::vector<std::unique_ptr<test::held_file_t>> held;
    for (const std::wstring& path : options.held)
        held.emplace_back(new test::held_file_t(path));
    std::unique_ptr<win::os::scoped_rtl_get_version_t> failing;
    if (options.probe)
        failing.reset(new win::os::scoped_rtl_get_version_t(&FailingRtlGetVersion));

    std::vector<std::wstring> commandLine;
    util::GetCommandLineArgs(commandLine);
    const std::wstring path = logging::InitProcessLog(L"Svc.ZorvoTools.log", commandLine);
    std::printf("path=%s\n", strings::WideToUtf8(path).c_str());
    const auto log = logging::log_t::Instance();
    std::printf("hiding-secrets=%d\nsize-checks=%d\n", log->IsHidingSecrets() ? 1 : 0, log->IsSizeChecking() ? 1 : 0);
    for (unsigned i = 1; i <= options.messages; ++i)
        logging::DefaultSection().Info("Message " + std::to_string(i) + " of " + std::to_string(options.messages) +
                                       ".");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        return Run(std::vector<std::wstring>(argv, argv + argc));
    } catch (const std::exception& e) {
        std::printf("error=%s\n", e.what());
        return 1;
    }
}
