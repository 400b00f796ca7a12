#pragma once
// Case handling of text. Lower-casing uses a fixed table, so key and value
// names compare the same on every system whatever its locale; the comparisons
// below use the C run-time's case-insensitive functions instead.

#include <string>

namespace strings {

// Builds the lower-case table once per process; later calls return at once.
void InitCaseTables();

// Every code unit replaced by its lower-case form; surrogates are left as they are.
std::wstring ToLower(const std::wstring& text);

bool EqualsNoCase(const std::wstring& left, const std::wstring& right);
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);
bool EndsWithNoCase(const std::string& text, const std::string& suffix);

// Splits at the first case-insensitive occurrence of `separator`. Without one
// the result is false and `before` and `after` keep their contents.
bool SplitAtFirstNoCase(const std::wstring& text, const std::wstring& separator, std::wstring& before,
                        std::wstring& after);

// Orders names without regard to case, for maps looked up by a name as a
// user or a file writes it.
struct less_no_case_t {
    bool operator()(const std::wstring& left, const std::wstring& right) const;
};

}  // namespace strings
