#pragma once
// What a Windows version is called and which code stands for it, worked out
// from plain facts about the system. Nothing here asks the system: the live
// facts come from os_version.h, so every table can be checked for any Windows.

#include <cstdint>
#include <string>
#include <vector>

namespace win {
namespace os {

// Processor architectures as GetSystemInfo reports them.
constexpr std::uint16_t kArchitectureX86 = 0;
constexpr std::uint16_t kArchitectureIa64 = 6;
constexpr std::uint16_t kArchitectureAmd64 = 9;

// GetProductInfo's type for Azure Stack HCI.
constexpr std::uint32_t kProductAzureStackHci = 406;

// The OS code of a system none of the tables knows; its family is 0.
constexpr std::uint32_t kUnknownOsCode = 999999999;

struct version_numbers_t {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t servicePackMajor = 0;
    std::uint32_t servicePackMinor = 0;
};

struct os_facts_t {
    version_numbers_t version;
    // The version record's product type is VER_NT_WORKSTATION; anything else
    // counts as a server.
    bool workstation = true;
    // GetProductInfo's type, refined for Server Core.
    std::uint32_t productType = 0;
    // GetSystemInfo's architecture, as this process sees it.
    std::uint16_t architecture = kArchitectureAmd64;
    // GetNativeSystemInfo's architecture: the system's own.
    std::uint16_t nativeArchitecture = kArchitectureAmd64;
    // Bit 15 of the version record's suite mask.
    bool homeServer = false;
    // GetSystemMetrics(SM_SERVERR2) is not 0.
    bool serverR2 = false;
};

// ARM64 is neither.
bool IsX86Architecture(std::uint16_t architecture);
bool Is64BitArchitecture(std::uint16_t architecture);

// Server Core installations report the type of the full edition; this gives
// the type of its Core form, and any other type unchanged.
std::uint32_t ToServerCoreType(std::uint32_t productType);
bool IsCoreProduct(std::uint32_t productType);

// "Microsoft Windows 7 (64-bit)", "Microsoft Windows 10 (22H2, 64-bit)".
std::string DescribeOsName(const os_facts_t& facts);
// The name of a Windows 10 or later (and of the 6.4 previews), with its tags.
std::string GetModernWindowsName(const os_facts_t& facts, bool server);
// The architecture and Core tags of the older names.
std::vector<std::string> GetEditionTags(const os_facts_t& facts);
// "name (tag, tag)", or the bare name without tags.
std::string JoinNameAndTags(const std::string& name, const std::vector<std::string>& tags);

// "<name> (6.1.7601) Service Pack 1".
std::string DescribeOsVersion(const std::string& name, const version_numbers_t& version);

// The decimal code of the Windows release, kUnknownOsCode when unknown.
std::uint32_t ComputeOsCode(const os_facts_t& facts);
// 500, 510, 520, 600, 610, 620, 630 or 10000 (every Windows 10 and later);
// 0 for an unknown code.
std::uint32_t GetOsFamilyOfCode(std::uint32_t osCode);

}  // namespace os
}  // namespace win
