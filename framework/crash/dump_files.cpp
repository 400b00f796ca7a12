/*
 * Chooses the path of the next in-process crash dump. GetNextDumpPath creates the folder and lists
 * the existing dumps of the same name and extension, oldest first. It deletes from the front until
 * fewer than kMaxStoredDumps remain, then picks the lowest number not yet used. Failures are
 * rethrown with the folder added to the message.
 */
#include "framework/crash/dump_files.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"
#include "framework/win/folders.h"
#include "framework/win/paths.h"
#include "framework/win/unique_resource.h"

#include <algorithm>
#include <cwchar>
#include <set>

namespace crash {
namespace win32 {
namespace {

struct no_case_less_t {
    // Orders without regard to case, so an existing a_crash_1.DMP blocks the candidate
    // A_crash_1.dmp.
    bool operator()(const std::wstring& a, const std::wstring& b) const { return ::_wcsicmp(a.c_str(), b.c_str()) < 0; }
};

std::uint64_t ToNumber(const FILETIME& time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::vector<dump_entry_t> FindDumps(const std::wstring& pattern)
{
    std::vector<dump_entry_t> dumps;
    WIN32_FIND_DATAW data;
    // Any search failure, including no matching file, gives an empty list.
    HANDLE found = ::FindFirstFileW(pattern.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE)
        return dumps;
    // The owner closes the search handle on every exit, including a push_back that throws.
    const win::find_handle_t search(found);
    do {
        // Age is judged by last-write time, not creation time.
        dumps.push_back({ToNumber(data.ftLastWriteTime), data.cFileName});
    } while (::FindNextFileW(search.Get(), &data));
    return dumps;
}

}  // namespace

std::wstring MakeDumpName(const std::wstring& name, unsigned index, const std::wstring& ext)
{
    return name + L"_crash_" + std::to_wstring(index) + L"." + ext;
}

std::vector<dump_entry_t> ListDumps(const std::wstring& name, const std::wstring& folder, const std::wstring& ext)
{
    try {
        const std::wstring pattern = fs::AppendExtension(fs::CombinePath(folder, name + L"_crash_*"), ext);
        std::vector<dump_entry_t> dumps = FindDumps(pattern);
        // Of equal times the name decides, so the order does not depend on the
        // file system's listing order.
        std::sort(dumps.begin(), dumps.end(), [](const dump_entry_t& a, const dump_entry_t& b) {
            return a.writeTime != b.writeTime ? a.writeTime < b.writeTime : a.fileName < b.fileName;
        });
        return dumps;
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Unable to enumerate dumps stored in a folder. Folder: [%1]. Dump extension: [%2].",
                                strings::WideToUtf8NoThrow(folder), strings::WideToUtf8NoThrow(ext), e);
    }
}

void RemoveOldDumps(const std::wstring& folder, std::vector<dump_entry_t>& dumps)
{
    // The index moves only on a failed delete, since erase shifts the next entry into slot i.
    // Example: with 21 listed and a limit of 20, the first two are deleted, leaving 19 and room
    // for the new dump.
    for (std::size_t i = 0; i < dumps.size() && dumps.size() >= kMaxStoredDumps;) {
        const std::wstring path = fs::CombinePath(folder, dumps[i].fileName);
        const std::string text = strings::WideToUtf8NoThrow(path);
        if (::DeleteFileW(path.c_str())) {
            dumps.erase(dumps.begin() + static_cast<std::ptrdiff_t>(i));
            logging::DefaultSection().Info(strings::Format("Dump [%1] deleted.", text));
        } else {
            const exc::win_sys_exc_t failure(::GetLastError());
            logging::LogErrorWithException("Old dump cannot be removed. Dump path: [%1].", text, failure);
            // A file that stays listed still counts toward the limit, so the loop goes on to the
            // next one in age order.
            ++i;
        }
    }
    // Reached only when the files left are too many and none of them could be deleted, for example
    // 20 locked dumps.
    if (dumps.size() >= kMaxStoredDumps)
        throw exc::runtime_exc_t(
            "Cannot cleanup out of date dumps. There are [%1] dumps stored. Maximum allowed dumps number: [%2].",
            std::to_string(dumps.size()), std::to_string(kMaxStoredDumps));
}

std::wstring ChooseDumpName(const std::wstring& name, const std::wstring& ext, const std::vector<dump_entry_t>& dumps)
{
    std::set<std::wstring, no_case_less_t> taken;
    for (const dump_entry_t& dump : dumps)
        taken.insert(dump.fileName);
    // The lowest free number wins, so after deletions a gap such as number 3 is reused before any
    // higher number.
    for (unsigned i = 0; i < kDumpIdentifiers; ++i) {
        std::wstring candidate = MakeDumpName(name, i, ext);
        if (taken.count(candidate) == 0)
            return candidate;
    }
    throw exc::exc_base_t("All dump identifiers are reserved.");
}

std::wstring GetNextDumpPath(const std::wstring& name, const std::wstring& folder, const std::wstring& ext)
{
    try {
        // Created first so that ListDumps searches a folder that exists.
        fs::CreateFolderRecursive(folder);
        std::vector<dump_entry_t> dumps = ListDumps(name, folder, ext);
        RemoveOldDumps(folder, dumps);
        return fs::CombinePath(folder, ChooseDumpName(name, ext, dumps));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Cannot define the name of the next crash dump. Dumps folder: [%1].",
                                strings::WideToUtf8NoThrow(folder), e);
    }
}

}  // namespace win32
}  // namespace crash
