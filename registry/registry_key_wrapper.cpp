#include "registry/registry_key_wrapper.h"

#include <exception>
#include <type_traits>
#include <utility>

namespace registry {
namespace {

// Runs one read for a Get operation: anything that stops the read reports
// "not found" with an empty result.
template <typename Holder, typename Read>
auto GetThrough(bool* found, Read&& read)
{
    using value_t = std::decay_t<decltype(std::declval<Holder&>().Get())>;
    Holder holder;
    bool wasRead = false;
    try {
        wasRead = read(holder);
    } catch (const std::exception&) {
        wasRead = false;
    }
    if (found)
        *found = wasRead;
    return wasRead ? value_t(holder.Get()) : value_t();
}

template <typename Write>
bool Attempt(Write&& write)
{
    try {
        write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

boost::shared_ptr<IRegistryKey> CRegistryKeyWrapper::Create(const boost::shared_ptr<RegistryKey>& key, bool flag)
{
    if (!key)
        return boost::shared_ptr<IRegistryKey>();
    return boost::shared_ptr<IRegistryKey>(new CRegistryKeyWrapper(key, flag));
}

CRegistryKeyWrapper::CRegistryKeyWrapper(const boost::shared_ptr<RegistryKey>& key, bool flag) : key_(key), flag_(flag)
{
}

boost::shared_ptr<IRegistryKey> CRegistryKeyWrapper::TryOpenSubKey(const std::wstring& path)
{
    try {
        return Create(key_->TryOpenSubKey(path), flag_);
    } catch (const std::exception&) {
        return boost::shared_ptr<IRegistryKey>();
    }
}

boost::shared_ptr<IRegistryKey> CRegistryKeyWrapper::OpenSubKey(const std::wstring& path)
{
    return Create(key_->OpenSubKey(path), true);
}

boost::shared_ptr<IRegistryKey> CRegistryKeyWrapper::CreateSubKey(const std::wstring& path)
{
    return Create(key_->CreateSubKey(path), true);
}

boost::shared_ptr<IRegistryKey> CRegistryKeyWrapper::OpenOrCreateSubKey(const std::wstring& path)
{
    return CreateSubKey(path);
}

bool CRegistryKeyWrapper::ReadDword(const std::wstring& name, dword_holder_t& holder)
{
    DWORD value = 0;
    if (!Key().TryQueryDword(name, value))
        return false;
    holder.Set(value);
    return true;
}

bool CRegistryKeyWrapper::ReadQword(const std::wstring& name, qword_holder_t& holder)
{
    unsigned long long value = 0;
    if (!Key().TryQueryQword(name, value))
        return false;
    holder.Set(value);
    return true;
}

bool CRegistryKeyWrapper::ReadString(const std::wstring& name, string_holder_t& holder)
{
    holder.Set(Key().QueryStringOrDefault(name, std::wstring()));
    return true;
}

bool CRegistryKeyWrapper::ReadMultiString(const std::wstring& name, multi_string_holder_t& holder)
{
    string_list_t strings;
    if (!Key().TryQueryMultiString(name, strings))
        return false;
    holder.Set(std::move(strings));
    return true;
}

bool CRegistryKeyWrapper::ReadBinary(const std::wstring& name, binary_holder_t& holder)
{
    return key_->QueryBinary(name, holder.Get());
}

unsigned int CRegistryKeyWrapper::GetDword(const std::wstring& name, bool* found)
{
    return GetThrough<dword_holder_t>(found, [&](dword_holder_t& holder) { return ReadDword(name, holder); });
}

unsigned long long CRegistryKeyWrapper::GetQword(const std::wstring& name, bool* found)
{
    return GetThrough<qword_holder_t>(found, [&](qword_holder_t& holder) { return ReadQword(name, holder); });
}

std::wstring CRegistryKeyWrapper::GetString(const std::wstring& name, bool* found)
{
    return GetThrough<string_holder_t>(found, [&](string_holder_t& holder) { return ReadString(name, holder); });
}

string_list_t CRegistryKeyWrapper::GetMultiString(const std::wstring& name, bool* found)
{
    return GetThrough<multi_string_holder_t>(found, [&](multi_string_holder_t& holder) {
        return ReadMultiString(name, holder);
    });
}

byte_list_t CRegistryKeyWrapper::GetBinary(const std::wstring& name, bool* found)
{
    return GetThrough<binary_holder_t>(found, [&](binary_holder_t& holder) { return ReadBinary(name, holder); });
}

bool CRegistryKeyWrapper::SetDword(const std::wstring& name, unsigned int value)
{
    return Attempt([&] { Key().SetDword(name, value); });
}

bool CRegistryKeyWrapper::SetQword(const std::wstring& name, unsigned long long value)
{
    return Attempt([&] { Key().SetQword(name, value); });
}

bool CRegistryKeyWrapper::SetString(const std::wstring& name, const std::wstring& value)
{
    return Attempt([&] { Key().SetString(name, value); });
}

bool CRegistryKeyWrapper::SetMultiString(const std::wstring& name, const string_list_t& value)
{
    return Attempt([&] { Key().SetMultiString(name, value); });
}

bool CRegistryKeyWrapper::SetBinary(const std::wstring& name, const byte_list_t& value)
{
    if (value.empty())
        return true;
    return Attempt([&] { Key().SetBinary(name, value.data(), static_cast<DWORD>(value.size())); });
}

unsigned int CRegistryKeyWrapper::DeleteValue(const std::wstring& name)
{
    return Key().DeleteValue(name);
}

string_list_t CRegistryKeyWrapper::GetSubKeyNames()
{
    string_list_t names;
    Key().EnumSubKeys(names);
    return names;
}

string_list_t CRegistryKeyWrapper::GetValueNames()
{
    string_list_t names;
    Key().EnumValues(names);
    return names;
}

int CRegistryKeyWrapper::GetValueType(const std::wstring& name)
{
    return key_->GetValueType(name);
}

void CRegistryKeyWrapper::DeleteSubKey(const std::wstring& name)
{
    Key().DeleteSubKey(key_->GetPath() + name);
}

}  // namespace registry
