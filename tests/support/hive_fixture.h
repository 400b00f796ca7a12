#pragma once
// A registry hive of a test's own, as the converter meets the offline SYSTEM
// and DRIVERS hives: keys built under a scratch key, saved to a hive file with
// RegSaveKeyW and loaded under HKEY_LOCAL_MACHINE with RegLoadKeyW. When the
// object goes the hive is unloaded, which drops everything in it, keys locked
// to SYSTEM included, and its file is removed.
//
// Saving, loading and unloading need the backup and restore privileges; the
// fixture enables them only around those calls and puts back the state it
// found, so tests of privileges still see them as the process had them.

#include "support/scratch_folder.h"
#include "support/scratch_key.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace test {

class hive_fixture_t {
public:
    explicit hive_fixture_t(const std::function<void(scratch_key_t&)>& build);
    // Every key opened inside the hive must be closed by then, or the hive
    // stays loaded (a failure of the test).
    // NOLINTNEXTLINE(bugprone-exception-escape): privileges that cannot be taken back should end the run.
    ~hive_fixture_t();
    hive_fixture_t(const hive_fixture_t&) = delete;
    hive_fixture_t& operator=(const hive_fixture_t&) = delete;

    // The hive's root, opened with KEY_ALL_ACCESS and owned by the fixture.
    HKEY Root() const { return root_; }
    // Relative to HKEY_LOCAL_MACHINE.
    const std::wstring& Path() const { return name_; }
    // A second handle to a key of the hive, for the caller to own.
    HKEY Open(const std::wstring& subPath, REGSAM access = KEY_ALL_ACCESS) const;

private:
    scratch_folder_t folder_;
    std::wstring name_;
    HKEY root_ = nullptr;
};

// Enables SeBackupPrivilege and SeRestorePrivilege in the process token while
// it lives; afterwards each has the state it had before.
class backup_restore_scope_t {
public:
    backup_restore_scope_t();
    ~backup_restore_scope_t();
    backup_restore_scope_t(const backup_restore_scope_t&) = delete;
    backup_restore_scope_t& operator=(const backup_restore_scope_t&) = delete;

private:
    HANDLE token_ = nullptr;
    std::vector<unsigned char> previous_;
};

}  // namespace test
