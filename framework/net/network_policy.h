#pragma once
// The process-wide choice of address families for resolution and address lists.

#include <boost/shared_ptr.hpp>

namespace io {
namespace net {

class CNetworkPolicy {
public:
    static boost::shared_ptr<CNetworkPolicy> Instance();

    bool IPv4Disabled = false;
    bool IPv6Disabled = false;
};

}  // namespace net
}  // namespace io
