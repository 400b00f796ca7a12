/*
 * Wraps one registry key handle, closed when the wrapper is destroyed. Reads go through ReadValue,
 * which checks the handle and adds the value name to any failure. Inside it, per-type helpers
 * query the key directly, check the type and return 0 or a missing status, throwing for everything
 * else; the Try methods turn that into a bool and the Query methods throw it. Writes, opens,
 * creates, deletes and closes call the platform::reg gate functions, and each public method
 * rethrows failures with its own context line. Tree deletion recurses between DeleteKeyTree and
 * DeleteChildKeys with paths kept relative to the first parent.
 */
#include "framework/win/reg_key.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"
#include "framework/win/last_error.h"
// Every open, create, change and close of a key goes through the registry
// gate, which journals changes made inside an emulated kernel transaction.
#include "platform/ktm/registry_gate.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <initializer_list>

namespace win {
namespace {

// Status 2 (ERROR_FILE_NOT_FOUND) and 3 (ERROR_PATH_NOT_FOUND) are the "missing" cases that the
// Try reads, TryOpenSubKeyA, DeleteValue and the tree delete tolerate.
bool IsMissing(LONG status)
{
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

const char kQueryFailed[] = "RegQueryValueEx() function call failed.";

// Throws with the numeric type in the message. Callers check the type only after a successful
// query, so a missing value never gets here.
void CheckType(DWORD type, std::initializer_list<DWORD> accepted)
{
    if (std::find(accepted.begin(), accepted.end(), type) == accepted.end())
        throw exc::runtime_exc_t("Unexpected registry type: [%1].", strings::ToString(static_cast<unsigned int>(type)));
}

// The overloads pick RegQueryValueExA or W from the name's type, so the templates below serve both
// narrow and wide names. A null data pointer asks only for type and byte size.
LONG QueryValue(HKEY key, const std::string& name, DWORD* type, void* data, DWORD* size)
{
    return ::RegQueryValueExA(key, name.c_str(), nullptr, type, static_cast<BYTE*>(data), size);
}

LONG QueryValue(HKEY key, const std::wstring& name, DWORD* type, void* data, DWORD* size)
{
    return ::RegQueryValueExW(key, name.c_str(), nullptr, type, static_cast<BYTE*>(data), size);
}

// Value names in the read failure text: narrow names as they are, wide ones
// through the conversion that cannot fail.
std::string NameText(const std::string& name)
{
    return name;
}

std::string NameText(const std::wstring& name)
{
    return strings::WideToAnsiNoThrow(name);
}

// Runs one read on a key that must be open; whatever it throws gets the value
// name as a message part.
template <typename Name, typename Read>
auto ReadValue(HKEY key, const Name& name, Read&& read) -> decltype(read())
{
    // The null-handle check sits inside the try so that its failure, like any from `read`, is
    // rethrown with the value name. The lambda's result passes through unchanged.
    try {
        if (!key)
            throw exc::runtime_exc_t("Registry key object is not initialized.");
        return read();
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Cannot retrieve a registry value. Value name: [%1].", NameText(name), e);
    }
}

// The reads below return 0 when the value was read and 2 or 3 when it is
// missing; every other failure throws.

// Room for the data and at least one whole NUL character after it, also when
// a value's byte size is odd.
template <typename Char>
std::size_t TextBufferLength(DWORD size)
{
    // For wchar_t, an 11-byte value gives (11 + 3) / 2 = 7 characters, 14 bytes: data ends inside
    // character 5 and character 6 is a whole NUL. For char, 10 bytes give 11 characters.
    return (size + 2 * sizeof(Char) - 1) / sizeof(Char);
}

// Most texts fit the stack buffer, so a read is one query; a longer value
// is read once more into a buffer of the size the first query reported.
template <typename Char>
LONG ReadText(HKEY key, const std::basic_string<Char>& name, std::basic_string<Char>& text)
{
    const std::size_t kStackLength = 256;
    // Zero-filled so that the character held back from the query stays NUL, and
    // text.assign(buffer) always finds an end.
    Char stackBuffer[kStackLength] = {};
    std::vector<Char> heapBuffer;
    Char* buffer = stackBuffer;
    DWORD type = REG_NONE;
    // One character stays back for the NUL that ends even an odd-sized value.
    DWORD size = static_cast<DWORD>((kStackLength - 1) * sizeof(Char));
    // For wide text the first query offers 255 * 2 = 510 bytes. A longer value returns
    // ERROR_MORE_DATA and sets `size` to the bytes it needs.
    LONG status = QueryValue(key, name, &type, buffer, &size);
    if (status == ERROR_MORE_DATA) {
        // The heap buffer is zero-filled and longer than `size`, but the second query is still
        // offered only `size` bytes, so its tail stays NUL. If the value grew in between, this
        // query returns ERROR_MORE_DATA and throws below.
        heapBuffer.assign(TextBufferLength<Char>(size), Char());
        buffer = heapBuffer.data();
        status = QueryValue(key, name, &type, buffer, &size);
    }
    // Checked before the failure throw so a missing value returns 2 or 3 instead of throwing.
    if (IsMissing(status))
        return status;
    if (status != ERROR_SUCCESS)
        ThrowError(kQueryFailed, status);
    CheckType(type, {REG_SZ, REG_EXPAND_SZ});
    // assign stops at the first NUL, so REG_EXPAND_SZ text stays unexpanded and anything after an
    // embedded NUL is dropped.
    text.assign(buffer);
    return ERROR_SUCCESS;
}

LONG ReadMultiString(HKEY key, const std::wstring& name, std::vector<std::wstring>& strings)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // This query only sizes the data; the type is checked after the second query.
    LONG status = QueryValue(key, name, &type, nullptr, &size);
    if (IsMissing(status))
        return status;
    // Two whole NUL characters after the data, whatever its byte size, so the
    // parser always meets the end of the list before the end of the buffer.
    cnt::array_t<wchar_t> buffer((size + 1) / 2 + 2);
    // An 11-byte value gets (11 + 1) / 2 + 2 = 8 characters, 16 bytes, so characters 6 and 7 lie
    // wholly after the data.
    status = QueryValue(key, name, &type, buffer.data(), &size);
    // The value may have gone between the two queries, so missing is checked again.
    if (IsMissing(status))
        return status;
    if (status != ERROR_SUCCESS)
        ThrowError(kQueryFailed, status);
    CheckType(type, {REG_MULTI_SZ});
    // Parsing into a fresh vector and appending afterwards keeps the caller's earlier entries.
    std::vector<std::wstring> parsed;
    ParseMultiString(buffer, parsed);
    strings.insert(strings.end(), parsed.begin(), parsed.end());
    return ERROR_SUCCESS;
}

LONG ReadBinary(HKEY key, const std::wstring& name, win_reg_key_t::binary_t& data)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG status = QueryValue(key, name, &type, nullptr, &size);
    if (IsMissing(status))
        return status;
    if (status != ERROR_SUCCESS)
        ThrowError(kQueryFailed, status);
    // The type comes from the sizing query, so a value of another type throws before anything is
    // allocated and `data` is untouched.
    CheckType(type, {REG_BINARY});
    // `data` is replaced before the second query, so a status returned after this point leaves the
    // caller holding the new array.
    data = boost::make_shared<cnt::array_t<char>>(size);
    status = QueryValue(key, name, &type, data->data(), &size);
    if (IsMissing(status))
        return status;
    if (status != ERROR_SUCCESS)
        ThrowError(kQueryFailed, status);
    return ERROR_SUCCESS;
}

// The caller's variable changes only when a whole REG_DWORD was read; a value
// stored with fewer than 4 bytes reads zero-extended.
template <typename Name>
LONG ReadDword(HKEY key, const Name& name, DWORD& value)
{
    DWORD type = REG_NONE;
    DWORD data = 0;
    // Only 4 bytes are offered, so a larger value such as a REG_QWORD fails with ERROR_MORE_DATA
    // and throws before the type check.
    DWORD size = sizeof(data);
    const LONG status = QueryValue(key, name, &type, &data, &size);
    if (IsMissing(status))
        return status;
    if (status != ERROR_SUCCESS)
        ThrowError(kQueryFailed, status);
    CheckType(type, {REG_DWORD});
    value = data;
    return ERROR_SUCCESS;
}

LONG ReadQword(HKEY key, const std::wstring& name, unsigned long long& value)
{
    DWORD type = REG_NONE;
    // Zero-initialised, so a 4-byte REG_DWORD fills only the low half and reads zero-extended: 16
    // stored as REG_DWORD reads 16.
    unsigned long long data = 0;
    DWORD size = sizeof(data);
    const LONG status = QueryValue(key, name, &type, &data, &size);
    if (IsMissing(status))
        return status;
    if (status != ERROR_SUCCESS)
        ThrowError(kQueryFailed, status);
    CheckType(type, {REG_QWORD, REG_DWORD});
    value = data;
    return ERROR_SUCCESS;
}

void SetValue(HKEY key, const std::wstring& name, DWORD type, const void* data, DWORD size)
{
    // Writes go through the gate's SetValueEx, while the reads above query the key directly.
    const LONG status = platform::reg::SetValueEx(key, name.c_str(), type, static_cast<const BYTE*>(data), size);
    if (status != ERROR_SUCCESS)
        ThrowError("RegSetValueEx() function call failed.", status);
}

// Byte count of a wide text together with its terminating NUL.
DWORD TextBytes(const std::wstring& text)
{
    // Three characters give (3 + 1) * 2 = 8 bytes; embedded NULs inside the wstring count as data.
    return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
}

// Both lengths are in characters and leave out the NUL, which is why callers add room for it.
DWORD LongestName(HKEY key, bool subKeys)
{
    DWORD longestSubKey = 0;
    DWORD longestValue = 0;
    const LONG status = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestSubKey, nullptr, nullptr,
                                           &longestValue, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS)
        ThrowError("RegQueryInfoEx() function call failed.", status);
    return subKeys ? longestSubKey : longestValue;
}

}  // namespace

