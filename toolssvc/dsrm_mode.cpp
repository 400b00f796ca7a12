/*
 * Tells whether the machine was booted into Directory Services Repair mode by reading
 * SafeBoot\Option\OptionValue once and caching the answer in process-wide state guarded by a
 * mutex. ResetDsrmModeForTest clears the cache and can supply a different registry root.
 */
#include "toolssvc/dsrm_mode.h"

#include "registry/registry_key_wrapper.h"

#include <boost/optional.hpp>

#include <exception>
#include <mutex>

namespace toolssvc {
namespace {

constexpr wchar_t kSafeBootOptionKey[] = L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Option";
constexpr wchar_t kOptionValue[] = L"OptionValue";
// SAFEBOOT_DSREPAIR
constexpr unsigned int kDirectoryServicesRepair = 3;

struct dsrm_state_t {
    std::mutex lock;
    boost::optional<bool> flag;
    dsrm_root_provider_t rootProvider;
};

dsrm_state_t& State()
{
    // The state is a function-local static, so its mutex is constructed before the first call from
    // any thread.
    static dsrm_state_t state;
    return state;
}

bool ReadDsrmFlag(const dsrm_root_provider_t& rootProvider)
{
    // A registry failure, a missing key or a missing value all count as not in the mode.
    try {
        const auto root = rootProvider ? rootProvider() : registry::RegistryKey::OpenLocalMachine();
        const auto wrapped = registry::CRegistryKeyWrapper::Create(root, false);
        if (!wrapped)
            return false;
        const auto option = wrapped->TryOpenSubKey(kSafeBootOptionKey);
        if (!option)
            return false;
        bool found = false;
        const unsigned int value = option->GetDword(kOptionValue, &found);
        return found && value == kDirectoryServicesRepair;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool IsDsrmMode()
{
    dsrm_state_t& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // Only the first call reads the registry, and later calls reuse the answer until a reset.
    // Reading under the lock keeps two callers from reading at the same time.
    if (!state.flag)
        state.flag = ReadDsrmFlag(state.rootProvider);
    return *state.flag;
}

void ResetDsrmModeForTest(dsrm_root_provider_t rootProvider)
{
    dsrm_state_t& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    // Clearing the flag makes the next IsDsrmMode call read again, using the new root.
    state.flag = boost::none;
    state.rootProvider = std::move(rootProvider);
}

}  // namespace toolssvc
