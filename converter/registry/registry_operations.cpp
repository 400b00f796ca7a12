/*
 * Wraps the registry calls the converter makes. Each call first writes a detail trace line, then
 * calls either the key wrapper or the registry API, and turns any status other than ERROR_SUCCESS
 * into a win_sys_exc_t. Most operations call Handle before touching the key, so an empty key_t or
 * a key holding no HKEY throws runtime_exc_t before any registry call. Reads whose size is unknown
 * query twice: first without a buffer to learn the type and byte count, then into a buffer of that
 * size. Raw and time writes share SetValue.
 */
#include "converter/registry/registry_operations.h"

#include "converter/common/com_exc.h"
#include "converter/common/library_log.h"
#include "converter/common/text_helpers.h"
#include "converter/common/time_text.h"
#include "converter/netsetup/local_memory.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "platform/ktm/ktm.h"
#include "platform/ktm/registry_gate.h"

#include <objbase.h>
#include <sddl.h>

#include <cwchar>

namespace Windows {
namespace Registry {
namespace {

// Detail lines leave the thread's last error as it was.
void Trace(const std::string& text)
{
    const strings::detail::LastErrorKeeper keep;
    CLibraryLog::Instance().Detail(text);
}

bool IsTracing()
{
    // Detail lines appear at level 1 or above; callers test this first to skip building costly
    // text, such as hex dumps, when nothing would be logged.
    return CLibraryLog::Instance().Level() >= 1;
}

std::string AccessText(REGSAM access)
{
    return strings::ToHexString(static_cast<unsigned long>(access));
}

std::string TypeText(DWORD type)
{
    return strings::ToHexString(static_cast<unsigned long>(type));
}

HKEY Handle(const key_t& key)
{
    // Refuses both an empty shared pointer and a wrapper holding a null HKEY. Callers that ignore
    // the result use it only for this check, so key-> is safe to use after it.
    if (!key || !key->Get())
        throw exc::runtime_exc_t("Registry key object is not initialized.");
    return key->Get();
}

[[noreturn]] void ThrowStatus(LSTATUS status)
{
    throw exc::win_sys_exc_t(static_cast<std::uint32_t>(status));
}

key_t Own(HKEY opened)
{
    try {
        // If allocating the wrapper throws, the just-opened HKEY is closed before rethrowing so it
        // does not stay open; on success the wrapper owns it.
        return key_t(new win::win_reg_key_t(opened));
    } catch (...) {
        platform::reg::CloseKey(opened);
        throw;
    }
}

bool SameText(const std::wstring& a, const std::wstring& b)
{
    // Sizes are compared first as a quick reject, then lowercase copies: "Abc" matches "aBC", but
    // "ab" never matches "abc".
    return a.size() == b.size() && strings::ToLower(a) == strings::ToLower(b);
}

std::string JoinWithCommas(const std::vector<std::wstring>& strings)
{
    std::wstring joined;
    // Puts a comma only between items: {"a","b"} gives "a,b", and an empty list gives an empty
    // string.
    for (std::size_t index = 0; index < strings.size(); ++index) {
        if (index > 0)
            joined += L',';
        joined += strings[index];
    }
    return strings::WideToUtf8NoThrow(joined);
}

}  // namespace

key_t CreateSubKey(const key_t& key, const std::wstring& subKey)
{
    // The trace is written before Handle runs, so even a call on an empty key leaves a log line
    // naming the subkey; the other operations follow the same order.
    Trace(strings::Format("[Registry] !%1() [%2],%3", "CreateSubKey", subKey, AccessText(KEY_ALL_ACCESS)));
    return win::win_reg_key_t::CreateChildKey(Handle(key), subKey, KEY_ALL_ACCESS);
}

key_t TryOpenSubKey(const key_t& key, const std::wstring& subKey)
{
    Trace(strings::Format("[Registry] !%1() [%2],%3", "TryOpenSubKey", subKey, AccessText(KEY_READ)));
    return win::win_reg_key_t::TryOpenSubKey(Handle(key), subKey, KEY_READ);
}

key_t OpenSubKey(const key_t& key, const std::wstring& subKey, REGSAM access)
{
    Trace(strings::Format("[Registry] !%1() [%2],%3", "OpenSubKey", subKey, AccessText(access)));
    return win::win_reg_key_t::OpenKey(Handle(key), subKey, 0, access);
}

key_t OpenSubKeyTransacted(const CRegistryTransaction& transaction, const key_t& key, const std::wstring& subKey)
{
    Trace(strings::Format("[Registry] !%1() [%2],\"%3\",%4", "OpenSubKeyTransacted", subKey, transaction.GetName(),
                          AccessText(KEY_ALL_ACCESS)));
    HKEY opened = nullptr;
    // The transaction handle binds the opened key. On any failure status this throws before opened
    // is wrapped.
    const LSTATUS status = platform::ktm::RegOpenKeyTransacted(Handle(key), subKey.c_str(), 0, KEY_ALL_ACCESS, &opened,
                                                               transaction.GetHandle());
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
    return Own(opened);
}

void SetSecurity(const key_t& key, const std::wstring& sddl)
{
    if (IsTracing())
        Trace(strings::Format("[Registry] !%1(),{%2}", "SetSecurity", sddl));
    // The conversion allocates the descriptor and returns it through the out pointer that
    // descriptor.Receive() supplies.
    util::LocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()), nullptr))
        throw exc::win_sys_exc_t("Failed to convert string to security descriptor.", ::GetLastError());
    // Only owner, group and DACL are applied; any SACL part of the SDDL text is not set.
    const LSTATUS status = platform::reg::SetKeySecurity(Handle(key),
                                                         OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                                             DACL_SECURITY_INFORMATION,
                                                         descriptor.Get());
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
}

