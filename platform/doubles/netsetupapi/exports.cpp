// A stand-in for an offline image's network setup library: the nine exports
// with the library's records, an object store per session, and a journal of
// every call for the tests (see journal.h).

#include "platform/doubles/netsetupapi/journal.h"
#include "platform/doubles/netsetupapi/store.h"
#include "platform/system_modules.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>

using namespace netsetup_double;

namespace {

constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);
constexpr HRESULT kHandle = static_cast<HRESULT>(0x80070006);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT kAlreadyExists = static_cast<HRESULT>(0x800700B7);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);

constexpr GUID kInterfaceCategory = {0xA111F1F4, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kInfCategory = {0xA111F200, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};
constexpr GUID kObjectCategory = {0xA111F1EF, 0x5923, 0x47C0, {0x9A, 0x68, 0xD0, 0xBA, 0xFB, 0x57, 0x79, 0x01}};

std::mutex g_lock;
std::set<Session*> g_sessions;
std::set<void*> g_blocks;
std::vector<StoredObject> g_noObjects;

Session* FindSession(void* handle)
{
    auto* session = static_cast<Session*>(handle);
    return g_sessions.count(session) ? session : nullptr;
}

void* Allocate(std::size_t size)
{
    void* block = ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, size ? size : 1);
    if (block)
        g_blocks.insert(block);
    return block;
}

HRESULT Release(void* block)
{
    if (!block)
        return S_OK;
    if (!g_blocks.erase(block))
        return kInvalidArg;
    ::HeapFree(::GetProcessHeap(), 0, block);
    return S_OK;
}

std::string KeyText(const PropKey& key)
{
    char pid[16];
    std::snprintf(pid, sizeof(pid), "%04X", static_cast<unsigned>(key.pid));
    return GuidText(key.fmtid) + ":" + pid;
}

std::string PropertyText(const Property& property)
{
    return KeyText(KeyOf(property)) + " type=" + Hex32(property.type) + " size=" + Hex32(property.size) +
           " value=" + BytesText(property.value, property.size);
}

std::string ResultText(HRESULT result)
{
    return " -> " + Hex32(static_cast<std::uint32_t>(result));
}

// The stand-in that the converter hooks where ntdll lacks the function: this
// library lies in an image folder, and the converter (a test program, or its
// DLL beside one) beside the program.
std::wstring StandInBesideTheProgram()
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    const std::string name = platform::StandInFileName();
    return folder + std::wstring(name.begin(), name.end());
}

// Whether the calling thread may create a registry transaction: the real
// library does at start-up, and the converter may have forbidden it.
std::string ProbeRegistryTransaction()
{
    using create_t = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, void*, ULONG);
    for (const std::wstring& module : {std::wstring(L"ntdll.dll"), StandInBesideTheProgram()}) {
        HMODULE handle = module.empty() ? nullptr : ::LoadLibraryW(module.c_str());
        auto create = handle ? reinterpret_cast<create_t>(
                                   reinterpret_cast<void*>(::GetProcAddress(handle, "NtCreateRegistryTransaction")))
                             : nullptr;
        if (!create)
            continue;
        HANDLE transaction = nullptr;
        const LONG status = create(&transaction, TRANSACTION_ALL_ACCESS, nullptr, 0);
        if (status < 0)
            return "NtCreateRegistryTransaction refused " + Hex32(static_cast<std::uint32_t>(status));
        ::CloseHandle(transaction);
        return "NtCreateRegistryTransaction created";
    }
    return "NtCreateRegistryTransaction missing";
}

HRESULT CheckInitialize(const Initialize* block)
{
    if (!block || !block->image)
        return kPointer;
    const OfflineImage& image = *block->image;
    if (block->version != kInitializeVersion || block->zero != 0 || image.magic != kOfflineImageMagic || !image.key ||
        !image.systemFolder || !*image.systemFolder)
        return kInvalidArg;
    return S_OK;
}

std::vector<std::uint8_t> Bytes(const void* data, std::size_t size)
{
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return begin ? std::vector<std::uint8_t>(begin, begin + size) : std::vector<std::uint8_t>();
}

// What the real library adds to a new network configuration and the converter
// reads back after its commit.
void AddInterfaceProperties(Session& session, StoredObject& object)
{
    const std::uint32_t luidIndex = session.NextLuidIndex();
    object.properties.push_back({{kInterfaceCategory, 8}, kTypeUInt32, Bytes(&luidIndex, sizeof(luidIndex))});
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    object.properties.push_back({{kInfCategory, 40}, kTypeByteArray, Bytes(&now, sizeof(now))});
}

HRESULT BuildObject(const Property* properties, std::uint32_t count, StoredObject& object)
{
    bool hasId = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Property& property = properties[i];
        if (object.Find(KeyOf(property)) || (property.size && !property.value))
            return kInvalidArg;
        object.properties.push_back({KeyOf(property), property.type, Bytes(property.value, property.size)});
        const PropKey idKey{kObjectCategory, 2};
        if (SameKey(KeyOf(property), idKey) && property.type == kTypeGuid && property.size == sizeof(GUID)) {
            std::memcpy(&object.id.instance, property.value, sizeof(GUID));
            hasId = true;
        }
    }
    if (!hasId && FAILED(::CoCreateGuid(&object.id.instance)))
        return kOutOfMemory;
    return S_OK;
}

}  // namespace

