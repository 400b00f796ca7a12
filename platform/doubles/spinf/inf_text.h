#pragma once
// An INF file read again from its text, for what SetupAPI does not hand out:
// the key of a line as the file spells it, before %token% replacement.
// Sections that appear more than once are merged in the order of their first
// appearance, their lines appended, as SetupAPI numbers them.

#include <map>
#include <string>
#include <vector>

namespace spinf_double {

struct InfLine {
    bool hasKey = false;
    std::wstring key;
};

class InfText {
public:
    // Text in UTF-16 (with its byte order mark), UTF-8 (with its mark) or the
    // ANSI code page.
    static std::wstring Decode(const std::string& bytes);
    void Parse(const std::wstring& text);

    // Null when the section or the line does not exist.
    const InfLine* Line(const std::wstring& section, unsigned index) const;

private:
    std::map<std::wstring, std::vector<InfLine>> sections_;
};

// The key of the logical line that starts at `position` (its first character
// that is no blank), read as SetupAPI reads it: the text left of an "=" that
// comes before any "," outside quotes; without such an "=", the line's only
// field when it has one, else none. Quotes are removed ("" inside quotes is
// one quote), blanks around a field dropped, a "\" that ends a line (blanks
// or a comment may follow it) joins the next line, and ";" outside quotes
// starts a comment. `position` ends on the line's end.
InfLine ReadLine(const std::wstring& text, std::size_t& position);

}  // namespace spinf_double
