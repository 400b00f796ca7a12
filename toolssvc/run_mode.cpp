/*
 * Turns the command line into a run mode by looking up each argument, lower-cased and stripped of
 * slashes and dashes, in a fixed word table. It also derives the log folder from the log file's
 * path.
 */
#include "toolssvc/run_mode.h"

#include "framework/exc/rethrow.h"
#include "framework/strings/case_table.h"
#include "framework/strings/text_tools.h"

#include <exception>
#include <map>

namespace toolssvc {
namespace {

const std::map<std::wstring, std::int32_t>& ModeWords()
{
    // Built on first use; every later call shares the same table.
    static const std::map<std::wstring, std::int32_t> words = {
        {L"debug", kRunDebug},     {L"start", kRunStart},         {L"stop", kRunStop},
        {L"install", kRunInstall}, {L"uninstall", kRunUninstall},
    };
    return words;
}

std::wstring Normalized(const std::wstring& argument)
{
    const std::wstring lower = strings::ToLower(argument);
    // Removes every "/" and "-" anywhere in the word, so "/Install", "--install" and "in-stall"
    // all give "install".
    return strings::ReplaceAll(strings::ReplaceAll(lower, L"/", L""), L"-", L"");
}

}  // namespace

std::int32_t ParseRunMode(const std::vector<std::wstring>& args)
{
    try {
        const auto& words = ModeWords();
        // Starts at 1 to skip the program path; the first argument that matches wins, and later
        // ones are not looked at.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const auto found = words.find(Normalized(args[i]));
            if (found != words.end())
                return found->second;
        }
        return kRunAsService;
    } catch (const std::exception& e) {
        // Adds the parse context to any failure and throws again, so this function never returns
        // from here.
        exc::RethrowWithTrace("Failed to parse command line.", e);
    }
}

std::wstring LogFolderOf(const std::wstring& logPath)
{
    const std::size_t separator = logPath.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return logPath + L"\\";
    return logPath.substr(0, separator) + L"\\";
}

}  // namespace toolssvc