// The gate closes the handle, and `key_` is then cleared.
win_reg_key_t::~win_reg_key_t()
{
    if (key_) {
        platform::reg::CloseKey(key_);
        key_ = nullptr;
    }
}

// 0 from the helper becomes true, a missing value false, and any other failure throws with the
// value name.
bool win_reg_key_t::TryQueryStringA(const std::string& name, std::string& text) const
{
    return ReadValue(key_, name, [&] { return ReadText(key_, name, text) == ERROR_SUCCESS; });
}

bool win_reg_key_t::TryQueryString(const std::wstring& name, std::wstring& text) const
{
    return ReadValue(key_, name, [&] { return ReadText(key_, name, text) == ERROR_SUCCESS; });
}

bool win_reg_key_t::TryQueryMultiString(const std::wstring& name, std::vector<std::wstring>& strings) const
{
    return ReadValue(key_, name, [&] { return ReadMultiString(key_, name, strings) == ERROR_SUCCESS; });
}

bool win_reg_key_t::TryQueryDwordA(const std::string& name, DWORD& value) const
{
    return ReadValue(key_, name, [&] { return ReadDword(key_, name, value) == ERROR_SUCCESS; });
}

bool win_reg_key_t::TryQueryDword(const std::wstring& name, DWORD& value) const
{
    return ReadValue(key_, name, [&] { return ReadDword(key_, name, value) == ERROR_SUCCESS; });
}

