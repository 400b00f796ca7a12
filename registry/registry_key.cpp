#include "registry/registry_key.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/conversion.h"

#include <boost/make_shared.hpp>

#include <utility>

namespace registry {
namespace {

int ToModelType(DWORD type)
{
    static const std::pair<DWORD, int> kTypes[] = {
        {REG_BINARY, 3},   {REG_DWORD, 4}, {REG_QWORD, 11},    {REG_SZ, 1},
        {REG_MULTI_SZ, 7}, {REG_NONE, -1}, {REG_EXPAND_SZ, 2},
    };
    for (const auto& pair : kTypes) {
        if (pair.first == type)
            return pair.second;
    }
    return 0;
}

}  // namespace

RegistryKey::RegistryKey()
    : RegistryKey(boost::make_shared<win::win_reg_key_t>(HKEY_LOCAL_MACHINE), kLocalMachineAccess)
{
}

RegistryKey::RegistryKey(const boost::shared_ptr<win::win_reg_key_t>& key, REGSAM access)
    : key_(key), handle_(nullptr), access_(access)
{
    if (!key_)
        throw exc::runtime_exc_t("ArgumentNull: key");
    handle_ = key_->Get();
}

RegistryKey::~RegistryKey() = default;

boost::shared_ptr<RegistryKey> RegistryKey::OpenLocalMachine()
{
    return boost::make_shared<RegistryKey>();
}

boost::shared_ptr<RegistryKey> RegistryKey::OpenSubKey(const std::wstring& path) const
{
    const std::string utf8Path = strings::WideToUtf8(path);
    return boost::make_shared<RegistryKey>(key_->OpenSubKeyA(utf8Path, access_), access_);
}

boost::shared_ptr<RegistryKey> RegistryKey::TryOpenSubKey(const std::wstring& path) const
{
    const auto opened = key_->TryOpenSubKeyA(strings::WideToUtf8(path), access_);
    if (!opened)
        return boost::shared_ptr<RegistryKey>();
    return boost::make_shared<RegistryKey>(opened, access_);
}

boost::shared_ptr<RegistryKey> RegistryKey::CreateSubKey(const std::wstring& path) const
{
    return boost::make_shared<RegistryKey>(key_->CreateSubKey(path, access_), access_);
}

int RegistryKey::GetValueType(const std::wstring& name) const
{
    return ToModelType(key_->QueryValueType(name));
}

bool RegistryKey::QueryBinary(const std::wstring& name, std::vector<unsigned char>& data) const
{
    win::win_reg_key_t::binary_t value;
    if (!key_->TryQueryBinary(name, value))
        return false;
    data.assign(value->begin(), value->end());
    return true;
}

}  // namespace registry
