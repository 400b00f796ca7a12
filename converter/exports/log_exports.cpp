/*
 * Exports that route the library's log and read or set its level. Connecting a host logger or
 * opening a shared log file each replaces the global log's receiver. Either one also switches the
 * log to the compact line style.
 */
#include "converter/capi/guarded_call.h"
#include "converter/capi/utf_conversion.h"
#include "converter/common/library_log.h"
#include "converter/exports/exports.h"
#include "converter/log/host_log.h"
#include "converter/log/shared_log_file.h"
#include "framework/logging/log.h"

#include <boost/make_shared.hpp>

namespace {

// The compact line the library writes once the host has chosen a receiver.
constexpr int kLibraryLineStyle = 1;

void UseReceiver(const boost::shared_ptr<logging::receiver::log_file_t>& receiver)
{
    const auto log = logging::log_t::Instance();
    log->SetReceiver(receiver);
    log->SetLineStyle(kLibraryLineStyle);
}

}  // namespace

int CLog_Connect(ILibraryLogger* pLogger)
{
    return capi::GuardedCall("CLog_Connect", [&] {
        capi::CheckPointer(pLogger, "pLogger");
        // The global log keeps this receiver, so the host logger can be called after this returns;
        // the entry point abandons it before unload.
        UseReceiver(boost::make_shared<Log::CLog>(pLogger));
    });
}

int CLog_GetLevel(std::int32_t* pLevel)
{
    return capi::GuardedCall("CLog_GetLevel", [&] {
        capi::CheckPointer(pLevel, "pLevel");
        *pLevel = CLibraryLog::Instance().GetLevel();
    });
}

int CLog_Initialize(const wchar_t* path, const wchar_t* mutexName)
{
    return capi::GuardedCall("CLog_Initialize", [&] {
        // Checked first: a text that is not valid UTF-16 fails the call.
        std::string pathText = capi::Utf16ToUtf8(path);
        // Called only for its check: the converted mutex name is discarded and the file gets the
        // wide text.
        capi::Utf16ToUtf8(mutexName);
        // A null path or mutex name becomes an empty wide string; the path is passed both as wide
        // text and in UTF-8.
        UseReceiver(boost::make_shared<win::tlmngr_sync_log_file_t>("\r\n", path ? path : L"", std::move(pathText),
                                                                    mutexName ? mutexName : L""));
    });
}

int CLog_SetLevel(std::int32_t level)
{
    return capi::GuardedCall("CLog_SetLevel", [&] { CLibraryLog::Instance().SetLevel(level); });
}
