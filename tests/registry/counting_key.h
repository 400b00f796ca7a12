#pragma once
// A model root for cost tests: passes every call to the wrapped key and
// counts, across it and every key it hands out, the keys opened and the
// subkey names enumerated.

#include "registry/network_configuration.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace test {

struct registry_work_t {
    std::size_t opens = 0;
    std::size_t enumeratedNames = 0;
};

class CountingKey : public registry::IRegistryKey {
public:
    CountingKey(const boost::shared_ptr<registry::IRegistryKey>& inner, const std::shared_ptr<registry_work_t>& work)
        : inner_(inner), work_(work)
    {
    }

    boost::shared_ptr<IRegistryKey> TryOpenSubKey(const std::wstring& path) override
    {
        return Counted(inner_->TryOpenSubKey(path));
    }
    boost::shared_ptr<IRegistryKey> OpenSubKey(const std::wstring& path) override
    {
        return Counted(inner_->OpenSubKey(path));
    }
    boost::shared_ptr<IRegistryKey> CreateSubKey(const std::wstring& path) override
    {
        return Counted(inner_->CreateSubKey(path));
    }
    boost::shared_ptr<IRegistryKey> OpenOrCreateSubKey(const std::wstring& path) override
    {
        return Counted(inner_->OpenOrCreateSubKey(path));
    }

    registry::string_list_t GetSubKeyNames() override
    {
        registry::string_list_t names = inner_->GetSubKeyNames();
        work_->enumeratedNames += names.size();
        return names;
    }

    bool ReadDword(const std::wstring& n, registry::dword_holder_t& h) override { return inner_->ReadDword(n, h); }
    bool ReadQword(const std::wstring& n, registry::qword_holder_t& h) override { return inner_->ReadQword(n, h); }
    bool ReadString(const std::wstring& n, registry::string_holder_t& h) override { return inner_->ReadString(n, h); }
    bool ReadMultiString(const std::wstring& n, registry::multi_string_holder_t& h) override
    {
        return inner_->ReadMultiString(n, h);
    }
    bool ReadBinary(const std::wstring& n, registry::binary_holder_t& h) override { return inner_->ReadBinary(n, h); }

    unsigned int GetDword(const std::wstring& n, bool* f) override { return inner_->GetDword(n, f); }
    unsigned long long GetQword(const std::wstring& n, bool* f) override { return inner_->GetQword(n, f); }
    std::wstring GetString(const std::wstring& n, bool* f) override { return inner_->GetString(n, f); }
    registry::string_list_t GetMultiString(const std::wstring& n, bool* f) override
    {
        return inner_->GetMultiString(n, f);
    }
    registry::byte_list_t GetBinary(const std::wstring& n, bool* f) override { return inner_->GetBinary(n, f); }

    bool SetDword(const std::wstring& n, unsigned int v) override { return inner_->SetDword(n, v); }
    bool SetQword(const std::wstring& n, unsigned long long v) override { return inner_->SetQword(n, v); }
    bool SetString(const std::wstring& n, const std::wstring& v) override { return inner_->SetString(n, v); }
    bool SetMultiString(const std::wstring& n, const registry::string_list_t& v) override
    {
        return inner_->SetMultiString(n, v);
    }
    bool SetBinary(const std::wstring& n, const registry::byte_list_t& v) override { return inner_->SetBinary(n, v); }

    unsigned int DeleteValue(const std::wstring& n) override { return inner_->DeleteValue(n); }
    registry::string_list_t GetValueNames() override { return inner_->GetValueNames(); }
    int GetValueType(const std::wstring& n) override { return inner_->GetValueType(n); }
    void DeleteSubKey(const std::wstring& n) override { inner_->DeleteSubKey(n); }

private:
    boost::shared_ptr<IRegistryKey> Counted(const boost::shared_ptr<IRegistryKey>& opened)
    {
        ++work_->opens;
        if (!opened)
            return opened;
        return boost::make_shared<CountingKey>(opened, work_);
    }

    boost::shared_ptr<IRegistryKey> inner_;
    std::shared_ptr<registry_work_t> work_;
};

// One listing of the fixture's adapters through a counting root, as the
// service lists them (a read-only root), and the work it took.
struct counted_listing_t {
    registry::network_adapters_t adapters;
    registry_work_t work;
};

inline counted_listing_t ListCounted(const NetworkRegistryFixture& fixture)
{
    const auto work = std::make_shared<registry_work_t>();
    const auto root = boost::make_shared<CountingKey>(
        registry::CRegistryKeyWrapper::Create(
            boost::make_shared<registry::RegistryKey>(fixture.OpenRoot(), NetworkRegistryFixture::kReadAccess), false),
        work);
    registry::CRegistryNetworkConfiguration configuration(root);
    counted_listing_t listing;
    listing.adapters = configuration.GetAdapters();
    listing.work = *work;
    return listing;
}

}  // namespace test
