// Linked into every suite: the suite's process and everything it starts share
// one job, which ends whatever is left of them when the suite exits.
//
// Under Wine a console program started without a window starts its own
// headless console host, and creates it suspended until it is set up. A suite
// that terminates such a child during its start-up leaves that host suspended
// for good, holding the suite's output and keeping the prefix's server and
// services alive, so the test runner would wait for the suite's end forever.

#include <windows.h>

namespace {

HANDLE JoinReapingJob()
{
    const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
        !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
        ::CloseHandle(job);
        return nullptr;
    }
    // Held until the process ends: closing the last handle is what ends the rest.
    return job;
}

const HANDLE reapingJob = JoinReapingJob();

}  // namespace