extern "C" {

HRESULT WINAPI NetSetupInitialize(const Initialize* block, void** handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string line = "NetSetupInitialize";
    HRESULT result = CheckInitialize(block);
    if (block && block->image) {
        line += " version=" + std::to_string(block->version) + " magic=" + Hex32(block->image->magic) +
                " key=" + (block->image->key ? "set" : "null") +
                " folder=" + (block->image->systemFolder ? ToUtf8(block->image->systemFolder) : "null");
    }
    if (SUCCEEDED(result) && !handle)
        result = kPointer;
    if (SUCCEEDED(result))
        result = InjectedFault("NetSetupInitialize");
    std::string probe;
    if (SUCCEEDED(result)) {
        probe = ProbeRegistryTransaction();
        auto session = std::make_unique<Session>(block->image->key, block->image->systemFolder);
        session->Load();
        *handle = session.get();
        g_sessions.insert(session.release());
    }
    Record(line + ResultText(result));
    if (!probe.empty())
        Record("  " + probe);
    return result;
}

HRESULT WINAPI NetSetupGetObjectPropertyKeys(void* handle, std::uint32_t type, const GUID* instance, PropKey* keys,
                                             std::uint32_t capacity, std::uint32_t* count, std::uint32_t* required)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string line = "NetSetupGetObjectPropertyKeys type=" + Hex32(type) + " instance=" + InstanceText(instance) +
                       " buffer=" + (keys ? "set" : "null") + " capacity=" + std::to_string(capacity);
    HRESULT result = InjectedFault("NetSetupGetObjectPropertyKeys");
    Session* session = FindSession(handle);
    StoredObject* object = nullptr;
    if (SUCCEEDED(result) && !session)
        result = kHandle;
    else if (SUCCEEDED(result) && (!required || (!keys && capacity)))
        result = kPointer;
    else if (SUCCEEDED(result) && !(object = instance ? session->Find(type, *instance) : nullptr))
        result = kNotFound;
    if (SUCCEEDED(result)) {
        const auto size = static_cast<std::uint32_t>(object->properties.size());
        if (keys && capacity < size)
            result = kInsufficientBuffer;
        for (std::uint32_t i = 0; SUCCEEDED(result) && keys && i < size; ++i)
            keys[i] = object->properties[i].key;
        *required = size;
        if (count && SUCCEEDED(result))
            *count = keys ? size : 0;
        line += ResultText(result) + " required=" + std::to_string(size);
    } else {
        line += ResultText(result);
    }
    Record(line);
    return result;
}

HRESULT WINAPI NetSetupGetObjects(void* handle, std::uint32_t type, void* reserved1, std::uintptr_t reserved2,
                                  std::uint32_t reserved3, void* reserved4, std::uint32_t filterCount,
                                  const ObjectFilter* filters, std::uint32_t* count, ObjectRecord** objects)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string line = "NetSetupGetObjects type=" + Hex32(type) + " filters=" + std::to_string(filterCount);
    std::string details;
    HRESULT result = InjectedFault("NetSetupGetObjects");
    Session* session = FindSession(handle);
    if (SUCCEEDED(result) && !session)
        result = kHandle;
    else if (SUCCEEDED(result) && (reserved1 || reserved2 || reserved3 || reserved4))
        result = kInvalidArg;
    else if (SUCCEEDED(result) && (!count || !objects || (filterCount && !filters)))
        result = kPointer;
    for (std::uint32_t i = 0; SUCCEEDED(result) && i < filterCount; ++i) {
        details += "  filter op=" + Hex32(filters[i].operation) + " " + PropertyText(filters[i].value) + "\n";
        if (filters[i].operation != kFilterPropertyEquals)
            result = kInvalidArg;
    }
    std::vector<const StoredObject*> found;
    for (const auto& object : SUCCEEDED(result) ? session->Objects() : g_noObjects) {
        bool passes = object.id.type == type;
        for (std::uint32_t i = 0; passes && i < filterCount; ++i)
            passes = PropertyEquals(object, filters[i].value);
        if (passes)
            found.push_back(&object);
    }
    if (SUCCEEDED(result)) {
        *count = static_cast<std::uint32_t>(found.size());
        *objects = nullptr;
        if (!found.empty()) {
            *objects = static_cast<ObjectRecord*>(Allocate(found.size() * sizeof(ObjectRecord)));
            for (std::size_t i = 0; i < found.size(); ++i)
                (*objects)[i].id = found[i]->id;
        }
        line += ResultText(result) + " count=" + std::to_string(found.size());
    } else {
        line += ResultText(result);
    }
    Record(line + (details.empty() ? "" : "\n" + details.substr(0, details.size() - 1)));
    return result;
}

