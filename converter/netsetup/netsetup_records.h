#pragma once
// The records that the image's network setup library (netsetupapi.dll)
// exchanges with the converter, in the library's x64 layout.

#include <windows.h>

#include <cstddef>
#include <cstdint>

// The tags are the library's own names, kept so that its records read the same here.
// NOLINTBEGIN(bugprone-reserved-identifier)
struct _NETSETUPPROPKEY {
    GUID fmtid;
    std::uint32_t pid;
};

struct _NETSETUP_OBJECT_ID {
    std::uint32_t type;
    GUID instance;
};

namespace Windows {
namespace NetSetup {

// The value types of a property record (its `type`): a scalar type alone, or
// combined with the array or the list flag.
enum : std::uint32_t {
    NETSETUPPROP_TYPE_EMPTY = 0x00,
    NETSETUPPROP_TYPE_NULL = 0x01,
    NETSETUPPROP_TYPE_BYTE = 0x03,
    NETSETUPPROP_TYPE_UINT32 = 0x07,
    NETSETUPPROP_TYPE_UINT64 = 0x09,
    NETSETUPPROP_TYPE_GUID = 0x0D,
    NETSETUPPROP_TYPE_BOOLEAN = 0x11,
    NETSETUPPROP_TYPE_STRING = 0x12,
    NETSETUPPROP_TYPE_STRING_INDIRECT = 0x19,
    NETSETUPPROP_TYPE_OBJECT_ID = 0x81,
    NETSETUPPROP_TYPE_DEVICE_UNIQUIFIER = 0x82,
    NETSETUPPROP_TYPE_ARRAY = 0x1000,
    NETSETUPPROP_TYPE_LIST = 0x2000,
};

}  // namespace NetSetup
}  // namespace Windows

struct _NETSETUP_PROPERTY {
    GUID fmtid;
    std::uint32_t pid;
    std::uint32_t reserved1;
    std::uint64_t reserved2;
    std::uint32_t type;
    std::uint32_t size;
    void* value;
};

// The element of the array that NetSetupGetObjects returns; only the id is read.
struct _NETSETUP_OBJECT {
    _NETSETUP_OBJECT_ID id;
    std::uint8_t opaque[12];
};

struct _NETSETUP_PROPERTY_REQUEST {
    GUID fmtid;
    std::uint32_t pid;
    std::uint32_t reserved1;
    std::uint64_t reserved2;
};

struct _NETSETUP_OBJECT_FILTER {
    std::uint32_t operation;
    std::uint32_t padding;
    _NETSETUP_PROPERTY value;
};

struct _NETSETUP_OFFLINE_IMAGE {
    std::uint64_t magic;
    HKEY controlSet;
    const wchar_t* systemFolder;
};

struct _NETSETUP_INITIALIZE {
    std::uint32_t version;
    std::uint32_t padding;
    const _NETSETUP_OFFLINE_IMAGE* image;
    std::uint64_t reserved;
};

static_assert(sizeof(_NETSETUPPROPKEY) == 20 && offsetof(_NETSETUPPROPKEY, pid) == 16, "property key layout");
static_assert(sizeof(_NETSETUP_OBJECT_ID) == 20 && offsetof(_NETSETUP_OBJECT_ID, instance) == 4, "object id layout");
static_assert(sizeof(_NETSETUP_PROPERTY) == 48 && offsetof(_NETSETUP_PROPERTY, reserved1) == 20 &&
                  offsetof(_NETSETUP_PROPERTY, reserved2) == 24 && offsetof(_NETSETUP_PROPERTY, type) == 32 &&
                  offsetof(_NETSETUP_PROPERTY, size) == 36 && offsetof(_NETSETUP_PROPERTY, value) == 40,
              "property record layout");
static_assert(sizeof(_NETSETUP_OBJECT) == 32, "object record layout");
static_assert(sizeof(_NETSETUP_PROPERTY_REQUEST) == 32 && offsetof(_NETSETUP_PROPERTY_REQUEST, reserved2) == 24,
              "property request layout");
static_assert(sizeof(_NETSETUP_OBJECT_FILTER) == 56 && offsetof(_NETSETUP_OBJECT_FILTER, value) == 8,
              "object filter layout");
static_assert(sizeof(_NETSETUP_OFFLINE_IMAGE) == 24 && offsetof(_NETSETUP_OFFLINE_IMAGE, controlSet) == 8 &&
                  offsetof(_NETSETUP_OFFLINE_IMAGE, systemFolder) == 16,
              "offline image layout");
static_assert(sizeof(_NETSETUP_INITIALIZE) == 24 && offsetof(_NETSETUP_INITIALIZE, image) == 8 &&
                  offsetof(_NETSETUP_INITIALIZE, reserved) == 16,
              "initialisation block layout");
// NOLINTEND(bugprone-reserved-identifier)
