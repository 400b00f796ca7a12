#pragma once
// The records that the network setup library exchanges with its callers, as
// the double sees them. Kept apart from the converter's own definitions on
// purpose: a layout that drifts on either side then shows in the tests.

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace netsetup_double {

struct PropKey {
    GUID fmtid;
    std::uint32_t pid;
};

struct ObjectId {
    std::uint32_t type;
    GUID instance;
};

struct Property {
    GUID fmtid;
    std::uint32_t pid;
    std::uint32_t reserved1;
    std::uint64_t reserved2;
    std::uint32_t type;
    std::uint32_t size;
    void* value;
};

struct ObjectRecord {
    ObjectId id;
    std::uint8_t unused[12];
};

struct PropertyRequest {
    GUID fmtid;
    std::uint32_t pid;
    std::uint32_t zero1;
    std::uint64_t zero2;
};

struct ObjectFilter {
    std::uint32_t operation;
    std::uint32_t padding;
    Property value;
};

struct OfflineImage {
    std::uint64_t magic;
    HKEY key;
    const wchar_t* systemFolder;
};

struct Initialize {
    std::uint32_t version;
    std::uint32_t padding;
    const OfflineImage* image;
    std::uint64_t zero;
};

static_assert(sizeof(PropKey) == 20 && sizeof(ObjectId) == 20, "key and id are 20 bytes");
static_assert(sizeof(Property) == 48 && offsetof(Property, type) == 32 && offsetof(Property, value) == 40,
              "property record");
static_assert(sizeof(ObjectRecord) == 32, "object record");
static_assert(sizeof(PropertyRequest) == 32, "property request");
static_assert(sizeof(ObjectFilter) == 56 && offsetof(ObjectFilter, value) == 8, "object filter");
static_assert(sizeof(OfflineImage) == 24 && sizeof(Initialize) == 24, "initialisation records");

constexpr std::uint32_t kInitializeVersion = 6;
constexpr std::uint64_t kOfflineImageMagic = 0x65818378;
constexpr std::uint32_t kFilterPropertyEquals = 0x20002;

constexpr std::uint32_t kTypeGuid = 0x0D;
constexpr std::uint32_t kTypeString = 0x12;
constexpr std::uint32_t kTypeUInt32 = 0x07;
constexpr std::uint32_t kTypeByteArray = 0x1003;

}  // namespace netsetup_double
