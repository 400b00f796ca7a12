#pragma once
// A path or text held in UTF-8, UTF-16 or both. The file layer and the log
// receivers take paths in this form, so a caller passes whichever form it has
// and the other one is made only when something asks for it.

#include <boost/optional.hpp>

#include <string>

namespace util {

// Not safe for use from several threads at once: a getter may fill in the
// missing form.
class CUtfString {
public:
    // Holds neither form; both getters throw.
    CUtfString() = default;
    CUtfString(const std::string& utf8);
    CUtfString(const char* utf8);
    CUtfString(const std::wstring& utf16);
    CUtfString(const wchar_t* utf16);

    // The UTF-8 form, converted from the UTF-16 one on first use and kept.
    const std::string& GetUtf8() const;
    // The UTF-16 form, converted from the UTF-8 one on first use and kept.
    const std::wstring& GetUtf16() const;

private:
    mutable boost::optional<std::string> utf8_;
    mutable boost::optional<std::wstring> utf16_;
};

}  // namespace util
