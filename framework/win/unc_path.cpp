/*
 * Splits a UNC path into server, share and root. The long "\\?\UNC\" prefix or the plain "\\"
 * prefix is skipped first, and then the first two parts are cut out.
 */
#include "framework/win/unc_path.h"

#include "framework/strings/case_table.h"
#include "framework/win/paths.h"

#include <vector>

namespace win {
namespace net {
namespace {

const std::wstring& LongUncPrefix()
{
    static const std::wstring prefix = L"\\\\?\\UNC\\";
    return prefix;
}

// At most the first two parts: the server and the share.
std::vector<std::wstring> LeadingParts(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    // Stops after two parts, so "srv\share\dir\f" gives "srv" and "share" and the rest is never
    // scanned.
    while (parts.size() < 2) {
        const std::size_t end = text.find_first_of(L"\\/", start);
        // With no separator left, the part runs to the end. "srv\" gives "srv" and then an empty
        // part.
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

boost::optional<CUncPath> CUncPath::Parse(const std::wstring& path)
{
    if (!fs::IsUncPath(path))
        return boost::none;
    // Only the long prefix is matched by name; every other UNC path is assumed to start with two
    // separator characters.
    const std::size_t prefix = strings::StartsWithNoCase(path, LongUncPrefix()) ? LongUncPrefix().size() : 2;
    const std::vector<std::wstring> parts = LeadingParts(path.substr(prefix));
    CUncPath parsed;
    // parts always has at least one entry, because the loop pushes before it can break; "\\" alone
    // yields an empty server.
    parsed.server = parts[0];
    parsed.root = L"\\\\" + parsed.server;
    if (parts.size() > 1) {
        parsed.share = parts[1];
        parsed.root += L"\\" + parts[1];
    }
    return parsed;
}

}  // namespace net
}  // namespace win
