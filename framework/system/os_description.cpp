/*
 * Turns facts about a running Windows system into a display name, a version line and a numeric OS
 * code. Names for majors 5 and 6 come from fixed lists, while 6.4, 10.0 and 11 go through
 * GetModernWindowsName. That function finds the build's release in kBuilds and appends tags for
 * the release label, architecture, preview status and product type. ComputeOsCode takes a separate
 * path: fixed codes for 5.x and 6.x, kWindows10Codes plus special cases for 10.0, and a per-build
 * switch otherwise. GetOsFamilyOfCode then folds a code to its family.
 */
#include "framework/system/os_description.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace win {
namespace os {
namespace {

const char kWindows10[] = "Microsoft Windows 10";
const char kWindows11[] = "Microsoft Windows 11";
const char kServer2016[] = "Microsoft Windows Server 2016";
const char kServer2019[] = "Microsoft Windows Server 2019";
const char kServer2022[] = "Microsoft Windows Server 2022";
const char kServer2025[] = "Microsoft Windows Server 2025";

// A release and its names; serverName is null for releases that only ship
// as a workstation.
struct release_t {
    const char* label;
    const char* workstationName;
    const char* serverName;
};

const release_t k1507{"1507", kWindows10, kServer2016};
const release_t k1511{"1511", kWindows10, kServer2016};
const release_t k1607{"1607", kWindows10, kServer2016};
const release_t k1703{"1703", kWindows10, kServer2016};
const release_t k1709{"1709", kWindows10, kServer2016};
const release_t k1803{"1803", kWindows10, kServer2016};
const release_t k1809{"1809", kWindows10, kServer2019};
const release_t k1903{"1903", kWindows10, kServer2019};
const release_t k1909{"1909", kWindows10, kServer2019};
const release_t k2004{"2004", kWindows10, kServer2019};
const release_t k20H2{"20H2", kWindows10, kServer2019};
const release_t k21H1{"21H1", kWindows10, kServer2019};
const release_t k21H2Windows10{"21H2", kWindows10, nullptr};
const release_t k21H2{"21H2", kWindows11, kServer2022};
const release_t k22H2Windows10{"22H2", kWindows10, nullptr};
const release_t k22H2{"22H2", kWindows11, nullptr};
const release_t k23H2{"23H2", kWindows11, kServer2022};
// Windows Server 2025 is build 26100 too, so a server of that build takes the
// server name, as its OS code does.
const release_t k24H2{"24H2", kWindows11, kServer2025};
const release_t k25H2{"25H2", kWindows11, nullptr};
const release_t kNext{"Next", kWindows11, kServer2025};

// Some builds only ever shipped as one kind, whatever the system reports.
enum class kind_t { reported, workstation, server };

// A closed range of build numbers, first to last inclusive, mapped to a release. preview marks
// pre-release builds, and kind can override the workstation or server flag the system reports.
struct build_range_t {
    std::uint32_t first;
    std::uint32_t last;
    const release_t* release;
    bool preview;
    kind_t kind;
};

// Windows 10.0 builds; every build not listed is a preview of the next one.
const build_range_t kBuilds[] = {
    {0, 10166, &k1507, true, kind_t::reported},
    {10240, 10240, &k1507, false, kind_t::reported},
    {10525, 10576, &k1511, true, kind_t::reported},
    {10586, 10586, &k1511, false, kind_t::reported},
    {11082, 14390, &k1607, true, kind_t::reported},
    {14393, 14393, &k1607, false, kind_t::reported},
    {14901, 15061, &k1703, true, kind_t::reported},
    {15063, 15063, &k1703, false, kind_t::reported},
    {16170, 16296, &k1709, true, kind_t::reported},
    {16299, 16299, &k1709, false, kind_t::reported},
    {16353, 17133, &k1803, true, kind_t::reported},
    {17134, 17134, &k1803, false, kind_t::reported},
    {17604, 17760, &k1809, true, kind_t::reported},
    {17763, 17763, &k1809, false, kind_t::reported},
    {17784, 17784, &k20H2, false, kind_t::server},
    {18204, 18361, &k1903, true, kind_t::reported},
    {18362, 18362, &k1903, false, kind_t::reported},
    {18363, 18363, &k1909, false, kind_t::reported},
    {18836, 19040, &k2004, true, kind_t::reported},
    {19041, 19041, &k2004, false, kind_t::reported},
    {19042, 19042, &k20H2, false, kind_t::reported},
    {19043, 19043, &k21H1, false, kind_t::reported},
    {19044, 19044, &k21H2Windows10, false, kind_t::workstation},
    {19045, 19045, &k22H2Windows10, false, kind_t::workstation},
    {19536, 19645, &k2004, true, kind_t::reported},
    {20150, 20236, &k20H2, true, kind_t::reported},
    {20241, 20279, &k21H1, true, kind_t::reported},
    {20348, 20348, &k21H2, false, kind_t::server},
    {21286, 21382, &k21H1, true, kind_t::reported},
    {22000, 22000, &k21H2, false, kind_t::workstation},
    {22621, 22621, &k22H2, false, kind_t::workstation},
    {22631, 22631, &k23H2, false, kind_t::workstation},
    {25398, 25398, &k23H2, false, kind_t::server},
    {26100, 26100, &k24H2, false, kind_t::reported},
    {26200, 26200, &k25H2, false, kind_t::workstation},
    {26296, 26296, &k24H2, false, kind_t::server},
};

// Its range fields are never compared. FindBuild and FindModernRelease return it by reference, so
// it has to be a namespace-scope object that outlives the call.
const build_range_t kUnlistedBuild{0, 0, &kNext, true, kind_t::reported};

const build_range_t& FindBuild(std::uint32_t build)
{
    // A linear scan that returns the first match. The ranges do not overlap, so order affects only
    // speed. For example, 17000 falls in 16353 to 17133 and is a 1803 preview, while 17500 matches
    // nothing and becomes kUnlistedBuild.
    for (const build_range_t& range : kBuilds) {
        if (build >= range.first && build <= range.last)
            return range;
    }
    return kUnlistedBuild;
}

// The 6.4 previews were numbered before Windows 10 had its name.
const build_range_t& FindModernRelease(const version_numbers_t& version)
{
    static const build_range_t kEarlyPreview{0, 0, &kNext, true, kind_t::reported};
    static const build_range_t kWindows10Preview{0, 0, &k1507, true, kind_t::reported};
    // Only the build number decides here, never kBuilds: 6.4 builds up to 9840 name no release,
    // and later ones are 1507 previews.
    if (version.major == 6 && version.minor == 4)
        return version.build <= 9840 ? kEarlyPreview : kWindows10Preview;
    if (version.major == 10 && version.minor == 0)
        return FindBuild(version.build);
    return kUnlistedBuild;
}

bool IsOneOf(std::uint32_t value, std::initializer_list<std::uint32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Only x86 and the two 64-bit values add a tag, so any other architecture gets none.
void AddArchitectureTags(const os_facts_t& facts, std::vector<std::string>& tags)
{
    if (IsX86Architecture(facts.nativeArchitecture))
        tags.push_back("32-bit");
    if (Is64BitArchitecture(facts.nativeArchitecture))
        tags.push_back("64-bit");
}

std::string UnknownName(const version_numbers_t& version)
{
    return "Unknown Windows " + std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::string DescribeWindows5Name(const os_facts_t& facts)
{
    switch (facts.version.minor) {
    case 0: return "Microsoft Windows 2000";
    case 1: return "Microsoft Windows XP";
    case 2:
        if (facts.workstation && facts.architecture == kArchitectureAmd64)
            return "Microsoft Windows XP Professional x64 Edition";
        if (facts.homeServer)
            return "Microsoft Windows Home Server";
        // Only the Server 2003 names carry edition tags; the 2000 and XP names carry none.
        return JoinNameAndTags(facts.serverR2 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003",
                               GetEditionTags(facts));
    default: return UnknownName(facts.version);
    }
}

std::string DescribeWindows6Name(const os_facts_t& facts)
{
    // Workstation and server names of minor versions 0 to 3.
    static const char* const kNames[][2] = {
        {"Microsoft Windows Vista", "Microsoft Windows Server 2008"},
        {"Microsoft Windows 7", "Microsoft Windows Server 2008 R2"},
        {"Microsoft Windows 8", "Microsoft Windows Server 2012"},
        {"Microsoft Windows 8.1", "Microsoft Windows Server 2012 R2"},
    };
    const std::uint32_t minor = facts.version.minor;
    // Minor 4 is checked before the table bound because kNames covers only 0 to 3; 6.5 and higher
    // become "Unknown Windows 6.5" and so on.
    if (minor == 4)
        return GetModernWindowsName(facts, !facts.workstation);
    if (minor >= std::size(kNames))
        return UnknownName(facts.version);
    // Column 0 holds the workstation name and column 1 the server name; for example, 6.1 on a
    // server gives "Microsoft Windows Server 2008 R2" plus any edition tags.
    return JoinNameAndTags(kNames[minor][facts.workstation ? 0 : 1], GetEditionTags(facts));
}

// Codes of Windows 10.0 builds; a build not listed takes the code of the
// general build list.
struct build_code_t {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t workstationCode;
    std::uint32_t serverCode;
};

// The ranges are not sorted but do not overlap, so the first match is the only match. For example,
// 14393 gives 10020 on a workstation and 10021 on a server. Builds absent here, such as 22000, or
// a 10.0 build below 9841, fall through to GeneralBuildCode.
const build_code_t kWindows10Codes[] = {
    {9841, 10166, 10000, 10001},  {10240, 10240, 10000, 10001}, {10525, 10576, 10010, 10011},
    {10586, 10586, 10010, 10011}, {11082, 14390, 10020, 10021}, {14393, 14393, 10020, 10021},
    {14901, 15061, 10030, 10031}, {15063, 15063, 10030, 10031}, {16170, 16296, 10040, 10041},
    {16299, 16299, 10040, 10041}, {16353, 17134, 10050, 10051}, {17604, 17760, 10060, 10061},
    {17763, 17763, 10060, 10061}, {18204, 18362, 10070, 10071}, {18363, 18363, 10080, 10081},
    {18836, 19041, 10090, 10091}, {19536, 19645, 10090, 10091}, {19042, 19042, 10100, 10101},
    {20150, 20236, 10100, 10101}, {19043, 19043, 10110, 10111}, {20241, 20279, 10110, 10111},
    {21286, 21382, 10110, 10111}, {19044, 19044, 10120, 10120}, {19045, 19045, 10130, 10130},
    {20348, 20348, 10121, 10121}, {26100, 26100, 11030, 11031}, {26296, 26296, 11031, 11031},
};

// The general build list: Windows 11 and the servers of its time, under any
// version number.
std::uint32_t GeneralBuildCode(const os_facts_t& facts)
{
    switch (facts.version.build) {
    case 22000: return 11000;
    case 22621: return 11010;
    case 22631: return 11020;
    case 25398: return 11021;
    case 26100: return 11030;
    case 26200: return 11040;
    case 26296: return 11031;
    default: break;
    }
    // Unknown builds fall to three catch-all codes: 99990 for a workstation, 99992 for
    // kProductAzureStackHci and 99991 for other servers.
    if (facts.workstation)
        return 99990;
    return facts.productType == kProductAzureStackHci ? 99992 : 99991;
}

std::uint32_t Windows10Code(const os_facts_t& facts)
{
    const std::uint32_t build = facts.version.build;
    // kProductAzureStackHci is tested before the range table, so its builds never take
    // kWindows10Codes' codes. For example, 20348 gives 10122 rather than 10121, and an unlisted
    // build gives 99992 directly.
    if (facts.productType == kProductAzureStackHci) {
        switch (build) {
        case 17784: return 10102;
        case 20348: return 10122;
        case 25398: return 11022;
        default: return 99992;
        }
    }
    for (const build_code_t& range : kWindows10Codes) {
        if (build >= range.first && build <= range.last)
            return facts.workstation ? range.workstationCode : range.serverCode;
    }
    return GeneralBuildCode(facts);
}

std::uint32_t Windows5Code(const os_facts_t& facts)
{
    switch (facts.version.minor) {
    case 0: return 500;
    case 1: return 510;
    case 2: break;
    default: return kUnknownOsCode;
    }
    // Minor 2 splits four ways in this order: 64-bit workstation 520, home server 522, then R2 523
    // or else 521.
    if (facts.workstation && facts.nativeArchitecture == kArchitectureAmd64)
        return 520;
    if (facts.homeServer)
        return 522;
    return facts.serverR2 ? 523 : 521;
}

}  // namespace

bool IsX86Architecture(std::uint16_t architecture)
{
    return architecture == kArchitectureX86;
}

bool Is64BitArchitecture(std::uint16_t architecture)
{
    return architecture == kArchitectureAmd64 || architecture == kArchitectureIa64;
}

std::uint32_t ToServerCoreType(std::uint32_t productType)
{
    // {from, to} pairs. A type not in the left column comes back unchanged; for example, 7 gives
    // 13 and 9 gives 9.
    static const std::uint32_t kCoreTypes[][2] = {
        {7, 13},  {8, 12},  {10, 14}, {17, 29}, {20, 43}, {21, 44},
        {22, 45}, {23, 46}, {25, 63}, {36, 40}, {37, 39}, {38, 41},
    };
    for (const auto& pair : kCoreTypes) {
        if (pair[0] == productType)
            return pair[1];
    }
    return productType;
}

bool IsCoreProduct(std::uint32_t productType)
{
    return IsOneOf(productType, {12, 13, 14, 29, 39, 40, 41, 43, 44, 45, 46, 63, 145, 146, 147, 148, 406});
}

std::string DescribeOsName(const os_facts_t& facts)
{
    const version_numbers_t& version = facts.version;
    if (version.major == 5)
        return DescribeWindows5Name(facts);
    if (version.major == 6)
        return DescribeWindows6Name(facts);
    // Major 11 is routed like 10.0, but FindModernRelease matches only 6.4 and 10.0, so an 11.x
    // version is named from kUnlistedBuild.
    if ((version.major == 10 && version.minor == 0) || version.major == 11)
        return GetModernWindowsName(facts, !facts.workstation);
    return UnknownName(version);
}

std::string GetModernWindowsName(const os_facts_t& facts, bool server)
{
    const build_range_t& release = FindModernRelease(facts.version);
    // A build fixed to one kind overrides the caller's flag; for example, build 20348 is named as
    // a server even when the system reports a workstation.
    if (release.kind != kind_t::reported)
        server = release.kind == kind_t::server;

    const char* name = release.release->workstationName;
    // On a server, kProductAzureStackHci replaces the name; otherwise a null serverName leaves the
    // workstation name in place.
    if (server) {
        if (facts.productType == kProductAzureStackHci)
            name = "Microsoft Azure Stack HCI";
        else if (release.release->serverName != nullptr)
            name = release.release->serverName;
    }

    // The release label always comes first; for example, build 22631 on a 64-bit system gives
    // "Microsoft Windows 11 (23H2, 64-bit)".
    std::vector<std::string> tags{release.release->label};
    AddArchitectureTags(facts, tags);
    if (release.preview)
        tags.push_back("Technical Preview");
    if (IsOneOf(facts.productType, {143, 144}))
        tags.push_back("Nano");
    if (IsCoreProduct(facts.productType))
        tags.push_back("Core");
    if (IsOneOf(facts.productType, {188, 191, 207}))
        tags.push_back("IoT Enterprise");
    return JoinNameAndTags(name, tags);
}

std::vector<std::string> GetEditionTags(const os_facts_t& facts)
{
    std::vector<std::string> tags;
    // Only architecture and Core tags appear here; the preview, Nano and IoT tags are added by
    // GetModernWindowsName alone.
    AddArchitectureTags(facts, tags);
    if (IsCoreProduct(facts.productType))
        tags.push_back("Core");
    return tags;
}

std::string JoinNameAndTags(const std::string& name, const std::vector<std::string>& tags)
{
    // With no tags the name is returned without parentheses.
    if (tags.empty())
        return name;
    std::string text = name + " (";
    for (std::size_t index = 0; index < tags.size(); ++index)
        text += (index == 0 ? "" : ", ") + tags[index];
    return text + ")";
}

std::string DescribeOsVersion(const std::string& name, const version_numbers_t& version)
{
    std::string text = name + " (" + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.build) + ")";
    // The service pack is shown only when one of its numbers is non-zero, and its minor only when
    // that is non-zero. For example, 5.1.2600 with 3.0 gives "... (5.1.2600) Service Pack 3".
    if (version.servicePackMajor > 0 || version.servicePackMinor > 0) {
        text += " Service Pack " + std::to_string(version.servicePackMajor);
        if (version.servicePackMinor > 0)
            text += "." + std::to_string(version.servicePackMinor);
    }
    return text;
}

std::uint32_t ComputeOsCode(const os_facts_t& facts)
{
    const version_numbers_t& version = facts.version;
    if (version.major < 5)
        return kUnknownOsCode;
    if (version.major == 5)
        return Windows5Code(facts);
    if (version.major == 6) {
        // Minor 4 jumps to base 10000, the same code as 10.0 builds 9841 to 10240. Minors 0 to 3
        // give 600, 610, 620 and 630, plus one for a server; for example, a 6.1 server gives 611.
        if (version.minor > 4)
            return kUnknownOsCode;
        const std::uint32_t base = version.minor == 4 ? 10000 : 600 + 10 * version.minor;
        return facts.workstation ? base : base + 1;
    }
    if (version.major == 10 && version.minor == 0)
        return Windows10Code(facts);
    // Any other major, such as 7 to 9 or 11 and above, and 10 with a non-zero minor, is coded by
    // build number alone.
    return GeneralBuildCode(facts);
}

std::uint32_t GetOsFamilyOfCode(std::uint32_t osCode)
{
    switch (osCode) {
    case 500: return 500;
    case 510: return 510;
    case 520:
    case 521:
    case 522:
    case 523: return 520;
    case 600:
    case 601: return 600;
    case 610:
    case 611: return 610;
    case 620:
    case 621: return 620;
    case 630:
    case 631: return 630;
    default: break;
    }
    // Every code at or above 10000 except kUnknownOsCode folds to 10000, including the catch-alls
    // 99990 to 99992; any other code below 10000 gives 0.
    return osCode >= 10000 && osCode != kUnknownOsCode ? 10000 : 0;
}

}  // namespace os
}  // namespace win
