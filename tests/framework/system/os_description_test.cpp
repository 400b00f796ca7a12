/*
 * Checks the pure functions that turn facts about the running system into a display name, a
 * version text, a numeric release code with its family, and a server-core product type. Each case
 * is a compact system_t row. Facts expands a row into the os_facts_t the functions take, and
 * Describe turns the same row into the failure message. The table tests loop with EXPECT rather
 * than ASSERT, so every failing row is reported in one run. The Windows 2003 cases set serverR2
 * and homeServer on the result of Facts, because system_t has no fields for them.
 */
#include "framework/system/os_description.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using win::os::os_facts_t;

// Architecture values for the rows. The expected names show kX86 giving the "32-bit" tag and
// kAmd64 the "64-bit" tag, while kArm64 adds no bitness tag at all: the 10240 row yields only
// "(1507)".
constexpr std::uint16_t kX86 = 0;
constexpr std::uint16_t kAmd64 = 9;
constexpr std::uint16_t kArm64 = 12;

// One row of test input; the brace initializers in the tables list the fields in this order:
// major, minor, build, workstation, productType, architecture.
struct system_t {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    bool workstation;
    std::uint32_t productType;
    std::uint16_t architecture;
};

// Native architecture is set equal to architecture, so no case here runs a process of one
// architecture on a system of another. Fields that system_t lacks keep os_facts_t's own initial
// values.
os_facts_t Facts(const system_t& system)
{
    os_facts_t facts;
    facts.version.major = system.major;
    facts.version.minor = system.minor;
    facts.version.build = system.build;
    facts.workstation = system.workstation;
    facts.productType = system.productType;
    facts.architecture = system.architecture;
    facts.nativeArchitecture = system.architecture;
    return facts;
}

// For {6, 1, 7601, kWorkstation, kUltimate, kAmd64} this gives "Windows 6.1.7601 workstation,
// product 1, architecture 9". That is enough to find the failing row in a long table.
std::string Describe(const system_t& system)
{
    return "Windows " + std::to_string(system.major) + "." + std::to_string(system.minor) + "." +
           std::to_string(system.build) + (system.workstation ? " workstation" : " server") + ", product " +
           std::to_string(system.productType) + ", architecture " + std::to_string(system.architecture);
}

// Product type numbers as the rows pass them; kWorkstation and kServer only make the boolean
// column readable.
constexpr bool kWorkstation = true;
constexpr bool kServer = false;
constexpr std::uint32_t kUltimate = 1;
constexpr std::uint32_t kDatacenter = 8;
constexpr std::uint32_t kDatacenterCore = 12;
constexpr std::uint32_t kNano = 143;
constexpr std::uint32_t kAzureStackHci = 406;
constexpr std::uint32_t kIotEnterprise = 188;

struct name_case_t {
    system_t system;
    const char* name;
};

