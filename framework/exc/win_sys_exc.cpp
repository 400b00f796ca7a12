#include "framework/exc/win_sys_exc.h"

#include "framework/exc/buffer.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/win/unique_resource.h"

#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>

#include <windows.h>

namespace exc {
namespace {

constexpr DWORD kEnglishUnitedStates = 1033;
constexpr std::uint32_t kFirstInternetCode = 12000;
constexpr std::uint32_t kLastInternetCode = 12175;

// A failed message lookup sets the thread's last error; error texts are built
// in catch blocks and log calls that may still read it.
class last_error_keeper_t {
public:
    last_error_keeper_t() : saved_(::GetLastError()) {}
    ~last_error_keeper_t() { ::SetLastError(saved_); }
    last_error_keeper_t(const last_error_keeper_t&) = delete;
    last_error_keeper_t& operator=(const last_error_keeper_t&) = delete;

private:
    DWORD saved_;
};

// Inserts stay unfilled: a text with "%1" would otherwise read arguments
// nobody passed.
bool TryFormatMessage(DWORD flags, HMODULE module, std::uint32_t code, DWORD language, std::wstring& text)
{
    win::local_memory_t<wchar_t> buffer;
    const DWORD length = ::FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          module, code, language, reinterpret_cast<LPWSTR>(buffer.Put()), 0, nullptr);
    if (length == 0 || !buffer)
        return false;
    text.assign(buffer.Get(), length);
    return true;
}

bool TryFormatMessage(DWORD flags, HMODULE module, std::uint32_t code, DWORD language, std::string& text)
{
    std::wstring wide;
    if (!TryFormatMessage(flags, module, code, language, wide))
        return false;
    text = strings::WideToUtf8(wide);
    return true;
}

bool TryGetSystemTableText(std::uint32_t code, std::string& text)
{
    return TryFormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, kEnglishUnitedStates, text);
}

// Only a wininet.dll that the process has already loaded is asked: loading it
// just for an error text is not worth its start-up. A null module would make
// the system search the program's own image, whose message table (if any)
// knows nothing of Internet codes.
bool TryGetInternetText(std::uint32_t code, std::string& text)
{
    if (code < kFirstInternetCode || code > kLastInternetCode)
        return false;
    const HMODULE wininet = ::GetModuleHandleW(L"wininet.dll");
    if (!wininet)
        return false;
    return TryFormatMessage(FORMAT_MESSAGE_FROM_HMODULE, wininet, code, 0, text);
}

