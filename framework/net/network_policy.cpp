#include "framework/net/network_policy.h"

#include <boost/make_shared.hpp>

namespace io {
namespace net {

boost::shared_ptr<CNetworkPolicy> CNetworkPolicy::Instance()
{
    static const boost::shared_ptr<CNetworkPolicy> policy = boost::make_shared<CNetworkPolicy>();
    return policy;
}

}  // namespace net
}  // namespace io