TEST(OsName, NamesEachGenerationWithItsTags)
{
    // Unknown minor versions give "Unknown Windows major.minor", and so do majors below 5 (4.0
    // here). Major 11 and build 30000 count as a future "Next" preview. Tags always run release,
    // bitness, "Technical Preview", then the edition tag (Core, Nano, IoT Enterprise). Some builds
    // pick the name by build alone, whatever the workstation flag says: 19044 as a server is still
    // "Windows 10", and 20348 as a workstation is still "Server 2022". Within 6.4, build 9840 and
    // build 9841 fall on opposite sides of a split.
    const name_case_t cases[] = {
        {{5, 0, 2195, kWorkstation, 0, kX86}, "Microsoft Windows 2000"},
        {{5, 1, 2600, kWorkstation, 0, kX86}, "Microsoft Windows XP"},
        {{5, 2, 3790, kWorkstation, 0, kAmd64}, "Microsoft Windows XP Professional x64 Edition"},
        {{5, 2, 3790, kServer, 0, kX86}, "Microsoft Windows Server 2003 (32-bit)"},
        {{5, 3, 0, kWorkstation, 0, kX86}, "Unknown Windows 5.3"},
        {{6, 0, 6002, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows Vista (64-bit)"},
        {{6, 0, 6002, kServer, kDatacenter, kAmd64}, "Microsoft Windows Server 2008 (64-bit)"},
        {{6, 1, 7601, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 7 (64-bit)"},
        {{6, 1, 7601, kServer, kDatacenterCore, kAmd64}, "Microsoft Windows Server 2008 R2 (64-bit, Core)"},
        {{6, 2, 9200, kWorkstation, kUltimate, kX86}, "Microsoft Windows 8 (32-bit)"},
        {{6, 2, 9200, kServer, kDatacenter, kAmd64}, "Microsoft Windows Server 2012 (64-bit)"},
        {{6, 3, 9600, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 8.1 (64-bit)"},
        {{6, 3, 9600, kServer, kDatacenter, kAmd64}, "Microsoft Windows Server 2012 R2 (64-bit)"},
        {{6, 4, 9840, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 11 (Next, 64-bit, Technical Preview)"},
        {{6, 4, 9841, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (1507, 64-bit, Technical Preview)"},
        {{6, 4, 9841, kServer, kDatacenter, kAmd64}, "Microsoft Windows Server 2016 (1507, 64-bit, Technical Preview)"},
        {{6, 5, 0, kWorkstation, kUltimate, kAmd64}, "Unknown Windows 6.5"},
        {{10, 0, 18362, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (1903, 64-bit)"},
        {{10, 0, 17763, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (1809, 64-bit)"},
        {{10, 0, 17763, kServer, kDatacenter, kAmd64}, "Microsoft Windows Server 2019 (1809, 64-bit)"},
        {{10, 0, 14393, kServer, kDatacenterCore, kAmd64}, "Microsoft Windows Server 2016 (1607, 64-bit, Core)"},
        {{10, 0, 14393, kServer, kNano, kAmd64}, "Microsoft Windows Server 2016 (1607, 64-bit, Nano)"},
        {{10, 0, 19044, kServer, kDatacenter, kAmd64}, "Microsoft Windows 10 (21H2, 64-bit)"},
        {{10, 0, 20348, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows Server 2022 (21H2, 64-bit)"},
        {{10, 0, 22000, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 11 (21H2, 64-bit)"},
        {{10, 0, 19045, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (22H2, 64-bit)"},
        {{10, 0, 22621, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 11 (22H2, 64-bit)"},
        {{10, 0, 22631, kWorkstation, kIotEnterprise, kAmd64}, "Microsoft Windows 11 (23H2, 64-bit, IoT Enterprise)"},
        {{10, 0, 25398, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows Server 2022 (23H2, 64-bit)"},
        {{10, 0, 26100, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 11 (24H2, 64-bit)"},
        {{10, 0, 26100, kServer, kDatacenter, kAmd64}, "Microsoft Windows Server 2025 (24H2, 64-bit)"},
        {{10, 0, 26296, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows Server 2025 (24H2, 64-bit)"},
        {{10, 0, 26200, kServer, kDatacenter, kAmd64}, "Microsoft Windows 11 (25H2, 64-bit)"},
        {{10, 0, 17784, kWorkstation, kAzureStackHci, kAmd64}, "Microsoft Azure Stack HCI (20H2, 64-bit, Core)"},
        {{10, 0, 16400, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (1803, 64-bit, Technical Preview)"},
        {{10, 0, 19040, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (2004, 64-bit, Technical Preview)"},
        {{10, 0, 19041, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 10 (2004, 64-bit)"},
        {{10, 0, 30000, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 11 (Next, 64-bit, Technical Preview)"},
        {{10, 0, 30000, kServer, kDatacenter, kAmd64},
         "Microsoft Windows Server 2025 (Next, 64-bit, Technical Preview)"},
        {{10, 0, 10240, kWorkstation, kUltimate, kArm64}, "Microsoft Windows 10 (1507)"},
        {{10, 1, 22000, kWorkstation, kUltimate, kAmd64}, "Unknown Windows 10.1"},
        {{11, 0, 22000, kWorkstation, kUltimate, kAmd64}, "Microsoft Windows 11 (Next, 64-bit, Technical Preview)"},
        {{4, 0, 1381, kWorkstation, 0, kX86}, "Unknown Windows 4.0"},
    };
    // The row's own description is streamed after the check, so a mismatch names the row and not
    // just the two strings.
    for (const name_case_t& c : cases)
        EXPECT_EQ(c.name, win::os::DescribeOsName(Facts(c.system))) << Describe(c.system);
}

// An R2 flag adds " R2" to the Server 2003 name. The home-server flag takes priority over R2 and
// drops every tag, bitness included.
TEST(OsName, Windows2003NamesHomeServerAndR2)
{
    os_facts_t facts = Facts({5, 2, 3790, kServer, 0, kAmd64});
    facts.serverR2 = true;
    EXPECT_EQ("Microsoft Windows Server 2003 R2 (64-bit)", win::os::DescribeOsName(facts));
    facts.homeServer = true;
    EXPECT_EQ("Microsoft Windows Home Server", win::os::DescribeOsName(facts));
}

// Server, Core product and x86 together show the full tag order: release first, then bitness, then
// "Technical Preview", with the edition tag last. JoinNameAndTags leaves a name bare when there
// are no tags; otherwise it joins the tags with ", " inside one pair of parentheses.
TEST(OsName, TagsFollowTheirFixedOrder)
{
    os_facts_t facts = Facts({10, 0, 16400, kServer, kDatacenterCore, kX86});
    EXPECT_EQ("Microsoft Windows Server 2016 (1803, 32-bit, Technical Preview, Core)", win::os::DescribeOsName(facts));
    EXPECT_EQ("Name", win::os::JoinNameAndTags("Name", {}));
    EXPECT_EQ("Name (a, b)", win::os::JoinNameAndTags("Name", {"a", "b"}));
}

// DescribeOsVersion appends " (major.minor.build)" to the name. It adds " Service Pack M" when
// either service pack number is non-zero, with ".m" only when the minor is non-zero. So 1.0 prints
// "1", 0.2 prints "0.2", and 0.0 prints nothing.
TEST(OsVersionText, AddsTheNumbersAndAServicePackAboveZero)
{
    win::os::version_numbers_t version;
    version.major = 6;
    version.minor = 1;
    version.build = 7601;
    version.servicePackMajor = 1;
    EXPECT_EQ("Microsoft Windows 7 (64-bit) (6.1.7601) Service Pack 1",
              win::os::DescribeOsVersion("Microsoft Windows 7 (64-bit)", version));
    version.servicePackMinor = 2;
    EXPECT_EQ("N (6.1.7601) Service Pack 1.2", win::os::DescribeOsVersion("N", version));
    version.servicePackMajor = 0;
    EXPECT_EQ("N (6.1.7601) Service Pack 0.2", win::os::DescribeOsVersion("N", version));
    version.servicePackMinor = 0;
    EXPECT_EQ("N (6.1.7601)", win::os::DescribeOsVersion("N", version));
}

// Expected release code and the family that GetOsFamilyOfCode must derive from it.
struct code_case_t {
    system_t system;
    std::uint32_t code;
    std::uint32_t family;
};

TEST(OsCode, CodesAndFamiliesOfEachRelease)
{
    // Before Windows 10 the code is major*100 + minor*10, plus 1 for a server: 6.1 server gives
    // 611. Version 5.2 on x86 gives 521 even as a workstation, while amd64 workstation stays 520.
    // Windows 10 releases step by 10 from 10000 and Windows 11 by 10 from 11000. Servers add 1,
    // and kAzureStackHci adds 2 on the builds it is known for (17784 gives 10102). On other builds
    // it falls to 99992, while unknown builds fall to 99990 or 99991. From major 10 up the build
    // decides and the minor and major are ignored: 10.1.22000 and 11.0.26100 still give 11000 and
    // 11030. Unknown old versions give 999999999, family 0.
    const code_case_t cases[] = {
        {{5, 0, 2195, kWorkstation, 0, kX86}, 500, 500},
        {{5, 1, 2600, kWorkstation, 0, kX86}, 510, 510},
        {{5, 2, 3790, kWorkstation, 0, kAmd64}, 520, 520},
        {{5, 2, 3790, kWorkstation, 0, kX86}, 521, 520},
        {{5, 2, 3790, kServer, 0, kAmd64}, 521, 520},
        {{5, 3, 0, kWorkstation, 0, kX86}, 999999999, 0},
        {{4, 0, 1381, kWorkstation, 0, kX86}, 999999999, 0},
        {{6, 0, 6002, kWorkstation, kUltimate, kAmd64}, 600, 600},
        {{6, 0, 6002, kServer, kDatacenter, kAmd64}, 601, 600},
        {{6, 1, 7601, kWorkstation, kUltimate, kAmd64}, 610, 610},
        {{6, 1, 7601, kServer, kDatacenter, kAmd64}, 611, 610},
        {{6, 2, 9200, kWorkstation, kUltimate, kAmd64}, 620, 620},
        {{6, 3, 9600, kServer, kDatacenter, kAmd64}, 631, 630},
        {{6, 4, 9841, kWorkstation, kUltimate, kAmd64}, 10000, 10000},
        {{6, 4, 9841, kServer, kDatacenter, kAmd64}, 10001, 10000},
        {{6, 5, 0, kWorkstation, kUltimate, kAmd64}, 999999999, 0},
        {{10, 0, 9841, kWorkstation, kUltimate, kAmd64}, 10000, 10000},
        {{10, 0, 10240, kServer, kDatacenter, kAmd64}, 10001, 10000},
        {{10, 0, 10586, kWorkstation, kUltimate, kAmd64}, 10010, 10000},
        {{10, 0, 14393, kServer, kDatacenter, kAmd64}, 10021, 10000},
        {{10, 0, 15063, kWorkstation, kUltimate, kAmd64}, 10030, 10000},
        {{10, 0, 16299, kWorkstation, kUltimate, kAmd64}, 10040, 10000},
        {{10, 0, 16400, kWorkstation, kUltimate, kAmd64}, 10050, 10000},
        {{10, 0, 17134, kServer, kDatacenter, kAmd64}, 10051, 10000},
        {{10, 0, 17763, kWorkstation, kUltimate, kAmd64}, 10060, 10000},
        {{10, 0, 17763, kServer, kDatacenter, kAmd64}, 10061, 10000},
        {{10, 0, 18362, kWorkstation, kUltimate, kAmd64}, 10070, 10000},
        {{10, 0, 18363, kServer, kDatacenter, kAmd64}, 10081, 10000},
        {{10, 0, 19041, kWorkstation, kUltimate, kAmd64}, 10090, 10000},
        {{10, 0, 19600, kServer, kDatacenter, kAmd64}, 10091, 10000},
        {{10, 0, 19042, kWorkstation, kUltimate, kAmd64}, 10100, 10000},
        {{10, 0, 20200, kServer, kDatacenter, kAmd64}, 10101, 10000},
        {{10, 0, 19043, kWorkstation, kUltimate, kAmd64}, 10110, 10000},
        {{10, 0, 21300, kServer, kDatacenter, kAmd64}, 10111, 10000},
        {{10, 0, 19044, kServer, kDatacenter, kAmd64}, 10120, 10000},
        {{10, 0, 19045, kWorkstation, kUltimate, kAmd64}, 10130, 10000},
        {{10, 0, 20348, kServer, kDatacenter, kAmd64}, 10121, 10000},
        {{10, 0, 26100, kWorkstation, kUltimate, kAmd64}, 11030, 10000},
        {{10, 0, 26100, kServer, kDatacenter, kAmd64}, 11031, 10000},
        {{10, 0, 26296, kServer, kDatacenter, kAmd64}, 11031, 10000},
        {{10, 0, 22000, kWorkstation, kUltimate, kAmd64}, 11000, 10000},
        {{10, 0, 22621, kWorkstation, kUltimate, kAmd64}, 11010, 10000},
        {{10, 0, 22631, kWorkstation, kUltimate, kAmd64}, 11020, 10000},
        {{10, 0, 25398, kServer, kDatacenter, kAmd64}, 11021, 10000},
        {{10, 0, 26200, kWorkstation, kUltimate, kAmd64}, 11040, 10000},
        {{10, 0, 17784, kServer, kDatacenter, kAmd64}, 99991, 10000},
        {{10, 0, 30000, kWorkstation, kUltimate, kAmd64}, 99990, 10000},
        {{10, 0, 30000, kServer, kDatacenter, kAmd64}, 99991, 10000},
        {{10, 0, 17784, kServer, kAzureStackHci, kAmd64}, 10102, 10000},
        {{10, 0, 20348, kServer, kAzureStackHci, kAmd64}, 10122, 10000},
        {{10, 0, 25398, kServer, kAzureStackHci, kAmd64}, 11022, 10000},
        {{10, 0, 17763, kServer, kAzureStackHci, kAmd64}, 99992, 10000},
        {{10, 1, 22000, kWorkstation, kUltimate, kAmd64}, 11000, 10000},
        {{10, 1, 30000, kServer, kAzureStackHci, kAmd64}, 99992, 10000},
        {{11, 0, 26100, kWorkstation, kUltimate, kAmd64}, 11030, 10000},
        {{12, 0, 30000, kWorkstation, kUltimate, kAmd64}, 99990, 10000},
    };
    // Family is computed from the code just returned, so it must be derivable from the code alone,
    // with no other facts.
    for (const code_case_t& c : cases) {
        const std::uint32_t code = win::os::ComputeOsCode(Facts(c.system));
        EXPECT_EQ(c.code, code) << Describe(c.system);
        EXPECT_EQ(c.family, win::os::GetOsFamilyOfCode(code)) << Describe(c.system);
    }
}

// Server 2003 codes by edition: plain server is 521, R2 is 523, and home server is 522, which wins
// even when R2 is also set.
TEST(OsCode, Windows2003ServersByEdition)
{
    os_facts_t facts = Facts({5, 2, 3790, kServer, 0, kAmd64});
    facts.serverR2 = true;
    EXPECT_EQ(523u, win::os::ComputeOsCode(facts));
    facts.homeServer = true;
    EXPECT_EQ(522u, win::os::ComputeOsCode(facts));
}

// Only codes in the known tables map to a family. 0, 524 and 9999 fall between entries and give 0,
// while the catch-all 99992 still belongs to 10000.
TEST(OsFamily, CodesOutsideTheTablesAreUnknown)
{
    EXPECT_EQ(0u, win::os::GetOsFamilyOfCode(0));
    EXPECT_EQ(0u, win::os::GetOsFamilyOfCode(524));
    EXPECT_EQ(0u, win::os::GetOsFamilyOfCode(9999));
    EXPECT_EQ(10000u, win::os::GetOsFamilyOfCode(99992));
}

TEST(ServerCoreType, MapsFullEditionsToTheirCoreForm)
{
    // Each pair is {full product type, expected core product type}. The {0,0} and {1,1} rows show
    // that a type with no core form comes back unchanged.
    const std::uint32_t pairs[][2] = {
        {7, 13},  {8, 12},  {10, 14}, {17, 29}, {20, 43}, {21, 44}, {22, 45},
        {23, 46}, {25, 63}, {36, 40}, {37, 39}, {38, 41}, {0, 0},   {1, 1},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(pair[1], win::os::ToServerCoreType(pair[0])) << pair[0];
        // Only types that actually changed must be recognised as core; the unchanged ones are not
        // checked.
        if (pair[0] != pair[1]) {
            EXPECT_TRUE(win::os::IsCoreProduct(pair[1])) << pair[1];
        }
    }
    EXPECT_FALSE(win::os::IsCoreProduct(0));
    // 406, the kAzureStackHci value, counts as core, which matches the "Core" tag it gets in the
    // name table.
    EXPECT_TRUE(win::os::IsCoreProduct(406));
}

}  // namespace
