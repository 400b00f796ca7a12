#pragma once
// Named product options below one registry key of HKEY_LOCAL_MACHINE. A
// missing key, a missing value or a value that cannot be read gives the
// caller's default: options never fail the code that asks for them. Read
// problems are logged on the default section.

#include "framework/win/reg_key.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace win {

class reg_options_t {
public:
    // Opens HKEY_LOCAL_MACHINE\path for reading. A key that exists but cannot
    // be opened is logged as a warning; the reader then has no key.
    explicit reg_options_t(const std::wstring& path);
    // Reads an already opened key; an empty pointer reads as a missing key.
    explicit reg_options_t(boost::shared_ptr<win_reg_key_t> key);

    bool HasKey() const { return static_cast<bool>(key_); }

    // A REG_DWORD value.
    std::uint32_t GetInt(const std::string& name, std::uint32_t defaultValue) const;
    // A REG_SZ or REG_EXPAND_SZ value in the ANSI code page, unexpanded.
    std::string GetString(const std::string& name, const std::string& defaultValue) const;

private:
    boost::shared_ptr<win_reg_key_t> key_;
};

}  // namespace win
