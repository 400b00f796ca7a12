#include "framework/net/unc_host.h"

#include "framework/net/address_text.h"
#include "framework/strings/case_table.h"
#include "framework/strings/conversion.h"

#include <algorithm>

namespace win {
namespace net {

std::wstring ToIpv6LiteralHost(const std::wstring& host)
{
    std::string utf8;
    try {
        utf8 = strings::WideToUtf8(host);
    } catch (const std::exception&) {
        return host;
    }
    if (!io::net::IsIPv6Address(utf8))
        return host;
    std::wstring literal = host;
    std::replace(literal.begin(), literal.end(), L':', L'-');
    std::replace(literal.begin(), literal.end(), L'%', L's');
    return strings::ToLower(literal) + L".ipv6-literal.net";
}

}  // namespace net
}  // namespace win
