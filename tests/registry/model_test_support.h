#pragma once
// Helpers of the network model's tests: the fixture's scratch root as the
// model's root key, and the parts of thrown exceptions.

#include "framework/exc/exc_base.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace exc {

inline void PrintTo(const message_part_t& part, std::ostream* out)
{
    *out << (part.trace ? "trace{" : "message{") << part.text << "}";
}

}  // namespace exc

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

template <typename E, typename Action>
E ThrownBy(Action&& action)
{
    try {
        action();
    } catch (const E& e) {
        return e;
    }
    throw std::logic_error("the action threw nothing");
}

inline std::vector<exc::message_part_t> OnlyMessage(const std::string& text)
{
    return {exc::message_part_t{text, false}};
}

// The one message part of an argument check's exception.
template <typename Action>
std::vector<exc::message_part_t> ArgumentFailure(Action&& action)
{
    return ThrownBy<exc::runtime_exc_t>(action).GetParts();
}

}  // namespace test
