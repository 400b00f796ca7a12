#include "platform/spinf/inf_text.h"

#include <windows.h>

#include <cwctype>

namespace spinf_double {
namespace {

std::wstring Trim(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::wstring Lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The line without its comment; `continued` tells whether it ends in "\".
std::wstring WithoutComment(const std::wstring& line, bool& continued)
{
    bool quoted = false;
    std::wstring text;
    for (wchar_t c : line) {
        if (c == L'"')
            quoted = !quoted;
        else if (c == L';' && !quoted)
            break;
        text += c;
    }
    text = Trim(text);
    continued = !text.empty() && text.back() == L'\\';
    if (continued)
        text.pop_back();
    return text;
}

std::wstring Unquote(const std::wstring& text)
{
    std::wstring result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'"')
            result += text[i];
        else if (i + 1 < text.size() && text[i + 1] == L'"')
            result += text[++i];
    }
    return result;
}

std::wstring Widen(const std::string& bytes, UINT codePage)
{
    if (bytes.empty())
        return std::wstring();
    const int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], size);
    return text;
}

}  // namespace

std::wstring InfText::Decode(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return Widen(bytes.substr(3), CP_UTF8);
    return Widen(bytes, CP_ACP);
}

InfLine ParseLine(const std::wstring& line)
{
    InfLine result;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == L'"')
            quoted = !quoted;
        else if (line[i] == L'=' && !quoted) {
            result.hasKey = true;
            result.key = Unquote(Trim(line.substr(0, i)));
            break;
        }
    }
    return result;
}

void InfText::Parse(const std::wstring& text)
{
    std::vector<InfLine>* section = nullptr;
    std::wstring pending;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring raw = text.substr(start, end - start);
        start = end + 1;
        if (!raw.empty() && raw.back() == L'\r')
            raw.pop_back();
        bool continued = false;
        pending += WithoutComment(raw, continued);
        if (continued && start <= text.size())
            continue;
        const std::wstring line = Trim(pending);
        pending.clear();
        if (line.empty())
            continue;
        if (line.front() == L'[' && line.find(L']') != std::wstring::npos) {
            const std::wstring name = Lower(line.substr(1, line.find(L']') - 1));
            if (!sections_.count(name))
                order_.push_back(name);
            section = &sections_[name];
        } else if (section) {
            section->push_back(ParseLine(line));
        }
    }
}

const InfLine* InfText::Line(const std::wstring& section, unsigned index) const
{
    const auto found = sections_.find(Lower(section));
    if (found == sections_.end() || index >= found->second.size())
        return nullptr;
    return &found->second[index];
}

}  // namespace spinf_double
