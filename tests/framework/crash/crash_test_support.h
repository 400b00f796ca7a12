#pragma once
// Helpers shared by the crash handler's tests.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace crash_test {

// The text of each log line after its section ("ERR |" and "WARN|" kept).
inline std::vector<std::string> LogTexts(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("| ");
        if (at != std::string::npos)
            texts.push_back(line.substr(at + 2));
    }
    return texts;
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

inline std::size_t CountStartingWith(const std::vector<std::string>& texts, const std::string& start)
{
    return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.compare(0, start.size(), start) == 0;
    }));
}

inline std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// A FILETIME the given number of minutes before now.
inline FILETIME MinutesAgo(unsigned minutes)
{
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t value = ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
                                static_cast<std::uint64_t>(minutes) * 600000000ULL;
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

}  // namespace crash_test
