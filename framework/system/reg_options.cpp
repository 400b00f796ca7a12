#include "framework/system/reg_options.h"

#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"

#include <utility>

namespace win {
namespace {

boost::shared_ptr<win_reg_key_t> OpenOptionsKey(const std::wstring& path)
{
    try {
        return win_reg_key_t::TryOpenLocalMachineKey(path);
    } catch (const std::exception& e) {
        logging::LogWarning("Unable to open registry key with product options. Registry path: %1",
                            strings::WideToAnsiNoThrow(path), e);
        return boost::shared_ptr<win_reg_key_t>();
    }
}

}  // namespace

reg_options_t::reg_options_t(const std::wstring& path) : key_(OpenOptionsKey(path)) {}

reg_options_t::reg_options_t(boost::shared_ptr<win_reg_key_t> key) : key_(std::move(key)) {}

std::uint32_t reg_options_t::GetInt(const std::string& name, std::uint32_t defaultValue) const
{
    if (!key_)
        return defaultValue;
    try {
        DWORD value = 0;
        return key_->TryQueryDwordA(name, value) ? value : defaultValue;
    } catch (const std::exception& e) {
        logging::LogError("Unable to retrieve registry option value, option '%1', type 'int'", name, e);
        return defaultValue;
    }
}

std::string reg_options_t::GetString(const std::string& name, const std::string& defaultValue) const
{
    if (!key_)
        return defaultValue;
    try {
        std::string text;
        return key_->TryQueryStringA(name, text) ? text : defaultValue;
    } catch (const std::exception& e) {
        logging::LogError("Unable to retrieve registry option value, option '%1', type 'string'.", name, e);
        return defaultValue;
    }
}

}  // namespace win
