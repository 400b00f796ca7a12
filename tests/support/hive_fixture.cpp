#include "support/hive_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace test {
namespace {

void Check(LONG status, const char* what)
{
    if (status != ERROR_SUCCESS)
        throw std::runtime_error(std::string(what) + ": " + std::to_string(status));
}

LUID LuidOf(const wchar_t* name)
{
    LUID luid = {};
    if (!::LookupPrivilegeValueW(nullptr, name, &luid))
        throw std::runtime_error("cannot look up a privilege");
    return luid;
}

}  // namespace

backup_restore_scope_t::backup_restore_scope_t()
{
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_))
        throw std::runtime_error("cannot open the process token");
    std::vector<unsigned char> wanted(sizeof(TOKEN_PRIVILEGES) + sizeof(LUID_AND_ATTRIBUTES));
    auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(wanted.data());
    privileges->PrivilegeCount = 2;
    privileges->Privileges[0] = {LuidOf(L"SeBackupPrivilege"), SE_PRIVILEGE_ENABLED};
    privileges->Privileges[1] = {LuidOf(L"SeRestorePrivilege"), SE_PRIVILEGE_ENABLED};
    previous_.resize(wanted.size());
    DWORD length = 0;
    if (!::AdjustTokenPrivileges(token_, FALSE, privileges, static_cast<DWORD>(previous_.size()),
                                 reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()), &length) ||
        ::GetLastError() != ERROR_SUCCESS) {
        ::CloseHandle(token_);
        throw std::runtime_error("cannot enable backup and restore");
    }
}

backup_restore_scope_t::~backup_restore_scope_t()
{
    // The previous state lists only the privileges that changed.
    ::AdjustTokenPrivileges(token_, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()), 0, nullptr, nullptr);
    ::CloseHandle(token_);
}

hive_fixture_t::hive_fixture_t(const std::function<void(scratch_key_t&)>& build)
    : name_(L"ZorvoTestHive" + NewGuidText())
{
    const std::wstring file = folder_.Path() + L"\\hive";
    {
        scratch_key_t source(HKEY_CURRENT_USER);
        build(source);
        const HKEY key = source.Open(KEY_READ);
        const backup_restore_scope_t privileges;
        const LONG status = ::RegSaveKeyW(key, file.c_str(), nullptr);
        ::RegCloseKey(key);
        Check(status, "cannot save the hive");
    }
    {
        const backup_restore_scope_t privileges;
        Check(::RegLoadKeyW(HKEY_LOCAL_MACHINE, name_.c_str(), file.c_str()), "cannot load the hive");
    }
    Check(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, name_.c_str(), 0, KEY_ALL_ACCESS, &root_), "cannot open the hive");
}

// NOLINTNEXTLINE(bugprone-exception-escape): privileges that cannot be taken back should end the run.
hive_fixture_t::~hive_fixture_t()
{
    ::RegCloseKey(root_);
    const backup_restore_scope_t privileges;
    const LONG status = ::RegUnLoadKeyW(HKEY_LOCAL_MACHINE, name_.c_str());
    EXPECT_EQ(ERROR_SUCCESS, status) << "the hive stays loaded: a key inside it is still open";
}

HKEY hive_fixture_t::Open(const std::wstring& subPath, REGSAM access) const
{
    HKEY key = nullptr;
    Check(::RegOpenKeyExW(root_, subPath.c_str(), 0, access, &key), "cannot open a key of the hive");
    return key;
}

}  // namespace test
