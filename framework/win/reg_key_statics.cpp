// The key operations on keys passed in by the caller. Unlike the member reads,
// a missing value is an error here, and every status is thrown as it came.

#include "framework/win/reg_key.h"

#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/strings/conversion.h"
#include "framework/strings/number_text.h"
// Opens, creates and changes go through the registry gate, which journals
// changes made inside an emulated kernel transaction.
#include "platform/ktm/registry_gate.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace win {
namespace {

HKEY CheckedHandle(const boost::shared_ptr<win_reg_key_t>& key)
{
    if (!key || !key->Get())
        throw exc::runtime_exc_t("Registry key object is not initialized.");
    return key->Get();
}

void ThrowOnStatus(LONG status)
{
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t(static_cast<DWORD>(status));
}

std::wstring ReadString(HKEY key, const std::wstring& name)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    ThrowOnStatus(::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size));
    // One more character than the bytes need: odd sizes and missing NULs
    // still end in a NUL.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    ThrowOnStatus(
        ::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw exc::runtime_exc_t("Unexpected registry type: [%1].", strings::ToString(static_cast<unsigned int>(type)));
    buffer.back() = L'\0';
    return std::wstring(buffer.data());
}

}  // namespace

std::wstring win_reg_key_t::QueryString(const boost::shared_ptr<win_reg_key_t>& key, const std::wstring& name)
{
    try {
        return ReadString(CheckedHandle(key), name);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Cannot retrieve a registry value. Value name: [%1].", strings::WideToAnsiNoThrow(name),
                                e);
    }
}

void win_reg_key_t::SetStringOfType(const boost::shared_ptr<win_reg_key_t>& key, const std::wstring& name,
                                    const std::wstring& text, DWORD type)
{
    try {
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        ThrowOnStatus(platform::reg::SetValueEx(CheckedHandle(key), name.c_str(), type,
                                                reinterpret_cast<const BYTE*>(text.c_str()), bytes));
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to store string value [%1]. Specified data: [%2].",
                                strings::WideToAnsiNoThrow(name), strings::WideToAnsiNoThrow(text), e);
    }
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::OpenKey(HKEY parent, const std::wstring& subKey, DWORD options,
                                                        REGSAM access)
{
    try {
        // The owner exists before the key is opened, so no handle can leak.
        auto key = boost::make_shared<win_reg_key_t>();
        HKEY opened = nullptr;
        ThrowOnStatus(platform::reg::OpenKeyEx(parent, subKey.c_str(), options, access, &opened));
        key->key_ = opened;
        return key;
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Failed to open registry key [%1].", strings::WideToAnsiNoThrow(subKey), e);
    }
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::TryOpenSubKey(HKEY parent, const std::wstring& path, REGSAM access)
{
    return TryOpenSubKey(parent, path, access, {ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND});
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::TryOpenSubKey(HKEY parent, const std::wstring& path, REGSAM access,
                                                              const std::vector<DWORD>& toleratedErrors)
{
    auto key = boost::make_shared<win_reg_key_t>();
    HKEY opened = nullptr;
    const LONG status = platform::reg::OpenKeyEx(parent, path.c_str(), 0, access, &opened);
    if (status == ERROR_SUCCESS) {
        key->key_ = opened;
        return key;
    }
    if (std::find(toleratedErrors.begin(), toleratedErrors.end(), static_cast<DWORD>(status)) != toleratedErrors.end())
        return boost::shared_ptr<win_reg_key_t>();
    throw exc::win_sys_exc_t("Failed to open subkey. Path: [%1].", strings::WideToUtf8NoThrow(path),
                             static_cast<DWORD>(status));
}

boost::shared_ptr<win_reg_key_t> win_reg_key_t::CreateChildKey(HKEY parent, const std::wstring& subKey, REGSAM access)
{
    auto key = boost::make_shared<win_reg_key_t>();
    HKEY created = nullptr;
    const LONG status =
        platform::reg::CreateKeyEx(parent, subKey.c_str(), REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS)
        throw exc::win_sys_exc_t("Failed to create subkey [%1].", strings::WideToAnsiNoThrow(subKey),
                                 static_cast<DWORD>(status));
    key->key_ = created;
    return key;
}

}  // namespace win
