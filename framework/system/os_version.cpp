/*
 * Finds the Windows version numbers, product type and flags once per process and keeps each in an
 * atomic cache that holds -1 until known. QueryVersion fills all five version numbers together: it
 * takes the registry override first and RtlGetVersion (or a test replacement) otherwise. Only when
 * both fail is each number probed on its own through VerifyVersionInfoA. Flags come from
 * GetVersionExA or GetNativeSystemInfo on first use. The product type comes from GetProductInfo,
 * loaded from kernel32 once under a lock and refined for Server Core. GetOsFacts gathers all of
 * these into one os_facts_t, from which the names and codes are computed.
 */
#include "framework/system/os_version.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/logging/sections.h"
#include "framework/synch/synchronize.h"
#include "framework/synch/unnamed_semaphore.h"

#include <atomic>

namespace win {
namespace os {
namespace {

using get_product_info_t = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// -1 until the value is known.
using cache_t = std::atomic<std::int32_t>;
constexpr std::int32_t kUnknown = -1;

// Each cache is written with a plain store, not a compare-exchange, so two threads that both find
// it unknown may both work out the value and both store it.
cache_t g_major{kUnknown};
cache_t g_minor{kUnknown};
cache_t g_build{kUnknown};
cache_t g_servicePackMajor{kUnknown};
cache_t g_servicePackMinor{kUnknown};
cache_t g_productType{kUnknown};
cache_t g_x86{kUnknown};
cache_t g_64Bit{kUnknown};
cache_t g_workstation{kUnknown};
cache_t g_homeServer{kUnknown};

// Non-null only while a scoped_rtl_get_version_t is alive; FindRtlGetVersion returns it in place
// of ntdll's function.
std::atomic<rtl_get_version_t> g_rtlGetVersionReplacement{nullptr};

// Set only after g_getProductInfo has been stored, so a thread that reads true also sees the
// pointer, or its null.
std::atomic<bool> g_productInfoLoaded{false};
std::atomic<get_product_info_t> g_getProductInfo{nullptr};

// Builds the lock that makes the kernel32 load happen once. A failure leaves the pointer null
// instead of letting the exception escape static initialisation.
boost::shared_ptr<synch::CAbstractLock> MakeLoaderLock()
{
    try {
        return synch::CreateUnnamedSemaphore();
    } catch (const std::exception&) {
        // Without a lock the first GetProductType call throws instead.
        return boost::shared_ptr<synch::CAbstractLock>();
    }
}

const boost::shared_ptr<synch::CAbstractLock> g_loaderLock = MakeLoaderLock();

// The key QueryVersion opens to look for the DebugWindowsVersion_* values.
const wchar_t kOverrideKey[] = L"SOFTWARE\\Zorvo";
// Default for DebugWindowsVersion_Major, so an absent value reads as no override.
const DWORD kNoOverride = 0xFFFFFFFF;
// The system's answer when the version asked about is not the running one.
const DWORD kOldWinVersion = ERROR_OLD_WIN_VERSION;
constexpr WORD kSuiteHomeServer = 0x8000;
constexpr int kServerR2Metric = 89;  // SM_SERVERR2

// GetProcAddress returns a generic FARPROC; going through void* converts it to the exact signature
// the caller names. The result is null when the export is missing.
template <typename Function>
Function FindProc(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// Fills the five caches one after another, so a reader on another thread may see some of them
// filled before the others.
void StoreVersion(const version_numbers_t& version)
{
    g_major.store(static_cast<std::int32_t>(version.major));
    g_minor.store(static_cast<std::int32_t>(version.minor));
    g_build.store(static_cast<std::int32_t>(version.build));
    g_servicePackMajor.store(static_cast<std::int32_t>(version.servicePackMajor));
    g_servicePackMinor.store(static_cast<std::int32_t>(version.servicePackMinor));
}

// A replacement installed by a test wins over ntdll. ntdll is only looked up, not loaded, because
// it is already mapped into every process.
rtl_get_version_t FindRtlGetVersion()
{
    if (const rtl_get_version_t replacement = g_rtlGetVersionReplacement.load())
        return replacement;
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll ? FindProc<rtl_get_version_t>(ntdll, "RtlGetVersion") : nullptr;
}

// Returns none when the function is missing or returns a nonzero status (0 is success), which
// sends GetVersionNumber on to probing.
boost::optional<version_numbers_t> CallRtlGetVersion()
{
    const rtl_get_version_t rtlGetVersion = FindRtlGetVersion();
    if (!rtlGetVersion)
        return boost::none;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(&info) != 0)
        return boost::none;
    version_numbers_t version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    version.servicePackMajor = info.wServicePackMajor;
    version.servicePackMinor = info.wServicePackMinor;
    return version;
}

// Serves one number from its cache. On a miss it first tries to fill all five at once through
// QueryVersion, and only if that fails does it probe this one number and cache just that one.
// Example: a first GetMinorVersion on Windows 10 finds -1, QueryVersion stores 10, 0, 19045, 0, 0,
// and 0 is returned; later calls read the cache.
std::uint32_t GetVersionNumber(cache_t& cache, DWORD typeBit)
{
    const std::int32_t cached = cache.load();
    if (cached != kUnknown)
        return static_cast<std::uint32_t>(cached);
    if (QueryVersion())
        return static_cast<std::uint32_t>(cache.load());
    // After a failed QueryVersion the other caches stay -1, so each later number repeats
    // QueryVersion before probing its own.
    const std::uint32_t probed = ProbeVersionNumber(typeBit);
    cache.store(static_cast<std::int32_t>(probed));
    return probed;
}

// Puts the candidate into the one field that typeBit names. The service pack fields are WORDs, but
// ProbeVersionNumber tries no candidate above 99 for them.
void SetProbeCandidate(OSVERSIONINFOEXA& info, DWORD typeBit, std::uint32_t candidate)
{
    switch (typeBit) {
    case VER_MAJORVERSION: info.dwMajorVersion = candidate; break;
    case VER_MINORVERSION: info.dwMinorVersion = candidate; break;
    case VER_BUILDNUMBER: info.dwBuildNumber = candidate; break;
    case VER_SERVICEPACKMAJOR: info.wServicePackMajor = static_cast<WORD>(candidate); break;
    case VER_SERVICEPACKMINOR: info.wServicePackMinor = static_cast<WORD>(candidate); break;
    default: break;
    }
}

// Throws rather than returning a zeroed record, so IsWorkstation and IsHomeServer never cache an
// answer built from an empty record.
OSVERSIONINFOEXA GetVersionRecord()
{
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to determine operating system version", error);
    }
    return info;
}

// Gives the system's own architecture, unlike GetSystemInfo, which a 32-bit process under WOW64
// sees as x86.
std::uint16_t GetNativeArchitecture()
{
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}

// Caches a bool as 1 or 0 on first use. If compute throws, nothing is stored and the next call
// tries again.
template <typename Compute>
bool GetFlag(cache_t& cache, Compute compute)
{
    std::int32_t cached = cache.load();
    if (cached == kUnknown) {
        cached = compute() ? 1 : 0;
        cache.store(cached);
    }
    return cached == 1;
}

// Double-checked load: the unlocked test keeps later calls free of the lock, and the test under
// the lock stops a thread that waited from loading a second time. A missing GetProductInfo is only
// a warning: the null pointer is stored, and GetProductType then starts from type 0.
void LoadGetProductInfo()
{
    if (g_productInfoLoaded.load())
        return;
    WSynchronize hold(g_loaderLock);
    if (g_productInfoLoaded.load())
        return;
    logging::log_section_t& cli = logging::Section(logging::section_id_t::cli);
    cli.Info("Loading kernel32.dll ...");
    // Never freed: the pointer is kept for the life of the process.
    const HMODULE kernel32 = ::LoadLibraryW(L"kernel32.dll");
    if (!kernel32) {
        const DWORD error = ::GetLastError();
        throw exc::win_sys_exc_t("Failed to load module kernel32.dll", error);
    }
    const auto getProductInfo = FindProc<get_product_info_t>(kernel32, "GetProductInfo");
    if (!getProductInfo)
        cli.Warning("Failed to load method 'GetProductInfo' from kernel32.dll");
    g_getProductInfo.store(getProductInfo);
    g_productInfoLoaded.store(true);
}

// Server Core reports the product type of the full edition.
std::uint32_t ApplyServerCoreType(std::uint32_t type)
{
    try {
        const reg_options_t options(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
        // An exact, case-sensitive comparison; a missing InstallationType reads as empty and
        // leaves the type unchanged.
        if (options.HasKey() && options.GetString("InstallationType", std::string()) == "Server Core")
            return ToServerCoreType(type);
    } catch (const std::exception&) {
        // The type as reported is still a good answer.
    }
    return type;
}

}  // namespace

std::uint32_t GetMajorVersion()
{
    return GetVersionNumber(g_major, VER_MAJORVERSION);
}
std::uint32_t GetMinorVersion()
{
    return GetVersionNumber(g_minor, VER_MINORVERSION);
}
std::uint32_t GetBuildNumber()
{
    return GetVersionNumber(g_build, VER_BUILDNUMBER);
}
std::uint32_t GetServicePackMajor()
{
    return GetVersionNumber(g_servicePackMajor, VER_SERVICEPACKMAJOR);
}
std::uint32_t GetServicePackMinor()
{
    return GetVersionNumber(g_servicePackMinor, VER_SERVICEPACKMINOR);
}

// Asks GetProductInfo with the running version so the answer is this system's edition. The four
// numbers come from the caches first, which may set off QueryVersion or probing.
std::uint32_t GetProductType()
{
    const std::int32_t cached = g_productType.load();
    if (cached != kUnknown)
        return static_cast<std::uint32_t>(cached);
    const DWORD major = GetMajorVersion();
    const DWORD minor = GetMinorVersion();
    const DWORD servicePackMajor = GetServicePackMajor();
    const DWORD servicePackMinor = GetServicePackMinor();
    LoadGetProductInfo();
    DWORD type = 0;
    if (const get_product_info_t getProductInfo = g_getProductInfo.load()) {
        // Not kept: the next call asks again.
        if (!getProductInfo(major, minor, servicePackMajor, servicePackMinor, &type))
            return 0;
    }
    // The refinement also runs when GetProductInfo is missing, on type 0.
    const std::uint32_t refined = ApplyServerCoreType(type);
    g_productType.store(static_cast<std::int32_t>(refined));
    return refined;
}

bool IsWorkstation()
{
    return GetFlag(g_workstation, [] { return GetVersionRecord().wProductType == VER_NT_WORKSTATION; });
}

// Both architecture flags test the native architecture, so a 32-bit process on 64-bit Windows
// still reports a 64-bit system.
bool Is64BitSystem()
{
    return GetFlag(g_64Bit, [] { return Is64BitArchitecture(GetNativeArchitecture()); });
}

bool IsX86System()
{
    return GetFlag(g_x86, [] { return IsX86Architecture(GetNativeArchitecture()); });
}

bool IsHomeServer()
{
    return GetFlag(g_homeServer, [] { return (GetVersionRecord().wSuiteMask & kSuiteHomeServer) != 0; });
}

// The version numbers, workstation flag, product type and home server flag come from the caches.
// The process architecture, the native architecture and the R2 metric are asked afresh on every
// call.
os_facts_t GetOsFacts()
{
    os_facts_t facts;
    facts.version.major = GetMajorVersion();
    facts.version.minor = GetMinorVersion();
    facts.version.build = GetBuildNumber();
    facts.version.servicePackMajor = GetServicePackMajor();
    facts.version.servicePackMinor = GetServicePackMinor();
    facts.workstation = IsWorkstation();
    facts.productType = GetProductType();
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    facts.architecture = info.wProcessorArchitecture;
    facts.nativeArchitecture = GetNativeArchitecture();
    facts.homeServer = IsHomeServer();
    facts.serverR2 = ::GetSystemMetrics(kServerR2Metric) != 0;
    return facts;
}

std::string GetOsName()
{
    return DescribeOsName(GetOsFacts());
}

// One snapshot of facts feeds both the name and the numbers, so the two parts of the text cannot
// disagree.
std::string GetOsVersionText()
{
    const os_facts_t facts = GetOsFacts();
    return DescribeOsVersion(DescribeOsName(facts), facts.version);
}

std::uint32_t GetOsCode()
{
    const os_facts_t facts = GetOsFacts();
    // For a 5.2 workstation, an architecture outside the four listed is only logged; the code is
    // still computed from the same facts.
    if (facts.version.major == 5 && facts.version.minor == 2 && facts.workstation) {
        switch (facts.nativeArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL:
        case PROCESSOR_ARCHITECTURE_ALPHA64:
        case PROCESSOR_ARCHITECTURE_IA64:
        case PROCESSOR_ARCHITECTURE_AMD64: break;
        default:
            logging::DefaultSection().Warning(strings::Format("Unexpected processor architecture: '%1'.",
                                                              static_cast<unsigned int>(facts.nativeArchitecture)));
        }
    }
    return ComputeOsCode(facts);
}

std::uint32_t GetOsFamilyCode()
{
    return GetOsFamilyOfCode(GetOsCode());
}

// The override is read before RtlGetVersion, so the registry values win even where RtlGetVersion
// works.
bool QueryVersion()
{
    boost::optional<version_numbers_t> version = ReadDebugOverride(reg_options_t(kOverrideKey));
    if (!version)
        version = CallRtlGetVersion();
    if (!version)
        return false;
    StoreVersion(*version);
    return true;
}

// Only the major value decides whether an override exists. The others default to 0, so setting
// just DebugWindowsVersion_Major to 6 gives 6.0, build 0, no service pack.
boost::optional<version_numbers_t> ReadDebugOverride(const reg_options_t& options)
{
    version_numbers_t version;
    version.major = options.GetInt("DebugWindowsVersion_Major", kNoOverride);
    version.minor = options.GetInt("DebugWindowsVersion_Minor", 0);
    version.build = options.GetInt("DebugWindowsVersion_Build", 0);
    version.servicePackMajor = options.GetInt("DebugWindowsVersion_MajorSp", 0);
    version.servicePackMinor = options.GetInt("DebugWindowsVersion_MinorSp", 0);
    if (version.major == kNoOverride)
        return boost::none;

    logging::log_section_t& log = logging::DefaultSection();
    log.Info("[Debug] Windows version overriden");
    log.Info("[Debug]     DebugWindowsVersion_Major   = " + std::to_string(version.major));
    log.Info("[Debug]     DebugWindowsVersion_Minor   = " + std::to_string(version.minor));
    log.Info("[Debug]     DebugWindowsVersion_Build   = " + std::to_string(version.build));
    log.Info("[Debug]     DebugWindowsVersion_MajorSp = " + std::to_string(version.servicePackMajor));
    log.Info("[Debug]     DebugWindowsVersion_MinorSp = " + std::to_string(version.servicePackMinor));
    return version;
}

// Asks whether the number equals 0, 1, 2 and so on, and returns the first candidate that matches.
// Example: on major version 10, candidates 0 to 9 fail and 10 is returned. Version and service
// pack numbers stop at 99 and give 100 when nothing matched; builds go up to 99999 and give 99999.
std::uint32_t ProbeVersionNumber(DWORD typeBit)
{
    const std::uint32_t lastCandidate = typeBit == VER_BUILDNUMBER ? 99999 : 99;
    const std::uint32_t notFound = typeBit == VER_BUILDNUMBER ? 99999 : 100;
    // A single equality condition: only the typeBit field is in the type mask, so the zeroed other
    // fields of info are never tested.
    const DWORDLONG condition = ::VerSetConditionMask(0, typeBit, VER_EQUAL);
    for (std::uint32_t candidate = 0; candidate <= lastCandidate; ++candidate) {
        OSVERSIONINFOEXA info{};
        info.dwOSVersionInfoSize = sizeof(info);
        SetProbeCandidate(info, typeBit, candidate);
        // A matching answer leaves the last error as it was.
        ::SetLastError(ERROR_SUCCESS);
        const BOOL matches = ::VerifyVersionInfoA(&info, typeBit, condition);
        const DWORD error = ::GetLastError();
        // ERROR_OLD_WIN_VERSION is the ordinary "no" answer; any other error means the question
        // itself failed.
        if (error != ERROR_SUCCESS && error != kOldWinVersion)
            throw exc::win_sys_exc_t("Failed to determine operating system version", error);
        if (matches)
            return candidate;
    }
    return notFound;
}

// Swaps in the replacement and remembers what was there, so nested scopes restore in reverse
// order. Only lookups that run while it is alive and find the caches empty use it.
scoped_rtl_get_version_t::scoped_rtl_get_version_t(rtl_get_version_t replacement)
    : previous_(g_rtlGetVersionReplacement.exchange(replacement))
{
}

scoped_rtl_get_version_t::~scoped_rtl_get_version_t()
{
    g_rtlGetVersionReplacement.store(previous_);
}

}  // namespace os
}  // namespace win
