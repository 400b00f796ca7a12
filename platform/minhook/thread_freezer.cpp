/*
 * Lists the other threads of the current process from one NtQuerySystemInformation process list,
 * opens each with the rights that suspending and moving it need, suspends them, and resumes and
 * closes them when the freezer is destroyed. OtherThreadIds finds this process's record in the
 * list and collects every thread id but the caller's. OpenOtherThreads turns the ids into handles
 * before Suspend runs, so the heap work of listing is done while every thread still runs. Suspend
 * then drops the handles of threads that could not be suspended, so the destructor resumes only
 * threads that were really stopped.
 */
#include "platform/minhook/thread_freezer.h"

#include <algorithm>
#include <cstring>

#include <winternl.h>

namespace minhook {

namespace {

// Suspend and resume, plus reading and writing the context through which the constructor moves a
// thread's instruction pointer.
constexpr DWORD kThreadAccess =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;
constexpr ULONG kSystemProcessInformation = 5;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

using query_system_information_t = NTSTATUS(NTAPI*)(ULONG, void*, ULONG, ULONG*);

query_system_information_t QuerySystemInformation()
{
    // Resolved once; null when the export is missing, in which case ProcessList returns an empty
    // list and no thread is frozen.
    static const auto query = reinterpret_cast<query_system_information_t>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    return query;
}

// One system-wide process list, in which each process record is followed by
// its threads' records. Toolhelp snapshots give the same, but walking one
// takes tens of milliseconds under Wine.
std::vector<std::uint8_t> ProcessList()
{
    const query_system_information_t query = QuerySystemInformation();
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (query) {
        ULONG needed = 0;
        const NTSTATUS status =
            query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        // Growth example: a 256 KiB buffer with `needed` at 300 KiB grows to max(512 KiB, 364 KiB)
        // = 512 KiB. Past the 64 MiB cap the mismatch is no longer retried and, being a negative
        // status, ends the loop with an empty list.
        if (status == kInfoLengthMismatch && buffer.size() < 64 * 1024 * 1024) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 64 * 1024));
            continue;
        }
        if (status < 0)
            break;
        return buffer;
    }
    return {};
}

std::vector<DWORD> OtherThreadIds()
{
    std::vector<DWORD> ids;
    const std::vector<std::uint8_t> list = ProcessList();
    const DWORD process = ::GetCurrentProcessId();
    const DWORD self = ::GetCurrentThreadId();
    // Wine packs the records without aligning them (a record may start at an
    // offset of 2 or 4 modulo 8): each is copied out before it is read.
    for (std::size_t offset = 0; offset + sizeof(SYSTEM_PROCESS_INFORMATION) <= list.size();) {
        SYSTEM_PROCESS_INFORMATION record;
        std::memcpy(&record, list.data() + offset, sizeof(record));
        // Only the record of this process matters; its id is compared as a DWORD.
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(record.UniqueProcessId)) == process) {
            // The thread records follow the process record back to back, one per NumberOfThreads.
            const std::uint8_t* threads = list.data() + offset + sizeof(record);
            for (ULONG i = 0; i < record.NumberOfThreads; ++i) {
                SYSTEM_THREAD_INFORMATION thread;
                std::memcpy(&thread, threads + i * sizeof(thread), sizeof(thread));
                const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(thread.ClientId.UniqueThread));
                if (id != self)
                    ids.push_back(id);
            }
            // Once this process is found, the rest of the list is skipped.
            break;
        }
        // A zero offset marks the last record.
        if (record.NextEntryOffset == 0)
            break;
        offset += record.NextEntryOffset;
    }
    return ids;
}

}  // namespace

std::vector<HANDLE> thread_freezer_t::OpenOtherThreads()
{
    const std::vector<DWORD> ids = OtherThreadIds();
    std::vector<HANDLE> threads;
    threads.reserve(ids.size());
    for (const DWORD id : ids) {
        if (const HANDLE thread = ::OpenThread(kThreadAccess, FALSE, id))
            threads.push_back(thread);
    }
    return threads;
}

void thread_freezer_t::Suspend()
{
    std::size_t held = 0;
    for (const HANDLE thread : threads_) {
        // SuspendThread returns (DWORD)-1 on failure, e.g. when the thread has exited since it was
        // opened.
        if (::SuspendThread(thread) == static_cast<DWORD>(-1)) {
            ::CloseHandle(thread);  // gone meanwhile
            continue;
        }
        // Kept handles are packed to the front in place; `held` never passes the loop position, so
        // no unvisited handle is overwritten.
        threads_[held++] = thread;
    }
    threads_.resize(held);
}

thread_freezer_t::~thread_freezer_t()
{
    // Each kept handle was suspended exactly once, so one resume lets it run again.
    for (const HANDLE thread : threads_) {
        ::ResumeThread(thread);
        ::CloseHandle(thread);
    }
}

}  // namespace minhook
