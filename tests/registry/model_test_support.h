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

// GUIDs the model suites build their registries from. The class GUID is the
// network adapter class as Windows writes it.
inline constexpr wchar_t kGuidA[] = L"{3f1a9c2e-5b7d-4e2f-8a1b-0c9d8e7f6a5b}";
inline constexpr wchar_t kGuidB[] = L"{8d0c6b4a-2e1f-4a3b-9c8d-7e6f5a4b3c2d}";
inline constexpr wchar_t kGuidC[] = L"{c1d2e3f4-a5b6-4c7d-ae8f-9a0b1c2d3e4f}";
inline constexpr wchar_t kInstanceA[] = L"{0c1f7a44-6e0b-4f2c-9d3e-5a6b7c8d9e0f}";
inline constexpr wchar_t kClassText[] = L"{4d36e972-e325-11ce-bfc1-08002be10318}";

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
