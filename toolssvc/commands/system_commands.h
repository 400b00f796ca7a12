#pragma once
// The two one-program commands of the list: the disk SAN policy, set through
// `reg`, and the guest agent package, installed through `msiexec`. Each does
// nothing but warn when its part of the restore specification is absent.

#include "toolssvc/command.h"
#include "toolssvc/command_runner.h"

#include <string>

namespace toolssvc {

class CSetDefaultPolicyCommand : public IZorvoToolsCommand {
public:
    // The context outlives the command.
    CSetDefaultPolicyCommand(CCommandContext& context, CCommandRunner reg);

    // A non-zero exit code of `reg` is a warning and a failed trace, not a
    // throw; runner failures are thrown.
    void Execute() override;

    const CCommandRunner& Runner() const { return reg_; }

private:
    CCommandContext& context_;
    CCommandRunner reg_;
};

class CInstallAzureToolsCommand : public IZorvoToolsCommand {
public:
    // `packageName` lies in the executable's folder; the installer's own log
    // goes to the context's log folder under that name and ".log".
    CInstallAzureToolsCommand(std::wstring packageName, CCommandContext& context, CCommandRunner msiexec);

    // A non-zero exit code (3010 included) is logged with the installer's
    // output and not thrown; runner failures are thrown. The pause before
    // the install ends on the service's stop event, and the install is then
    // skipped.
    void Execute() override;

    const CCommandRunner& Runner() const { return msiexec_; }
    // The package's folder; the executable's unless a test sets another.
    void SetPackageFolder(std::wstring folder) { packageFolder_ = std::move(folder); }

private:
    std::wstring packageName_;
    CCommandContext& context_;
    CCommandRunner msiexec_;
    std::wstring packageFolder_;
};

}  // namespace toolssvc