bool win_reg_key_t::TryQueryQword(const std::wstring& name, unsigned long long& value) const
{
    return ReadValue(key_, name, [&] { return ReadQword(key_, name, value) == ERROR_SUCCESS; });
}

bool win_reg_key_t::TryQueryBinary(const std::wstring& name, binary_t& data) const
{
    return ReadValue(key_, name, [&] { return ReadBinary(key_, name, data) == ERROR_SUCCESS; });
}

// Unlike the Try reads, a missing value throws here, since every nonzero status goes to
// ThrowError.
DWORD win_reg_key_t::QueryValueType(const std::wstring& name) const
{
    return ReadValue(key_, name, [&] {
        DWORD type = REG_NONE;
        DWORD size = 0;
        const LONG status = QueryValue(key_, name, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            ThrowError(kQueryFailed, status);
        return type;
    });
}

std::string win_reg_key_t::QueryStringA(const std::string& name) const
{
    return ReadValue(key_, name, [&] {
        std::string text;
        // ReadText's missing status is turned into a throw with the same query message.
        const LONG status = ReadText(key_, name, text);
        if (status != ERROR_SUCCESS)
            ThrowError(kQueryFailed, status);
        return text;
    });
}

DWORD win_reg_key_t::QueryDwordA(const std::string& name) const
{
    return ReadValue(key_, name, [&] {
        DWORD value = 0;
        const LONG status = ReadDword(key_, name, value);
        if (status != ERROR_SUCCESS)
            ThrowError(kQueryFailed, status);
        return value;
    });
}

std::wstring win_reg_key_t::QueryStringOrDefault(const std::wstring& name, const std::wstring& defaultText) const
{
    try {
        std::wstring text;
        // Any std::exception, from a null key, a wrong type or a failed query, falls through to
        // the default.
        if (TryQueryString(name, text))
            return text;
    } catch (const std::exception&) {
    }
    return defaultText;
}

void win_reg_key_t::SetString(const std::wstring& name, const std::wstring& text)
{
    try {
        // TextBytes includes the NUL, so the value is stored with its terminator.
        SetValue(key_, name, REG_SZ, text.c_str(), TextBytes(text));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to store string value [%1]. Specified data: [%2].",
                                strings::WideToAnsiNoThrow(name), strings::WideToAnsiNoThrow(text), e);
    }
}

