#pragma once
// The registry calls of the converter on offline hives. Each writes one detail
// line of the library log before it acts ("[Registry] !<operation>() ..."),
// so that a log at level 1 shows every registry access of a conversion in
// order. Failures are exceptions; nothing is undone here: inside a
// transaction, changes vanish unless it is committed.

#include "converter/common/array.h"
#include "converter/registry/registry_transaction.h"
#include "framework/win/reg_key.h"

#include <boost/shared_ptr.hpp>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace Windows {
namespace Registry {

using key_t = boost::shared_ptr<win::win_reg_key_t>;
using bytes_t = std::shared_ptr<Common::CArray<unsigned char>>;
using strings_t = std::shared_ptr<std::vector<std::wstring>>;

// String data stored under this type number instead of REG_SZ, which traces
// call "REG_UNISTRING".
const DWORD kRegUniString = 0x20001;

// Keys.
key_t CreateSubKey(const key_t& key, const std::wstring& subKey);
// Empty when the key is missing (status 2 or 3).
key_t TryOpenSubKey(const key_t& key, const std::wstring& subKey);
key_t OpenSubKey(const key_t& key, const std::wstring& subKey, REGSAM access);
// With an empty subkey: the key itself again, bound to the transaction.
key_t OpenSubKeyTransacted(const CRegistryTransaction& transaction, const key_t& key, const std::wstring& subKey);
// Owner, group and DACL from SDDL text.
void SetSecurity(const key_t& key, const std::wstring& sddl);
// "ControlSet%03u" of Select\Current.
std::wstring GetCurrentControlSetRegKey(const key_t& systemKey);

// Reads.
bytes_t Read(const key_t& key, const std::wstring& name, DWORD& type);
std::wstring ReadString(const key_t& key, const std::wstring& name);
strings_t ReadMultiString(const key_t& key, const std::wstring& name);
DWORD ReadInt32(const key_t& key, const std::wstring& name);
std::wstring ReadUniString(const key_t& key, const std::wstring& name);
// True when the value exists and equals the expected text or list; letter
// case is ignored.
bool TryReadString(const key_t& key, const std::wstring& name, const std::wstring& expected);
bool TryReadMultiString(const key_t& key, const std::wstring& name, const std::vector<std::wstring>& expected);
// False when the value is missing or is no GUID text.
bool TryReadGuid(const key_t& key, const std::wstring& name, GUID& value);

// Writes; each replaces the value.
void WriteInt32(const key_t& key, const std::wstring& name, DWORD value);
void WriteInt64(const key_t& key, const std::wstring& name, unsigned long long value);
void WriteString(const key_t& key, const std::wstring& name, const std::wstring& text);
// REG_SZ, REG_EXPAND_SZ or kRegUniString.
void WriteTypedString(const key_t& key, const std::wstring& name, const std::wstring& text, DWORD type);
void WriteMultiString(const key_t& key, const std::wstring& name, const std::vector<std::wstring>& strings);
void WriteBinary(const key_t& key, const std::wstring& name, const Common::CArray<unsigned char>& data);
void WriteBinary(const key_t& key, const std::wstring& name, const FILETIME& time);
// REG_NONE without data.
void WriteEmpty(const key_t& key, const std::wstring& name);
// Bytes under any type number, device property types included; traced as
// "Write" with the type number and the bytes.
void Write(const key_t& key, const std::wstring& name, DWORD type, const void* data, DWORD size);
// The bytes of a time stamp under the given type, traced as its date and time.
void WriteTime(const key_t& key, const std::wstring& name, DWORD type, const SYSTEMTIME& time);
void WriteTime(const key_t& key, const std::wstring& name, DWORD type, const FILETIME& time);

}  // namespace Registry
}  // namespace Windows
