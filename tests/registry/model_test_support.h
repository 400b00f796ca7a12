#pragma once
// Helpers of the network model's tests: the fixture's scratch root as the
// model's root key, and the parts of thrown exceptions.

#include "framework/exc/exc_base.h"
#include "registry/registry_key_wrapper.h"
#include "support/exception_checks.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <vector>

namespace test {

inline boost::shared_ptr<registry::RegistryKey> RootKey(const NetworkRegistryFixture& fixture,
                                                        REGSAM access = NetworkRegistryFixture::kReadAccess)
{
    return boost::make_shared<registry::RegistryKey>(fixture.OpenRoot(access), access);
}

// The root as the service hands it to the model: wrapped with flag false.
inline boost::shared_ptr<registry::IRegistryKey> ModelRoot(const NetworkRegistryFixture& fixture,
                                                           REGSAM access = NetworkRegistryFixture::kReadAccess)
{
    return registry::CRegistryKeyWrapper::Create(RootKey(fixture, access), false);
}

// The one message part of an argument check's exception.
template <typename Action>
std::vector<exc::message_part_t> ArgumentFailure(Action&& action)
{
    return ThrownBy<exc::runtime_exc_t>(action).GetParts();
}

}  // namespace test