void win_reg_key_t::SetMultiString(const std::wstring& name, const std::vector<std::wstring>& strings)
{
    try {
        std::wstring data;
        // {L"a", L"b"} builds "a\0b\0"; with the wstring terminator that stores 5 characters, 10
        // bytes: a, NUL, b, NUL, NUL.
        for (const std::wstring& text : strings) {
            data += text;
            data += L'\0';
        }
        // With no strings the loop adds nothing; this NUL plus the terminator gives two NULs, 4
        // bytes.
        if (strings.empty())
            data += L'\0';
        // The wstring's own terminator is the list's closing NUL.
        SetValue(key_, name, REG_MULTI_SZ, data.c_str(), TextBytes(data));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to store multi string value [%1]", strings::WideToAnsiNoThrow(name), e);
    }
}

void win_reg_key_t::SetDword(const std::wstring& name, DWORD value)
{
    try {
        SetValue(key_, name, REG_DWORD, &value, sizeof(value));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to store DWORD value [%1]. Specified data: [%2].",
                                strings::WideToAnsiNoThrow(name), strings::ToString(static_cast<int>(value)), e);
    }
}

void win_reg_key_t::SetQword(const std::wstring& name, unsigned long long value)
{
    try {
        SetValue(key_, name, REG_QWORD, &value, sizeof(value));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to store QWORD value [%1]. Specified data: [%2].", strings::WideToUtf8(name),
                                strings::ToString(static_cast<long long>(value)), e);
    }
}

