#include "toolssvc/service_values.h"

namespace toolssvc {

logging::log_section_t& ToolsLog()
{
    // Made on first use, so it never outlives nor precedes the process log.
    static logging::log_section_t section("tools");
    return section;
}

const wchar_t kServiceName[] = L"ZorvoTools";
const wchar_t kServiceDisplayName[] = L"Zorvo Tools";
const wchar_t kServiceDescription[] = L"Zorvo tools service";
const wchar_t kConfigFileName[] = L"config.xml";
const wchar_t kDefaultLogFileName[] = L"Svc.ZorvoTools.log";

}  // namespace toolssvc
