// The network setup double as the converter meets it: loaded from an image
// folder, checking its initialisation block, keeping objects per session and
// journaling every call.

#include "platform/doubles/netsetupapi/records.h"
#include "support/offline_image.h"
#include "support/scratch_key.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <cstring>
#include <string>

using namespace netsetup_double;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The four identifiers differ only in their first field. kDriver names the property the driver
// filter matches on, kObject and kInterface name properties passed to NetSetupCreateObject, and
// kInstance is the identifier the created object should come back with.
constexpr GUID kDriver = {0xA111F1F0, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInterface = {0xA111F1F4, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kObject = {0xA111F1EF, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInstance = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

template <typename F>
F Bind(HMODULE module, const char* name)
{
    // The detour through void* converts GetProcAddress's function pointer into the requested
    // signature. A missing export gives a null pointer, which only fails once the test calls it.
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

class NetSetupDouble : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The double is installed into the image folder and loaded from there, so every test gets
        // a fresh module with its own sessions.
        module_ = ::LoadLibraryW(image_.InstallNetSetupDouble().c_str());
        ASSERT_NE(nullptr, module_);
        initialize_ = Bind<decltype(initialize_)>(module_, "NetSetupInitialize");
        getObjects_ = Bind<decltype(getObjects_)>(module_, "NetSetupGetObjects");
        freeObjects_ = Bind<decltype(freeObjects_)>(module_, "NetSetupFreeObjects");
        getProperties_ = Bind<decltype(getProperties_)>(module_, "NetSetupGetObjectProperties");
        freeProperties_ = Bind<decltype(freeProperties_)>(module_, "NetSetupFreeObjectProperties");
        getKeys_ = Bind<decltype(getKeys_)>(module_, "NetSetupGetObjectPropertyKeys");
        create_ = Bind<decltype(create_)>(module_, "NetSetupCreateObject");
        commit_ = Bind<decltype(commit_)>(module_, "NetSetupCommit");
        close_ = Bind<decltype(close_)>(module_, "NetSetupClose");
        controlSet_ = key_.Open(KEY_ALL_ACCESS);
        folder_ = image_.SystemFolder();
        // image_record_ keeps folder_.c_str() and block_ keeps &image_record_. Both therefore
        // depend on folder_ being assigned first and not changing afterwards, and on the fixture
        // staying put for the whole test.
        image_record_ = {kOfflineImageMagic, controlSet_, folder_.c_str()};
        block_ = {kInitializeVersion, 0, &image_record_, 0};
    }

    void TearDown() override
    {
        if (controlSet_)
            ::RegCloseKey(controlSet_);
        if (module_)
            ::FreeLibrary(module_);
    }

    void* Open()
    {
        void* handle = nullptr;
        // Each call opens a new session. Objects created in one session are not visible to the
        // next unless they were committed.
        EXPECT_EQ(S_OK, initialize_(&block_, &handle));
        return handle;
    }

    // Instances of the objects of a type whose property equals `value`.
    std::vector<GUID> Find(void* handle, std::uint32_t type, const std::wstring& driver)
    {
        ObjectFilter filter{};
        filter.operation = kFilterPropertyEquals;
        // The size counts the UTF-16 terminator in bytes. For L"MS_TCPIP" that is (8 + 1) * 2 =
        // 18, which the journal logs as size=0x00000012. The 2 is the property number that the
        // journal shows as ":0002" after kDriver.
        filter.value = {kDriver,
                        2,
                        0,
                        0,
                        kTypeString,
                        static_cast<std::uint32_t>((driver.size() + 1) * 2),
                        const_cast<wchar_t*>(driver.c_str())};
        // The count starts at a non-zero value, so an empty result can only come from the call
        // writing 0.
        std::uint32_t count = 99;
        ObjectRecord* objects = nullptr;
        EXPECT_EQ(S_OK, getObjects_(handle, type, nullptr, 0, 0, nullptr, 1, &filter, &count, &objects));
        std::vector<GUID> found;
        for (std::uint32_t i = 0; i < count; ++i)
            found.push_back(objects[i].id.instance);
        // Every successful query is released with the count it returned, even when that count is
        // zero.
        EXPECT_EQ(S_OK, freeObjects_(count, objects));
        return found;
    }

    // Members are destroyed in reverse order, so the image folder outlives the registry key.
    // TearDown has already closed controlSet_ and unloaded the module before either of them goes.
    test::offline_image_t image_;
    test::scratch_key_t key_{HKEY_CURRENT_USER};
    HKEY controlSet_ = nullptr;
    std::wstring folder_;
    OfflineImage image_record_{};
    Initialize block_{};
    HMODULE module_ = nullptr;
    HRESULT(WINAPI* initialize_)(const Initialize*, void**) = nullptr;
    HRESULT(WINAPI* getObjects_)
    (void*, std::uint32_t, void*, std::uintptr_t, std::uint32_t, void*, std::uint32_t, const ObjectFilter*,
     std::uint32_t*, ObjectRecord**) = nullptr;
    HRESULT(WINAPI* freeObjects_)(std::uint32_t, ObjectRecord*) = nullptr;
    HRESULT(WINAPI* getProperties_)
    (void*, std::uint32_t, const GUID*, std::uintptr_t, std::uint32_t, const PropertyRequest*, std::uint32_t*,
     Property**) = nullptr;
    HRESULT(WINAPI* freeProperties_)(std::uint32_t, Property*) = nullptr;
    HRESULT(WINAPI* getKeys_)
    (void*, std::uint32_t, const GUID*, PropKey*, std::uint32_t, std::uint32_t*, std::uint32_t*) = nullptr;
    HRESULT(WINAPI* create_)(void*, std::uint32_t, std::uint32_t, const Property*, GUID*) = nullptr;
    HRESULT(WINAPI* commit_)(void*) = nullptr;
    HRESULT(WINAPI* close_)(void*) = nullptr;
};

TEST_F(NetSetupDouble, RefusesABlockThatDiffersFromTheLibrarysConstants)
{
    const struct {
        std::uint32_t version;
        std::uint64_t magic;
        bool key;
    } cases[] = {{5, kOfflineImageMagic, true}, {6, 0x65818379, true}, {6, kOfflineImageMagic, false}};
    for (const auto& c : cases) {
        image_record_ = {c.magic, c.key ? controlSet_ : nullptr, folder_.c_str()};
        block_.version = c.version;
        void* handle = nullptr;
        EXPECT_EQ(static_cast<HRESULT>(0x80070057), initialize_(&block_, &handle));
    }
    image_record_ = {kOfflineImageMagic, controlSet_, folder_.c_str()};
    block_.version = 6;
    void* handle = Open();
    EXPECT_EQ(S_OK, close_(handle));
    const auto journal = image_.NetSetupJournal();
    // The folder is narrowed by copying each wide unit into one char, which matches the journal
    // only for ASCII paths.
    EXPECT_THAT(journal, Contains(HasSubstr("NetSetupInitialize version=6 magic=0x65818378 key=set folder=" +
                                            std::string(folder_.begin(), folder_.end()) + " -> 0x00000000")));
    // The stand-in module beside the executable answers with a transaction.
    EXPECT_THAT(journal, Contains("  NtCreateRegistryTransaction created"));
}

TEST_F(NetSetupDouble, FiltersDriverObjectsByIdentifierWithoutRegardToCase)
{
    void* handle = Open();
    // The driver identifier matches without regard to case, an unknown identifier finds nothing,
    // and so does the same filter against object type 2.
    const auto tcpip = Find(handle, 4, L"MS_TCPIP");
    ASSERT_EQ(1u, tcpip.size());
    EXPECT_EQ(tcpip, Find(handle, 4, L"ms_tcpip"));
    EXPECT_TRUE(Find(handle, 4, L"ms_pppoe").empty());
    EXPECT_TRUE(Find(handle, 2, L"ms_tcpip").empty());
    // The journal keeps the raw filter of the first query: the operation, the property as GUID and
    // number, the value type, the 18-byte size and the bytes of the wide string.
    EXPECT_THAT(image_.NetSetupJournal(),
                Contains("  filter op=0x00020002 {a111f1f0-5923-47c0-9a68-d0bafb577901}:0002 type=0x00000012 "
                         "size=0x00000012 value=4d0053005f00540043005000490050000000"));
    close_(handle);
}

TEST_F(NetSetupDouble, KeepsCreatedObjectsUntilCloseAndStoresThemOnCommit)
{
    void* handle = Open();
    const wchar_t instanceText[] = L"VMBUS\\x";
    Property properties[] = {{kObject, 2, 0, 0, kTypeGuid, sizeof(GUID), const_cast<GUID*>(&kInstance)},
                             {kInterface, 50, 0, 0, kTypeString, sizeof(instanceText),
                              const_cast<wchar_t*>(instanceText)}};
    GUID created{};
    // The created identifier is taken from the kObject property rather than generated. Creating
    // the same instance again in the same session gives HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS).
    ASSERT_EQ(S_OK, create_(handle, 2, 2, properties, &created));
    EXPECT_EQ(0, std::memcmp(&created, &kInstance, sizeof(GUID)));
    EXPECT_EQ(static_cast<HRESULT>(0x800700B7), create_(handle, 2, 2, properties, &created));

    // Two given, plus the interface index and time stamp the library adds.
    std::uint32_t required = 0;
    // A null buffer of size 0 only asks how many keys there are.
    ASSERT_EQ(S_OK, getKeys_(handle, 2, &kInstance, nullptr, 0, nullptr, &required));
    EXPECT_EQ(4u, required);

    PropertyRequest requests[] = {{kInterface, 50, 0, 0}, {kInterface, 8, 0, 0}, {kInterface, 99, 0, 0}};
    std::uint32_t count = 0;
    Property* read = nullptr;
    ASSERT_EQ(S_OK, getProperties_(handle, 2, &kInstance, 0, 3, requests, &count, &read));
    ASSERT_EQ(3u, count);
    EXPECT_EQ(std::wstring(instanceText), static_cast<const wchar_t*>(read[0].value));
    EXPECT_EQ(kTypeUInt32, read[1].type);
    // A request for an unknown property number still fills its slot, with type 0, size 0 and a
    // null value, so count stays 3.
    EXPECT_EQ(0u, read[2].type);
    EXPECT_EQ(0u, read[2].size);
    EXPECT_EQ(nullptr, read[2].value);
    EXPECT_EQ(S_OK, freeProperties_(count, read));
    // Freeing the same array a second time is rejected with E_INVALIDARG.
    EXPECT_EQ(static_cast<HRESULT>(0x80070057), freeProperties_(count, read));
    // With no instance the call gives HRESULT_FROM_WIN32(ERROR_NOT_FOUND), and the journal logs
    // instance=null.
    EXPECT_EQ(static_cast<HRESULT>(0x80070490), getProperties_(handle, 2, nullptr, 0, 0, nullptr, &count, &read));
    close_(handle);

    handle = Open();
    // The object from the closed session was never committed, so the new session cannot find it.
    EXPECT_EQ(static_cast<HRESULT>(0x80070490), getKeys_(handle, 2, &kInstance, nullptr, 0, nullptr, &required));
    ASSERT_EQ(S_OK, create_(handle, 2, 2, properties, &created));
    ASSERT_EQ(S_OK, commit_(handle));
    close_(handle);

    handle = Open();
    EXPECT_EQ(S_OK, getKeys_(handle, 2, &kInstance, nullptr, 0, nullptr, &required));
    // After the commit the driver filter still finds exactly one match, so the stored object does
    // not disturb the driver objects.
    EXPECT_EQ(1u, Find(handle, 4, L"ms_tcpip").size());
    close_(handle);
    EXPECT_THAT(image_.NetSetupJournal(),
                Contains(HasSubstr("NetSetupGetObjectProperties type=0x00000002 instance=null requests=0")));
}

TEST_F(NetSetupDouble, ReturnsInjectedFailures)
{
    // The injected fault replaces the result of NetSetupCommit only. Initialize and Close still
    // succeed.
    image_.InjectNetSetupFault("NetSetupCommit", 0x80004005);
    void* handle = Open();
    EXPECT_EQ(static_cast<HRESULT>(0x80004005), commit_(handle));
    EXPECT_EQ(S_OK, close_(handle));
    EXPECT_THAT(image_.NetSetupJournal(), Contains("NetSetupCommit -> 0x80004005"));
    HKEY store = nullptr;
    // Nothing is stored under the control set when the commit fails.
    EXPECT_NE(ERROR_SUCCESS, ::RegOpenKeyExW(controlSet_, L"Control\\NetworkSetupDouble", 0, KEY_READ, &store));
}

}  // namespace