void win_reg_key_t::SetBinary(const std::wstring& name, const void* data, DWORD size)
{
    try {
        SetValue(key_, name, REG_BINARY, data, size);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to store BINARY value [%1]. Size: [%2].", strings::WideToAnsiNoThrow(name),
                                strings::ToString(static_cast<unsigned int>(size)), e);
    }
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::OpenSubKeyA(const std::string& path, REGSAM access) const
{
    return OpenSubKeyA(path, access, false);
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::TryOpenSubKeyA(const std::string& path, REGSAM access) const
{
    return OpenSubKeyA(path, access, true);
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::OpenSubKeyA(const std::string& path, REGSAM access,
                                                            bool missingIsEmpty) const
{
    try {
        // The owner exists before the key is opened, so no handle can leak.
        auto subKey = boost::make_shared<win_reg_key_t>();
        HKEY opened = nullptr;
        const LONG status = platform::reg::OpenKeyExA(key_, path.c_str(), 0, access, &opened);
        // Only with missingIsEmpty does status 2 or 3 give an empty pointer; the unused wrapper
        // then goes without a handle.
        if (missingIsEmpty && IsMissing(status))
            return boost::shared_ptr<win_reg_key_t>();
        if (status != ERROR_SUCCESS)
            ThrowError("RegOpenKeyEx() function call failed.", status);
        // The handle enters the wrapper only after success, so a failed open leaves nothing for
        // the destructor to close.
        subKey->key_ = opened;
        return subKey;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to open registry subkey \"%1\".", path, e);
    }
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::CreateSubKey(const std::wstring& path, REGSAM access) const
{
    try {
        // As in OpenSubKeyA, the owner exists before the handle, so a failed allocation cannot
        // strand an open key.
        auto subKey = boost::make_shared<win_reg_key_t>();
        HKEY created = nullptr;
        const LONG status =
            platform::reg::CreateKeyEx(key_, path.c_str(), REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
        if (status != ERROR_SUCCESS)
            ThrowError("RegCreateKeyEx() function call failed.", status);
        subKey->key_ = created;
        return subKey;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to create registry subkey \"%1\".", strings::WideToAnsiNoThrow(path), e);
    }
}

void win_reg_key_t::EnumSubKeys(std::vector<std::wstring>& names) const
{
    try {
        const DWORD longest = LongestName(key_, true);
        std::vector<wchar_t> buffer(longest + 2);
        for (DWORD index = 0;; ++index) {
            // Offered longest + 1 characters, room for the longest name and its NUL. A longer name
            // gives a status other than ERROR_NO_MORE_ITEMS and throws.
            const LONG status = ::RegEnumKeyW(key_, index, buffer.data(), longest + 1);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                ThrowError(strings::Format("RegEnumKey() function call failed. Index: [%1].", index), status);
            // Names found before a failure stay appended in `names`.
            names.emplace_back(buffer.data());
        }
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to enumerate subkeys of the registry key", e);
    }
}

void win_reg_key_t::EnumValues(std::vector<std::wstring>& names) const
{
    try {
        const DWORD longest = LongestName(key_, false);
        std::vector<wchar_t> buffer(longest + 1);
        for (DWORD index = 0;; ++index) {
            // RegEnumValueW writes the copied length back into `length`, so it is reset before
            // each call.
            DWORD length = longest + 1;
            const LONG status =
                ::RegEnumValueW(key_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                ThrowError(strings::Format("RegEnumValue() function call failed. Index: [%1].", index), status);
            names.emplace_back(buffer.data());
        }
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to enumerate values of the registry key", e);
    }
}

DWORD win_reg_key_t::DeleteValue(const std::wstring& name)
{
    try {
        const LONG status = platform::reg::DeleteValue(key_, name.c_str());
        // Statuses 2 and 3 are returned as they are, letting callers tell whether anything was
        // deleted.
        if (status != ERROR_SUCCESS && !IsMissing(status))
            ThrowError("RegDeleteValue() function call failed.", status);
        return static_cast<DWORD>(status);
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to delete registry value [%1].", strings::WideToUtf8(name), e);
    }
}

void win_reg_key_t::DeleteSubKey(const std::wstring& name)
{
    try {
        // View flags 0 add no WOW64 flag to the opens and deletes.
        DeleteKeyTree(key_, name, 0);
    } catch (const std::exception& e) {
        exc::RethrowWithTrace("Failed to delete registry key [%1].", strings::WideToAnsiNoThrow(name), e);
    }
}

void win_reg_key_t::DeleteKeyTree(HKEY parent, const std::wstring& path, REGSAM viewFlags)
{
    // An empty path names the parent itself: the registry would delete it with
    // everything below it instead of a subkey.
    if (path.empty())
        ThrowError(strings::Format("Sub-key [%1] cannot be removed.", std::string()), ERROR_INVALID_PARAMETER);
    // Children go first because RegDeleteKeyEx cannot delete a key that still has subkeys. For A
    // holding B holding C, DeleteKeyTree(parent, A) deletes A\B\C, then A\B, then A.
    DeleteChildKeys(parent, path, viewFlags);
    const LONG status = platform::reg::DeleteKeyEx(parent, path.c_str(), viewFlags);
    // A missing key is no failure, so deleting a tree that is already gone succeeds.
    if (status != ERROR_SUCCESS && !IsMissing(status))
        ThrowError(strings::Format("Sub-key [%1] cannot be removed.", strings::WideToAnsiNoThrow(path)), status);
}

void win_reg_key_t::DeleteChildKeys(HKEY parent, const std::wstring& path, REGSAM viewFlags)
{
    HKEY opened = nullptr;
    // The same view flags are used so the children come from the view being deleted; KEY_READ is
    // enough to enumerate.
    const LONG status = platform::reg::OpenKeyEx(parent, path.c_str(), 0, KEY_READ | viewFlags, &opened);
    if (IsMissing(status))
        return;
    if (status != ERROR_SUCCESS)
        ThrowError(strings::Format("Failed to open registry key [%1].", strings::WideToAnsiNoThrow(path)), status);
    // The wrapper closes this handle when the call returns, after all recursive deletes.
    const win_reg_key_t key(opened);
    std::vector<std::wstring> names;
    // All names are collected before any delete, so removing children cannot shift the enumeration
    // indexes.
    key.EnumSubKeys(names);
    for (const std::wstring& name : names)
        DeleteKeyTree(parent, path + L"\\" + name, viewFlags);
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::OpenLocalMachineKey(const std::wstring& path,
                                                                    const std::vector<DWORD>& toleratedErrors)
{
    auto key = boost::make_shared<win_reg_key_t>();
    HKEY opened = nullptr;
    const LONG status = platform::reg::OpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &opened);
    if (status == ERROR_SUCCESS) {
        key->key_ = opened;
        return key;
    }
    // TryOpenLocalMachineKey passes {2, 3}, so a missing key gives an empty pointer while access
    // denied still throws.
    if (std::find(toleratedErrors.begin(), toleratedErrors.end(), static_cast<DWORD>(status)) != toleratedErrors.end())
        return boost::shared_ptr<win_reg_key_t>();
    ThrowError(strings::Format("Failed to open subkey. Path: [%1].", strings::WideToUtf8(path)), status);
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::TryOpenLocalMachineKey(const std::wstring& path)
{
    return OpenLocalMachineKey(path, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND});
}

// Each NUL closes the current string, and a NUL followed by another NUL ends the list. "a\0b\0\0"
// yields a and b; "a\0\0b" yields only a; characters with no NUL after them are never pushed, and
// empty strings are skipped.
void ParseMultiString(const cnt::array_t<wchar_t>& data, std::vector<std::wstring>& strings)
{
    std::wstring current;
    for (std::size_t index = 0; index < data.size(); ++index) {
        const wchar_t c = data[index];
        if (c != L'\0') {
            current += c;
            continue;
        }
        if (!current.empty())
            strings.push_back(current);
        current.clear();
        if (data[index + 1] == L'\0')
            return;
    }
}

}  // namespace win
