#pragma once
// A registry key of a test's own below Software\ZorvoTest of a root, built and
// read with the plain registry functions (never with the code under test) and
// removed with everything in it when the object goes.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace test {

using bytes_t = std::vector<unsigned char>;

// Bytes of a wide text exactly as given, embedded and missing NULs included.
bytes_t WideBytes(const std::wstring& text);

template <typename T>
bytes_t NumberBytes(T value)
{
    const auto* data = reinterpret_cast<const unsigned char*>(&value);
    return bytes_t(data, data + sizeof(value));
}

// A fresh GUID as braced lower-case text.
std::wstring NewGuidText();

// Asks a scratch key to stay when its object goes.
struct keep_key_t {};

class scratch_key_t {
public:
    // Creates root\Software\ZorvoTest\<new GUID>.
    explicit scratch_key_t(HKEY root);
    // Creates or opens root\path and leaves it in place at the end: for
    // programs that prepare a registry for other programs to read.
    scratch_key_t(HKEY root, const std::wstring& path, keep_key_t);
    ~scratch_key_t();

    scratch_key_t(const scratch_key_t&) = delete;
    scratch_key_t& operator=(const scratch_key_t&) = delete;

    HKEY Root() const { return root_; }
    // Relative to Root().
    const std::wstring& Path() const { return path_; }

    // A second handle to the key or one of its subkeys, for the caller to own.
    HKEY Open(REGSAM access, const std::wstring& subPath = std::wstring()) const;

    // The subkey must exist unless `subPath` is empty.
    void Put(const std::wstring& name, DWORD type, const bytes_t& data, const std::wstring& subPath = std::wstring());
    // The text with one terminating NUL.
    void PutText(const std::wstring& name, DWORD type, const std::wstring& text,
                 const std::wstring& subPath = std::wstring());
    // Nothing happens when the value is missing.
    void DeleteValue(const std::wstring& name, const std::wstring& subPath = std::wstring());

    // Creates every missing key along the path.
    void CreateChild(const std::wstring& subPath);
    // A subkey that nobody may open for reading, but that can still be deleted.
    void CreateUnreadableChild(const std::wstring& subPath);
    // Deletes one key without subkeys.
    void DeleteChild(const std::wstring& subPath);
    // Deletes a key with everything below it.
    void DeleteTree(const std::wstring& subPath);
    bool HasChild(const std::wstring& subPath) const;
    // Names in the registry's enumeration order.
    std::vector<std::wstring> ChildNames(const std::wstring& subPath = std::wstring()) const;

    // Type and bytes of a value; type REG_NONE and no bytes when it is missing.
    std::pair<DWORD, bytes_t> Raw(const std::wstring& name, const std::wstring& subPath = std::wstring()) const;

private:
    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
    bool keep_ = false;
};

}  // namespace test
