#pragma once
// A UNC path taken apart into server and share.

#include <boost/optional.hpp>

#include <string>

namespace win {
namespace net {

struct CUncPath {
    std::wstring server;
    // Empty optional for "\\server" alone; an empty text for "\\server\\x".
    boost::optional<std::wstring> share;
    // "\\server" without a share, "\\server\share" with one.
    std::wstring root;

    // Nothing for a path that is not UNC. "\\?\UNC\" and "\\" prefixes are
    // both understood; "\" and "/" separate, and adjacent separators give
    // empty parts. Parts after the share are ignored.
    static boost::optional<CUncPath> Parse(const std::wstring& path);
};

}  // namespace net
}  // namespace win