HRESULT WINAPI NetSetupFreeObjects(std::uint32_t count, ObjectRecord* objects)
{
    std::lock_guard<std::mutex> guard(g_lock);
    HRESULT result = InjectedFault("NetSetupFreeObjects");
    if (SUCCEEDED(result))
        result = Release(objects);
    Record("NetSetupFreeObjects count=" + std::to_string(count) + ResultText(result));
    return result;
}

HRESULT WINAPI NetSetupGetObjectProperties(void* handle, std::uint32_t type, const GUID* instance,
                                           std::uintptr_t reserved, std::uint32_t requestCount,
                                           const PropertyRequest* requests, std::uint32_t* count, Property** properties)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string line = "NetSetupGetObjectProperties type=" + Hex32(type) + " instance=" + InstanceText(instance) +
                       " requests=" + std::to_string(requestCount);
    HRESULT result = InjectedFault("NetSetupGetObjectProperties");
    Session* session = FindSession(handle);
    StoredObject* object = nullptr;
    if (SUCCEEDED(result) && !session)
        result = kHandle;
    else if (SUCCEEDED(result) && reserved)
        result = kInvalidArg;
    else if (SUCCEEDED(result) && (!count || !properties || (requestCount && !requests)))
        result = kPointer;
    else if (SUCCEEDED(result) && !(object = instance ? session->Find(type, *instance) : nullptr))
        result = kNotFound;
    if (SUCCEEDED(result)) {
        std::size_t total = requestCount * sizeof(Property);
        for (std::uint32_t i = 0; i < requestCount; ++i) {
            const StoredProperty* stored = object->Find(PropKey{requests[i].fmtid, requests[i].pid});
            total += stored ? stored->bytes.size() : 0;
        }
        auto* block = requestCount ? static_cast<std::uint8_t*>(Allocate(total)) : nullptr;
        auto* records = reinterpret_cast<Property*>(block);
        std::uint8_t* values = block + requestCount * sizeof(Property);
        for (std::uint32_t i = 0; i < requestCount; ++i) {
            records[i].fmtid = requests[i].fmtid;
            records[i].pid = requests[i].pid;
            // A property the object lacks reads as empty: type 0, size 0, no value.
            const StoredProperty* stored = object->Find(PropKey{requests[i].fmtid, requests[i].pid});
            if (!stored)
                continue;
            records[i].type = stored->type;
            records[i].size = static_cast<std::uint32_t>(stored->bytes.size());
            if (!stored->bytes.empty()) {
                std::memcpy(values, stored->bytes.data(), stored->bytes.size());
                records[i].value = values;
                values += stored->bytes.size();
            }
        }
        *count = requestCount;
        *properties = records;
    }
    Record(line + ResultText(result));
    return result;
}

HRESULT WINAPI NetSetupFreeObjectProperties(std::uint32_t count, Property* properties)
{
    std::lock_guard<std::mutex> guard(g_lock);
    HRESULT result = InjectedFault("NetSetupFreeObjectProperties");
    if (SUCCEEDED(result))
        result = Release(properties);
    Record("NetSetupFreeObjectProperties count=" + std::to_string(count) + ResultText(result));
    return result;
}

HRESULT WINAPI NetSetupCreateObject(void* handle, std::uint32_t type, std::uint32_t count, const Property* properties,
                                    GUID* instance)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string line = "NetSetupCreateObject type=" + Hex32(type) + " count=" + std::to_string(count) +
                       " properties=" + (properties ? "set" : "null");
    std::string details;
    for (std::uint32_t i = 0; properties && i < count; ++i)
        details += "\n  property " + PropertyText(properties[i]);
    HRESULT result = InjectedFault("NetSetupCreateObject");
    Session* session = FindSession(handle);
    StoredObject object{};
    object.id.type = type;
    if (SUCCEEDED(result) && !session)
        result = kHandle;
    else if (SUCCEEDED(result) && (!instance || (count && !properties)))
        result = kPointer;
    if (SUCCEEDED(result))
        result = BuildObject(properties, count, object);
    if (SUCCEEDED(result) && session->Find(type, object.id.instance))
        result = kAlreadyExists;
    if (SUCCEEDED(result)) {
        if (type == 2)
            AddInterfaceProperties(*session, object);
        session->Objects().push_back(object);
        *instance = object.id.instance;
        line += ResultText(result) + " instance=" + GuidText(object.id.instance);
    } else {
        line += ResultText(result);
    }
    Record(line + details);
    return result;
}

HRESULT WINAPI NetSetupCommit(void* handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    HRESULT result = InjectedFault("NetSetupCommit");
    Session* session = FindSession(handle);
    if (SUCCEEDED(result) && !session)
        result = kHandle;
    if (SUCCEEDED(result))
        session->Save();
    Record("NetSetupCommit" + ResultText(result));
    return result;
}

HRESULT WINAPI NetSetupClose(void* handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    HRESULT result = InjectedFault("NetSetupClose");
    Session* session = FindSession(handle);
    if (SUCCEEDED(result) && !session)
        result = kHandle;
    if (SUCCEEDED(result)) {
        g_sessions.erase(session);
        delete session;
    }
    Record("NetSetupClose" + ResultText(result));
    return result;
}

}  // extern "C"