std::wstring GetCurrentControlSetRegKey(const key_t& systemKey)
{
    const key_t select = win::win_reg_key_t::OpenKey(Handle(systemKey), L"Select", 0, KEY_READ);
    // Select\Current holds the number of the control set in use.
    const DWORD current = select->QueryDwordA("Current");
    wchar_t name[32] = {};
    // %03u pads to three digits: Current 1 gives "ControlSet001" and 12 gives "ControlSet012". The
    // ten-letter prefix plus at most ten digits and a terminator fit in 32 units.
    std::swprintf(name, 32, L"ControlSet%03u", static_cast<unsigned>(current));
    Trace(strings::Format("[Registry] !%1(), CurrentControlSet=\"%2\"", "GetCurrentControlSetRegKey",
                          std::wstring(name)));
    return name;
}

bytes_t Read(const key_t& key, const std::wstring& name, DWORD& type)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"", "Read", name));
    DWORD size = 0;
    // The first query passes no buffer, only to learn the value's type and byte size.
    LSTATUS status = ::RegQueryValueExW(Handle(key), name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
    auto data = std::make_shared<Common::CArray<unsigned char>>(size);
    // A zero-length value returns an empty array without a second query.
    if (size == 0)
        return data;
    // The value can change between the two queries. If it grew, the call fails with a status and
    // this throws; if it shrank, the resize trims the array to the size the second query reports.
    status = ::RegQueryValueExW(Handle(key), name.c_str(), nullptr, &type, data->data(), &size);
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
    data->resize(size);
    return data;
}

std::wstring ReadString(const key_t& key, const std::wstring& name)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "ReadString", name, "REG_SZ"));
    return win::win_reg_key_t::QueryString(key, name);
}

strings_t ReadMultiString(const key_t& key, const std::wstring& name)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "ReadMultiString", name, "REG_MULTI_SZ"));
    auto strings = std::make_shared<std::vector<std::wstring>>();
    Handle(key);
    // A missing value throws with the value's name in the message instead of a status code.
    if (!key->TryQueryMultiString(name, *strings))
        throw exc::runtime_exc_t("Windows Registry multi-string value %1 cannot be found.", name);
    return strings;
}

DWORD ReadInt32(const key_t& key, const std::wstring& name)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "ReadInt32", name, "REG_DWORD"));
    DWORD value = 0;
    Handle(key);
    if (!key->TryQueryDword(name, value))
        throw exc::runtime_exc_t("Cannot find 32-bit integer value '%1' in the Windows registry.", name);
    return value;
}

std::wstring ReadUniString(const key_t& key, const std::wstring& name)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "ReadUniString", name, "REG_UNISTRING"));
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(Handle(key), name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
    // The type is checked on the size query, so a value of any other type throws, naming the value
    // and its type in hex, before any data is read.
    if (type != kRegUniString)
        throw exc::runtime_exc_t("Invalid Windows Registry value %1 type %2.", strings::WideToUtf8NoThrow(name),
                                 TypeText(type));
    if (size == 0)
        return std::wstring();
    // One unit more than size/2 is allocated. For "abcd" with its terminator, size is 10 bytes, so
    // 6 units are allocated, the second query fills 10 bytes, units is 5, and the result is the 4
    // characters "abcd".
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    status =
        ::RegQueryValueExW(Handle(key), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
    // The final unit is the terminator; an odd last byte counts for nothing.
    const std::size_t units = size / sizeof(wchar_t);
    return std::wstring(buffer.data(), units > 0 ? units - 1 : 0);
}

bool TryReadString(const key_t& key, const std::wstring& name, const std::wstring& expected)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "TryReadString", name, "REG_SZ"));
    std::wstring text;
    Handle(key);
    // The && short-circuits, so a missing value returns false without any comparison.
    return key->TryQueryString(name, text) && SameText(text, expected);
}

bool TryReadMultiString(const key_t& key, const std::wstring& name, const std::vector<std::wstring>& expected)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "TryReadMultiString", name, "REG_MULTI_SZ"));
    std::vector<std::wstring> strings;
    Handle(key);
    // Different counts fail at once; otherwise items are compared pairwise in order, so the same
    // strings in another order do not match.
    if (!key->TryQueryMultiString(name, strings) || strings.size() != expected.size())
        return false;
    for (std::size_t index = 0; index < strings.size(); ++index) {
        if (!SameText(strings[index], expected[index]))
            return false;
    }
    return true;
}

