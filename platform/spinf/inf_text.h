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
    std::vector<std::wstring> order_;
    std::map<std::wstring, std::vector<InfLine>> sections_;
};

// The key of one logical line: the text left of the first "=" outside quotes,
// trimmed, quotes removed; no "=" means no key.
InfLine ParseLine(const std::wstring& line);

}  // namespace spinf_double
