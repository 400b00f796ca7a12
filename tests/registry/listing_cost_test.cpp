// How the adapter listing's registry work grows with the number of adapters:
// the service repeats the listing while it waits, so a walk per adapter would
// make a machine with many network cards pay with the square of their count.

#include "registry/network_configuration.h"
#include "registry/registry_key_wrapper.h"
#include "support/network_registry_fixture.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::NetworkRegistryFixture;

// Passes every call to the wrapped key and counts the opens made through it
// and through every key it hands out.
class CountingKey : public registry::IRegistryKey {
public:
    CountingKey(const boost::shared_ptr<registry::IRegistryKey>& inner, const std::shared_ptr<unsigned>& opens)
        : inner_(inner), opens_(opens)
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
    registry::string_list_t GetSubKeyNames() override { return inner_->GetSubKeyNames(); }
    registry::string_list_t GetValueNames() override { return inner_->GetValueNames(); }
    int GetValueType(const std::wstring& n) override { return inner_->GetValueType(n); }
    void DeleteSubKey(const std::wstring& n) override { inner_->DeleteSubKey(n); }

private:
    boost::shared_ptr<IRegistryKey> Counted(const boost::shared_ptr<IRegistryKey>& opened)
    {
        ++*opens_;
        if (!opened)
            return opened;
        return boost::make_shared<CountingKey>(opened, opens_);
    }

    boost::shared_ptr<IRegistryKey> inner_;
    std::shared_ptr<unsigned> opens_;
};

std::wstring Numbered(const wchar_t* pattern, unsigned i)
{
    wchar_t text[48];
    std::swprintf(text, sizeof text / sizeof text[0], pattern, i);
    return text;
}

// Adapters of one device model in consecutive slots, as in a virtual machine
// with many network cards: they share their hardware id and device key.
std::unique_ptr<NetworkRegistryFixture> AdaptersOfOneModel(unsigned count)
{
    auto fixture = std::make_unique<NetworkRegistryFixture>();
    for (unsigned i = 0; i < count; ++i) {
        auto spec = test::PciAdapter(Numbered(L"{%08x-5b7d-4e2f-8a1b-0c9d8e7f6a5b}", 0x3f1a0000u + i),
                                     Numbered(L"Ethernet%u", i), Numbered(L"%04u", i + 1), i);
        spec.uiNumber = 32 + i;
        fixture->AddAdapter(spec);
    }
    return fixture;
}

// The opens of one listing, after checking that it found every adapter.
unsigned OpensOfOneListing(unsigned count)
{
    const auto fixture = AdaptersOfOneModel(count);
    const auto opens = std::make_shared<unsigned>(0);
    const auto root = boost::make_shared<CountingKey>(
        registry::CRegistryKeyWrapper::Create(
            boost::make_shared<registry::RegistryKey>(fixture->OpenRoot(), NetworkRegistryFixture::kReadAccess), false),
        opens);
    registry::CRegistryNetworkConfiguration configuration(root);
    const auto adapters = configuration.GetAdapters();
    EXPECT_EQ(count, adapters.size());
    for (const auto& adapter : adapters)
        EXPECT_LE(32, adapter->GetPciSlotNumber());
    return *opens;
}

TEST(ListingCost, RegistryOpensGrowInStepWithTheAdapters)
{
    const unsigned one = OpensOfOneListing(1);
    const unsigned eight = OpensOfOneListing(8);
    const unsigned sixtyFour = OpensOfOneListing(64);

    // Opens per added adapter, between 1 and 8 adapters and between 8 and 64:
    // a walk per adapter would make the second several times the first.
    const double early = (eight - one) / 7.0;
    const double late = (sixtyFour - eight) / 56.0;
    EXPECT_GT(early, 0.0);
    EXPECT_LE(late, early * 1.25 + 1.0) << one << " / " << eight << " / " << sixtyFour << " opens";
    EXPECT_LE(sixtyFour, 64u * (one + 2u)) << one << " / " << sixtyFour << " opens";
}

}  // namespace