const char* BuiltInErrorText(std::uint32_t code)
{
    switch (code) {
    case 34: return "The wrong diskette is in the drive.";
    case 106: return "Insert the diskette for drive.";
    case 129: return "The application cannot be run in Win32 mode.";
    case 182:
    case 188:
    case 189:
    case 190:
    case 192:
    case 194:
    case 195:
    case 198:
    case 201:
    case 202: return "The operating system cannot run the application.";
    case 191: return "Cannot run the application in Win32 mode.";
    case 193: return "The application is not a valid Win32 application.";
    case 216:
        return "This version of the application is not compatible with the version of Windows you're running. "
               "Check your computer's system information and then contact the software publisher.";
    case 217: return "The image file is signed, unable to modify.";
    case 218: return "The image file is strong signed, unable to modify.";
    case 317: return "The system cannot find message text for message in the message file.";
    case 573: return "{Missing System File} The required system file is bad or missing.";
    case 574: return "{Application Error} The exception occurred in the application.";
    case 576: return "{Unable to Create Paging File} The creation of the paging file failed.";
    case 591: return "{Fatal System Error} The system process terminated unexpectedly. The system has been shut down.";
    case 594: return "{Cancel Timeout} The driver failed to complete a cancelled I/O request in the allotted time.";
    case 596:
        return "{Delayed Write Failed} Windows was unable to save all the data for the file. The data has been "
               "lost. This error may be caused by a failure of your computer hardware or network connection. "
               "Please try to save this file elsewhere.";
    case 609:
        return "{Invalid DLL Entrypoint} The dynamic link library is not written correctly. The stack pointer has "
               "been left in an inconsistent state. The entrypoint should be declared as WINAPI or STDCALL. Select "
               "YES to fail the DLL load. Select NO to continue execution. Selecting NO may cause the application "
               "to operate incorrectly.";
    case 610:
        return "{Invalid Service Callback Entrypoint} The service is not written correctly. The stack pointer has "
               "been left in an inconsistent state. The callback entrypoint should be declared as WINAPI or "
               "STDCALL. Selecting OK will cause the service to continue operation. However, the service process "
               "may operate incorrectly.";
    case 623:
        return "{Illegal System DLL Relocation} The system DLL was relocated in memory. The application will not "
               "run properly. The relocation occurred because the DLL occupied an address range reserved for "
               "Windows system DLLs. The vendor supplying the DLL should be contacted for a new DLL.";
    case 633:
        return "{System Standby Failed} The driver does not support standby mode. Updating this driver may allow "
               "the system to go to standby mode.";
    case 634: return "The system file has become corrupt and has been replaced.";
    case 637:
        return "{Fatal System Error} The system image is not properly signed. The file has been replaced with the "
               "signed file. The system has been shut down.";
    case 648:
        return "The device encountered an error while applying power or reading the device configuration. This "
               "may be caused by a failure of your hardware or by a poor connection.";
    case 652: return "There was an error processing the driver database.";
    case 655:
        return "{Volume Shadow Copy Service} Please wait while the Volume Shadow Copy Service prepares the volume "
               "for hibernation.";
    case 656: return "The system has failed to hibernate. Hibernation will be disabled until the system is restarted.";
    case 674: return "Driver returned invalid ID for a child device.";
    case 685:
        return "{Registry Hive Recovered} Registry hive (file) was corrupted and it has been recovered. Some data "
               "might have been lost.";
    case 686:
        return "The application is attempting to run executable code from the module. This may be insecure. An "
               "alternative is available. Should the application use the secure module?";
    case 687:
        return "The application is loading executable code from the module. This is secure, but may be "
               "incompatible with previous releases of the operating system. An alternative is available. Should "
               "the application use the secure module?";
    case 703:
        return "{Invalid Current Directory} The process cannot switch to the startup current directory. Select OK "
               "to set current directory, or select CANCEL to exit.";
    case 706:
    case 720:
        return "{Machine Type Mismatch} The image file is valid, but is for a machine type other than the current "
               "machine.";
    case 712: return "Checking file system.";
    case 713: return "{Fatal Application Exit}.";
    case 716: return "{Service Notification}";
    case 718: return "Application popup.";
    case 724: return "The inserted CardBus device cannot be started because of a configuration error.";
    case 728: return "Windows has detected that the system firmware (BIOS) was updated.";
    case 746:
        return "{Connect Failure on Primary Transport} An attempt was made to connect to the remote server on the "
               "primary transport, but the connection failed. The computer WAS able to connect on a secondary "
               "transport.";
    case 782: return "{System Power State Transition}.";
    case 783: return "{System Power State Complex Transition}.";
    case 785: return "Access is monitored by policy rule.";
    case 786: return "Access has been restricted by your Administrator by policy rule.";
    case 788:
        return "{Delayed Write Failed} Windows was unable to save all the data for the file; the data has been "
               "lost. This error may be caused by network connectivity issues. Please try to save this file "
               "elsewhere.";
    case 789:
        return "{Delayed Write Failed} Windows was unable to save all the data for the file; the data has been "
               "lost. This error was returned by the server on which the file exists. Please try to save this file "
               "elsewhere.";
    case 790:
        return "{Delayed Write Failed} Windows was unable to save all the data for the file; the data has been "
               "lost. This error may be caused if the device has been removed or the media is write-protected.";
    case 1286:
        return "The application is a 16-bit application. You do not have permissions to execute 16-bit "
               "applications. Check your permissions with your system administrator.";
    case 7062:
        return "The user is currently logged on to this computer. Only the current user or an administrator can "
               "log on to this computer.";
    case 7063:
        return "The user is already logged on to the console of this computer. You do not have permission to log "
               "in at this time. To resolve this issue, contact the user and have them log off.";
    case 7065:
        return "The RDP protocol component detected an error in the protocol stream and has disconnected the "
               "client.";
    case 8504:
        return "Security Accounts Manager initialization failed. Please shutdown this system and reboot into "
               "Directory Services Restore Mode, check the event log for more detailed information.";
    case 8541:
        return "Security Accounts Manager initialization failed. Click OK to shut down the system and reboot into "
               "Safe Mode. Check the event log for detailed information.";
    case 8561:
        return "Directory Services could not start. Please click OK to shutdown the system. You can use the "
               "recovery console to diagnose the system further.";
    case 8562:
        return "Security Accounts Manager initialization failed. Please click OK to shutdown the system. You can "
               "use the recovery console to diagnose the system further.";
    case 14052: return "Manifest Parse Error.";
    case 15003: return "The template for an event definition cannot be found in the resource.";
    case 15019: return "A syntax error occurred.";
    case 15023:
        return "Channel property contains invalid value. The value has invalid type, is outside of valid range, "
               "can't be updated or is not supported by this type of channel.";
    case 15024:
        return "Publisher property contains invalid value. The value has invalid type, is outside of valid range, "
               "can't be updated or is not supported by this type of publisher.";
    case 15029: return "The substitution string for insert index could not be found.";
    case 15030: return "The description string for parameter reference could not be found.";
    case 15032: return "The event definition could not be found.";
    case 15036: return "The channel of the query can't be opened.";
    default: return nullptr;
    }
}

}  // namespace

