/*
 * Removes the program file after the uninstall by writing a retrying delete batch beside the
 * executable and starting it detached, so that it outlives this process. Before the path goes into
 * the batch it is made fit for cmd: each "%" is doubled, then the text is converted to the OEM
 * code page and wrapped in quotes.
 */
#include "toolssvc/self_delete.h"

#include "toolssvc/module_directory.h"
#include "toolssvc/service_values.h"
#include "toolssvc/simple_process.h"

#include "framework/exc/exc_base.h"
#include "framework/logging/trace.h"
#include "framework/strings/conversion.h"
#include "framework/system/module_info.h"
#include "framework/win/handle.h"

#include <windows.h>

#include <vector>

namespace toolssvc {
namespace {

std::wstring DoublePercents(const std::wstring& text)
{
    std::wstring doubled;
    // Leaves room for a few doubled signs; a path with more still works, the string just grows.
    doubled.reserve(text.size() + 8);
    for (const wchar_t c : text) {
        doubled += c;
        if (c == L'%')
            doubled += L'%';
    }
    return doubled;
}

std::string ToOemText(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    // The first call only measures: with no output buffer it returns the number of bytes needed.
    const int size =
        ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed measure (0) leaves the text empty and skips the second conversion.
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0)
        ::WideCharToMultiByte(CP_OEMCP, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                              nullptr);
    return bytes;
}

void WriteBatchFile(const std::wstring& path, const std::string& text)
{
    win::win_handle_t file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    // The file is opened without sharing, and CREATE_ALWAYS replaces an older batch of the same
    // name; a short write also counts as a failure.
    if (file.IsEmpty() || !::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
        throw exc::runtime_exc_t("Cannot create file: " + strings::WideToUtf8NoThrow(path));
}

}  // namespace

const wchar_t kSelfDeleteBatchName[] = L"selfdestroy.bat";

std::string BuildSelfDeleteBatch(const std::wstring& programPath)
{
    const std::string quoted = "\"" + ToOemText(DoublePercents(programPath)) + "\"";
    return "set tries=0\r\n"
           ":TryDeleteExe\r\n"
           "del " +
           quoted +
           "\r\n"
           "if not exist " +
           quoted +
           " goto Done\r\n"
           "set /a tries+=1\r\n"
           "if %tries% geq 60 goto Done\r\n"
           "\"%SystemRoot%\\System32\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
           "goto TryDeleteExe\r\n"
           ":Done\r\n"
           "del %0";
}

void DeleteProgramLater(const std::wstring& programPath)
{
    logging::trace_t trace(ToolsLog(), "Selfdeleting service");
    const std::wstring folder = DirectoryOf(programPath);
    WriteBatchFile(folder + kSelfDeleteBatchName, BuildSelfDeleteBatch(programPath));
    // Started by its bare name, with the program folder given as the place to run in, so cmd finds
    // the batch there.
    CSimpleProcess batch(kSelfDeleteBatchName, std::wstring(), false, folder);
    batch.Detach();
    trace.Done();
}

void SelfDelete()
{
    DeleteProgramLater(win::GetExecutablePath());
}

}  // namespace toolssvc
