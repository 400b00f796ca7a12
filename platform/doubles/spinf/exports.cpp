// A stand-in for the system library spinf.dll, which Wine does not have: the
// two functions that map a SetupAPI line context to its line and give the
// line's key as the file spells it.
//
// Each open INF handle holds the texts of the files it was asked about, read
// on the first question, as SetupAPI holds what it read at the open; handles
// on the same version of a file share its text. Lines handed out live as long
// as their handle: a hook on SetupCloseInfFile lets the texts of a handle go
// with it, and a text goes with the last handle that holds it.

#include "platform/minhook/detour_guard.h"
#include "platform/minhook/minhook.h"
#include "platform/doubles/spinf/inf_text.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using spinf_double::InfLine;
using spinf_double::InfText;

namespace {

struct file_text_t {
    std::wstring path;
    std::string bytes;
    InfText text;
};

using texts_t = std::vector<std::shared_ptr<const file_text_t>>;

std::mutex g_lock;
std::map<HINF, texts_t> g_handles;

using close_inf_t = void(WINAPI*)(HINF);
close_inf_t g_originalClose = nullptr;
bool g_closeHooked = false;

void WINAPI DetourSetupCloseInfFile(HINF inf)
{
    minhook::detour_guard_t guard(g_originalClose);
    // Forgotten before the close: once closed, the handle's value may come
    // back for another file.
    texts_t released;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        const auto found = g_handles.find(inf);
        if (found != g_handles.end()) {
            released.swap(found->second);
            g_handles.erase(found);
        }
    }
    g_originalClose(inf);
}

// Without the hook the texts stay until the library is unloaded.
void HookClose()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* target =
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"setupapi.dll"), "SetupCloseInfFile"));
        if (!target || MH_Initialize() != MH_OK)
            return;
        if (MH_CreateHook(target, reinterpret_cast<void*>(&DetourSetupCloseInfFile),
                          reinterpret_cast<void**>(&g_originalClose)) == MH_OK &&
            MH_EnableHook(target) == MH_OK) {
            g_closeHooked = true;
            return;
        }
        MH_Uninitialize();
    });
}

std::wstring InfPath(HINF inf)
{
    DWORD size = 0;
    if (!::SetupGetInfInformationW(inf, INFINFO_INF_SPEC_IS_HINF, nullptr, 0, &size) || !size)
        return std::wstring();
    std::vector<unsigned char> buffer(size);
    auto* info = reinterpret_cast<PSP_INF_INFORMATION>(buffer.data());
    if (!::SetupGetInfInformationW(inf, INFINFO_INF_SPEC_IS_HINF, info, size, nullptr))
        return std::wstring();
    wchar_t path[MAX_PATH * 4];
    if (!::SetupQueryInfFileInformationW(info, 0, path, MAX_PATH * 4, nullptr))
        return std::wstring();
    return path;
}

std::wstring SectionName(HINF inf, UINT index)
{
    wchar_t name[512];
    UINT size = 0;
    return ::SetupEnumInfSectionsW(inf, index, name, 512, &size) ? std::wstring(name) : std::wstring();
}

bool ReadFileBytes(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::shared_ptr<const file_text_t> HeldText(const texts_t& texts, const std::wstring& path,
                                            const std::string* bytes = nullptr)
{
    for (const auto& text : texts) {
        if (text->path == path && (!bytes || text->bytes == *bytes))
            return text;
    }
    return nullptr;
}

// The text of `path` that `inf` holds, read now when it holds none; null when
// the file cannot be read. Without the hook a handle's value may come back for
// another file, so the file is read again on every question.
std::shared_ptr<const file_text_t> TextOf(HINF inf, const std::wstring& path)
{
    texts_t& texts = g_handles[inf];
    if (g_closeHooked) {
        if (auto held = HeldText(texts, path))
            return held;
    }
    std::string bytes;
    if (!ReadFileBytes(path, bytes))
        return nullptr;
    std::shared_ptr<const file_text_t> text;
    for (auto handle = g_handles.begin(); !text && handle != g_handles.end(); ++handle)
        text = HeldText(handle->second, path, &bytes);
    if (!text) {
        auto read = std::make_shared<file_text_t>();
        read->path = path;
        read->bytes = std::move(bytes);
        read->text.Parse(InfText::Decode(read->bytes));
        text = std::move(read);
    }
    if (std::find(texts.begin(), texts.end(), text) == texts.end())
        texts.push_back(text);
    return text;
}

}  // namespace

extern "C" {

void* WINAPI SpInfLineFromContext(const INFCONTEXT* context)
{
    if (!context || !context->Inf || !context->CurrentInf) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HookClose();
    const std::wstring path = InfPath(context->CurrentInf);
    const std::wstring section = SectionName(context->CurrentInf, context->Section);
    if (path.empty() || section.empty()) {
        ::SetLastError(ERROR_LINE_NOT_FOUND);
        return nullptr;
    }
    const std::lock_guard<std::mutex> hold(g_lock);
    const auto text = TextOf(context->Inf, path);
    const InfLine* line = text ? text->text.Line(section, context->Line) : nullptr;
    if (!line)
        ::SetLastError(ERROR_LINE_NOT_FOUND);
    return const_cast<InfLine*>(line);
}

// Only the key of a line (field 0) with the values 1 and 0 is served.
const wchar_t* WINAPI SpInfGetField(void* inf, void* line, UINT field, UINT first, UINT second)
{
    const auto* record = static_cast<const InfLine*>(line);
    if (!inf || !record || field != 0 || first != 1 || second != 0 || !record->hasKey)
        return nullptr;
    return record->key.c_str();
}

// For tests: how many file texts the open handles hold.
std::size_t WINAPI SpInfDouble_HeldTexts()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    std::vector<const file_text_t*> distinct;
    for (const auto& handle : g_handles) {
        for (const auto& text : handle.second) {
            if (std::find(distinct.begin(), distinct.end(), text.get()) == distinct.end())
                distinct.push_back(text.get());
        }
    }
    return distinct.size();
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // An unload while the process goes on must not leave the hook behind; at
    // the process's end nothing runs any more.
    if (reason == DLL_PROCESS_DETACH && !reserved && g_closeHooked)
        MH_Uninitialize();
    return TRUE;
}
