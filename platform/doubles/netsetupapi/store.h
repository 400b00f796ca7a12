#pragma once
// The double's object model: objects of a type, each with its properties,
// kept per open session and saved under the image's control set on commit.

#include "platform/doubles/netsetupapi/records.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace netsetup_double {

struct StoredProperty {
    PropKey key;
    std::uint32_t type;
    std::vector<std::uint8_t> bytes;
};

struct StoredObject {
    ObjectId id;
    std::vector<StoredProperty> properties;

    const StoredProperty* Find(const PropKey& key) const;
};

bool SameKey(const PropKey& left, const PropKey& right);
PropKey KeyOf(const Property& property);

// The 0x20002 filter: the object holds the property with an equal value;
// texts compare without regard to case, other types byte for byte.
bool PropertyEquals(const StoredObject& object, const Property& value);

class Session {
public:
    Session(HKEY controlSet, std::wstring systemFolder);

    // The committed objects of the image, or the seeded driver objects when
    // the image has never been committed to.
    void Load();
    // Replaces what the image holds with the session's objects.
    void Save() const;

    std::vector<StoredObject>& Objects() { return objects_; }
    StoredObject* Find(std::uint32_t type, const GUID& instance);
    std::uint32_t NextLuidIndex() { return nextLuidIndex_++; }

private:
    void Seed();

    HKEY controlSet_;
    std::wstring systemFolder_;
    std::vector<StoredObject> objects_;
    std::uint32_t nextLuidIndex_ = 1;
};

// Below the control set key.
extern const wchar_t* const kStoreKey;

}  // namespace netsetup_double
