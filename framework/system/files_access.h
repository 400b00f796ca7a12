#pragma once
// The policy that file and folder operations consult before they touch a path.

#include "framework/win/utf_string.h"

namespace security {

class IFilesAccessPermissions {
public:
    // Returns when the path may be used; a refusal is an exception.
    virtual void CheckAccess(const util::CUtfString& path) = 0;
    virtual ~IFilesAccessPermissions() = default;
};

// Allows every path.
class CUnrestrictedFilesAccessPermissions : public IFilesAccessPermissions {
public:
    void CheckAccess(const util::CUtfString&) override {}
};

}  // namespace security