bool GetBuiltInErrorText(std::uint32_t code, std::string& text)
{
    const char* builtIn = BuiltInErrorText(code);
    if (!builtIn)
        return false;
    text = builtIn;
    return true;
}

std::string GetSystemErrorText(std::uint32_t code)
{
    const last_error_keeper_t keepLastError;
    std::string text;
    if (GetBuiltInErrorText(code, text) || TryGetSystemTableText(code, text) || TryGetInternetText(code, text))
        return text;
    // Boost's category asks the system in its default language and has a text
    // of its own for unknown codes, so this never comes back empty.
    return strings::AnsiToUtf8NoThrow(boost::system::system_category().message(static_cast<int>(code)));
}

std::wstring SystemMessageText(std::uint32_t code, HMODULE module, message_lines_t lines)
{
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM;
    if (module)
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    if (lines == message_lines_t::kMaxWidth)
        flags |= FORMAT_MESSAGE_MAX_WIDTH_MASK;
    std::wstring text;
    if (!TryFormatMessage(flags, module, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text))
        text.clear();
    return text;
}

std::string GetWin32ErrorText(std::uint32_t code)
{
    return detail::WithoutFinalLineBreak(GetSystemErrorText(code));
}

namespace detail {

std::string WithoutFinalLineBreak(std::string text)
{
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

}  // namespace detail

win_sys_exc_t::win_sys_exc_t() = default;

win_sys_exc_t::win_sys_exc_t(std::uint32_t code) : code_(code)
{
    AddMessage(GetWin32ErrorText(code));
    AddErrorCode(code);
}

win_sys_exc_t::win_sys_exc_t(const std::string& message, std::uint32_t code) : code_(code)
{
    AddErrorParts(*this, message, code);
}

win_sys_exc_t::win_sys_exc_t(const char* format, const std::string& arg1, std::uint32_t code)
    : win_sys_exc_t(strings::FormatPreservingLastError(format, arg1), code)
{
}

win_sys_exc_t::win_sys_exc_t(const char* format, const std::string& arg1, const std::string& arg2, std::uint32_t code)
    : win_sys_exc_t(strings::FormatPreservingLastError(format, arg1, arg2), code)
{
}

win_sys_exc_t::win_sys_exc_t(const char* format, const std::string& arg1, const std::string& arg2,
                             const std::string& arg3, std::uint32_t code)
    : win_sys_exc_t(strings::FormatPreservingLastError(format, arg1, arg2, arg3), code)
{
}

void win_sys_exc_t::AddErrorParts(exc_base_t& target, const std::string& message, std::uint32_t code)
{
    target.AddMessage(GetWin32ErrorText(code));
    target.AddMessage(message);
    target.AddErrorCode(code);
}

boost::shared_ptr<exc_base_t> win_sys_exc_t::Clone() const
{
    return boost::make_shared<win_sys_exc_t>(*this);
}

void win_sys_exc_t::Rethrow() const
{
    throw win_sys_exc_t(*this);
}

void win_sys_exc_t::Deserialize(CBufReader& reader)
{
    serialized_parts_t read = ReadSerializedParts(reader);
    const auto code = static_cast<std::uint32_t>(reader.ReadInt32());
    *this = win_sys_exc_t();
    ApplySerializedParts(std::move(read));
    code_ = code;
}

void win_sys_exc_t::Serialize(CBufWriter& writer) const
{
    exc_base_t::Serialize(writer);
    writer.WriteInt32(static_cast<std::int32_t>(code_));
}

}  // namespace exc
