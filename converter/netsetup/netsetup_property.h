#pragma once
// The network setup library's objects and properties on the converter's side:
// the arrays that own what the library returns, properties that own their
// value, checked typed reads of any property record, and their text forms.

#include "converter/common/array.h"
#include "converter/netsetup/netsetup_records.h"
#include "framework/win/unique_resource.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Windows {
namespace NetSetup {

// The free function of an array the library returned: count, array.
using free_function_t = HRESULT(WINAPI*)(std::uint32_t count, void* array);

class CNetSetupArrayBase {
public:
    CNetSetupArrayBase(const CNetSetupArrayBase&) = delete;
    CNetSetupArrayBase& operator=(const CNetSetupArrayBase&) = delete;

    std::uint64_t GetCount() const { return count_; }

protected:
    // A null array with a count, or no free function, throws.
    CNetSetupArrayBase(void* array, std::uint32_t count, free_function_t deleter, const char* freeFailureText);
    // A failing free is logged, never thrown.
    ~CNetSetupArrayBase();
    void* Element(std::uint64_t index, std::size_t elementSize) const;

private:
    void* array_;
    std::uint64_t count_;
    free_function_t deleter_;
    const char* freeFailureText_;
};

class CNetSetupObjectArray : public CNetSetupArrayBase {
public:
    CNetSetupObjectArray(void* array, std::uint32_t count, free_function_t deleter);
    const _NETSETUP_OBJECT_ID* GetAt(std::uint64_t index) const;
};

class CNetSetupPropertyArray : public CNetSetupArrayBase {
public:
    CNetSetupPropertyArray(void* array, std::uint32_t count, free_function_t deleter);
    const _NETSETUP_PROPERTY* GetAt(std::uint64_t index) const;
};

struct CNetSetupDeviceUniquifier {
    std::uint32_t Values[7];
    std::wstring Text;
};

// A property record that owns its value (malloc-ed, freed with the record).
class CNetSetupProperty {
public:
    CNetSetupProperty(const CNetSetupProperty&) = delete;
    CNetSetupProperty& operator=(const CNetSetupProperty&) = delete;

    // Copies key, reserved words, type, size and the value a record points at.
    static std::shared_ptr<CNetSetupProperty> Create(const _NETSETUP_PROPERTY& record);
    static std::shared_ptr<CNetSetupProperty> CreateStringList(const _NETSETUPPROPKEY& key,
                                                               const std::vector<std::wstring>& strings);

    const _NETSETUP_PROPERTY& Record() const { return record_; }

    static std::uint8_t GetByte(const _NETSETUP_PROPERTY& property);
    static std::uint32_t GetUInt32(const _NETSETUP_PROPERTY& property);
    static std::uint64_t GetUInt64(const _NETSETUP_PROPERTY& property);
    static GUID GetGuid(const _NETSETUP_PROPERTY& property);
    static bool GetBoolean(const _NETSETUP_PROPERTY& property);
    static std::wstring GetString(const _NETSETUP_PROPERTY& property);
    static std::wstring GetStringIndirect(const _NETSETUP_PROPERTY& property);
    static _NETSETUP_OBJECT_ID GetObjectId(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<CNetSetupDeviceUniquifier> GetDeviceUniquifier(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<Common::CArray<unsigned char>> GetByteArray(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<Common::CArray<unsigned int>> GetUInt32Array(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<Common::CArray<unsigned long long>> GetUInt64Array(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<Common::CArray<GUID>> GetGuidArray(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<Common::CArray<bool>> GetBooleanArray(const _NETSETUP_PROPERTY& property);
    static std::shared_ptr<Common::CArray<_NETSETUP_OBJECT_ID>> GetObjectIdArray(const _NETSETUP_PROPERTY& property);

    static void CheckBuffer(const _NETSETUP_PROPERTY& property);
    static void CheckSize(const _NETSETUP_PROPERTY& property, std::uint32_t minimumSize);

private:
    CNetSetupProperty() = default;
    _NETSETUP_PROPERTY record_{};
    // What record_.value points at.
    win::malloc_memory_t<void> value_;
};

_NETSETUPPROPKEY KeyOf(const _NETSETUP_PROPERTY& property);

std::wstring FormatObjectId(const _NETSETUP_OBJECT_ID& id);
std::wstring FormatPropertyKey(const _NETSETUPPROPKEY& key);
std::wstring FormatPropertyKey(const _NETSETUP_PROPERTY& property);
std::wstring FormatDeviceUniquifier(const CNetSetupDeviceUniquifier& uniquifier);

}  // namespace NetSetup
}  // namespace Windows