bool TryReadGuid(const key_t& key, const std::wstring& name, GUID& value)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "TryReadString", name, "REG_SZ"));
    std::wstring text;
    Handle(key);
    if (!key->TryQueryString(name, text))
        return false;
    const HRESULT result = ::CLSIDFromString(text.c_str(), &value);
    // CO_E_CLASSSTRING, text that is not a GUID, is an ordinary false; any other failing HRESULT
    // is thrown as a COM exception.
    if (result == CO_E_CLASSSTRING)
        return false;
    if (FAILED(result))
        throw exc::com_exc_t(result);
    return true;
}

void WriteInt32(const key_t& key, const std::wstring& name, DWORD value)
{
    if (IsTracing())
        Trace(strings::Format("[Registry] !%1() \"%2\"=%3:%4", "WriteInt32", name, "REG_DWORD",
                              strings::ToHexDigits(static_cast<unsigned int>(value))));
    Handle(key);
    key->SetDword(name, value);
}

void WriteInt64(const key_t& key, const std::wstring& name, unsigned long long value)
{
    if (IsTracing())
        Trace(strings::Format("[Registry] !%1() \"%2\"=%3:%4", "WriteInt64", name, "REG_QWORD",
                              strings::ToHexDigits(value)));
    Handle(key);
    key->SetQword(name, value);
}

void WriteString(const key_t& key, const std::wstring& name, const std::wstring& text)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3:\"%4\"", "WriteInt32", name, "REG_SZ", text));
    Handle(key);
    key->SetString(name, text);
}

void WriteTypedString(const key_t& key, const std::wstring& name, const std::wstring& text, DWORD type)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3:\"%4\"", "WriteInt32", name, TypeText(type), text));
    win::win_reg_key_t::SetStringOfType(key, name, text, type);
}

void WriteMultiString(const key_t& key, const std::wstring& name, const std::vector<std::wstring>& strings)
{
    if (IsTracing())
        Trace(strings::Format("[Registry] !%1() \"%2\"=%3:\"%4\"", "WriteInt32", name, "REG_MULTI_SZ",
                              JoinWithCommas(strings)));
    Handle(key);
    key->SetMultiString(name, strings);
}

void WriteBinary(const key_t& key, const std::wstring& name, const Common::CArray<unsigned char>& data)
{
    if (IsTracing())
        Trace(strings::Format("[Registry] !%1() \"%2\"=%3:%4", "WriteBinary", name, "REG_BINARY",
                              "{" + strings::BytesToHex(data.size(), data.data()) + "}"));
    Handle(key);
    // An empty array passes a null pointer with size 0, so no data pointer of an empty container
    // is handed on.
    key->SetBinary(name, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
}

void WriteBinary(const key_t& key, const std::wstring& name, const FILETIME& time)
{
    if (IsTracing())
        Trace(strings::Format("[Registry] !%1() \"%2\"=%3:{%4}", "WriteBinary", name, "REG_BINARY",
                              util::FileTimeToString(time)));
    Handle(key);
    // The FILETIME is stored as its raw 8 bytes.
    key->SetBinary(name, &time, sizeof(time));
}

void WriteEmpty(const key_t& key, const std::wstring& name)
{
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3", "WriteEmpty", name, "REG_NONE"));
    // REG_NONE with null data and size 0 creates or replaces the value with no bytes.
    const LSTATUS status = platform::reg::SetValueEx(Handle(key), name.c_str(), REG_NONE, nullptr, 0);
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
}

namespace {

// Through the registry gate, like every other change of the image, so that an
// emulated transaction can put the old value back.
void SetValue(const key_t& key, const std::wstring& name, DWORD type, const void* data, DWORD size)
{
    const LSTATUS status =
        platform::reg::SetValueEx(Handle(key), name.c_str(), type, static_cast<const BYTE*>(data), size);
    if (status != ERROR_SUCCESS)
        ThrowStatus(status);
}

template <typename Text>
void TraceWrite(const std::wstring& name, DWORD type, const Text& shown)
{
    // Shared by Write and WriteTime; shown is the text form that the caller chose for the data.
    Trace(strings::Format("[Registry] !%1() \"%2\"=%3:%4", "Write", name, TypeText(type), shown));
}

}  // namespace

void Write(const key_t& key, const std::wstring& name, DWORD type, const void* data, DWORD size)
{
    if (IsTracing())
        TraceWrite(name, type, "{" + strings::BytesToHex(size, data) + "}");
    SetValue(key, name, type, data, size);
}

void WriteTime(const key_t& key, const std::wstring& name, DWORD type, const SYSTEMTIME& time)
{
    if (IsTracing())
        TraceWrite(name, type, util::SystemTimeToString(time));
    // The 16 bytes of the SYSTEMTIME are stored raw under the caller's type number.
    SetValue(key, name, type, &time, sizeof(time));
}

void WriteTime(const key_t& key, const std::wstring& name, DWORD type, const FILETIME& time)
{
    if (IsTracing())
        TraceWrite(name, type, util::FileTimeToString(time));
    // The 8 raw bytes of the FILETIME are stored under the caller's type number.
    SetValue(key, name, type, &time, sizeof(time));
}

}  // namespace Registry
}  // namespace Windows
