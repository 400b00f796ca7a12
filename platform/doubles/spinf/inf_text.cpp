/*
 * Turns an INF file's bytes into text and reads back the key of each line as the file spells it.
 * Decode picks UTF-16, UTF-8 or the ANSI code page by the byte order mark. Parse walks the text,
 * opens a section at each "[name]" header and hands every other line to ReadLine, whose
 * line_reader_t splits the line into fields and keeps only what decides the key. Sections are
 * filed under their lowercased names, so a repeated header appends to the same list, and Line
 * looks a line up the same way by zero-based index.
 */
#include "platform/doubles/spinf/inf_text.h"

#include <windows.h>

#include <cwctype>
#include <utility>

namespace spinf_double {
namespace {

// Ctrl+Z ends an INF file wherever it stands.
const wchar_t kEndOfFile = L'\x1A';

bool IsBlank(wchar_t c)
{
    // "\r" counts as a blank, so CRLF line ends need no handling of their own.
    return c != L'\n' && std::iswspace(c);
}

bool AtEnd(const std::wstring& text, std::size_t position)
{
    // A Ctrl+Z ends the text for every scan, so nothing after it is read.
    return position >= text.size() || text[position] == kEndOfFile;
}

bool AtLineEnd(const std::wstring& text, std::size_t position)
{
    return AtEnd(text, position) || text[position] == L'\n';
}

std::size_t LineEnd(const std::wstring& text, std::size_t position)
{
    while (!AtLineEnd(text, position))
        ++position;
    return position;
}

std::wstring Lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// One logical line, field by field. Only what decides the key is kept: the
// text left of the "=", the first field and the number of fields.
class line_reader_t {
public:
    // `position` is held by reference: the reader moves the caller's position as it goes.
    line_reader_t(const std::wstring& text, std::size_t& position) : text_(text), at_(position) {}

    InfLine Read()
    {
        while (!AtLineEnd(text_, at_)) {
            const wchar_t c = text_[at_];
            if (c == L'"') {
                ReadQuoted();
            } else if (c == L';') {
                // The comment ends the line; the loop stops on the line break it leaves at.
                at_ = LineEnd(text_, at_);
            } else if (c == L'\\') {
                ReadBackslash();
            } else if (c == L'=' && keyAllowed_) {
                // field_ never holds trailing blanks, which wait in blanks_, so "Name = x" gives
                // the key "Name".
                key_ = field_;
                hasKey_ = true;
                keyAllowed_ = false;
                StartField();
                ++at_;
            } else if (c == L',') {
                // An "=" after the first comma is text of a field.
                EndField();
                keyAllowed_ = false;
                ++at_;
            } else if (IsBlank(c)) {
                // Blanks are held back and join the field only if more text follows; leading
                // blanks are dropped.
                if (started_)
                    blanks_ += c;
                ++at_;
            } else {
                Append(at_, at_ + 1);
                ++at_;
            }
        }
        // Closes the last field, so fields_ is at least 1: "a" gives the key "a", "a, b" gives
        // none, and "=b" gives an empty key.
        EndField();
        InfLine line;
        line.hasKey = hasKey_ || fields_ == 1;
        if (line.hasKey)
            line.key = hasKey_ ? key_ : first_;
        return line;
    }

private:
    // Appends the file's text from `first` up to `last`. Blanks inside a
    // field stay; blanks at its ends do not.
    void Append(std::size_t first, std::size_t last)
    {
        field_ += blanks_;
        blanks_.clear();
        for (std::size_t at = first; at < last; ++at)
            field_ += text_[at] ? text_[at] : L' ';
        started_ = true;
    }

    void StartField()
    {
        field_.clear();
        blanks_.clear();
        started_ = false;
    }

    void EndField()
    {
        if (fields_++ == 0)
            first_ = field_;
        StartField();
    }

    // Up to the closing quote or the line's end; "" is one quote.
    void ReadQuoted()
    {
        // Flushes held blanks and marks the field started, so the blank in a "b" stays and the
        // field reads a b.
        Append(at_, at_);
        for (++at_; !AtLineEnd(text_, at_); ++at_) {
            // Commas, semicolons, "=" and backslashes inside quotes are text; a quote left open
            // runs to the line's end.
            if (text_[at_] != L'"') {
                field_ += text_[at_] ? text_[at_] : L' ';
            } else if (at_ + 1 < text_.size() && text_[at_ + 1] == L'"') {
                field_ += L'"';
                ++at_;
            } else {
                ++at_;
                return;
            }
        }
    }

    // Backslashes followed by nothing but blanks and a comment up to the line
    // break join the next line, whose leading blanks are dropped; followed by
    // anything else they are text.
    void ReadBackslash()
    {
        // Looks past the backslash, over further backslashes, blanks and a comment, to see what
        // follows.
        std::size_t next = at_;
        while (!AtEnd(text_, next)) {
            const wchar_t c = text_[next];
            if (c == L'\n') {
                // Blanks held before the backslash go too, so "a \" followed by the line "  b"
                // gives "ab".
                blanks_.clear();
                for (at_ = next + 1; !AtLineEnd(text_, at_) && IsBlank(text_[at_]);)
                    ++at_;
                return;
            }
            if (c == L';')
                next = LineEnd(text_, next);
            else if (c == L'\\' || IsBlank(c))
                ++next;
            else
                break;
        }
        // Followed by other text, the backslashes and blanks become text as they stand; at the end
        // of the text they are dropped.
        if (!AtEnd(text_, next))
            Append(at_, next);
        at_ = next;
    }

    // field_ is the field being built; blanks_ holds blanks not yet known to lie inside it.
    const std::wstring& text_;
    std::size_t& at_;
    std::wstring field_;
    std::wstring blanks_;
    bool started_ = false;
    bool keyAllowed_ = true;
    bool hasKey_ = false;
    std::wstring key_;
    // Counts fields ended after any "=", so the key itself is never counted; first_ is the first
    // of them.
    std::size_t fields_ = 0;
    std::wstring first_;
};

std::wstring Widen(const std::string& bytes, UINT codePage)
{
    // A failed size query also gives an empty text, since the string is sized by its result.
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
    // UTF-16 little-endian after an FF FE mark: two bytes per character, low byte first; an odd
    // last byte is dropped.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        return text;
    }
    // Fewer than three bytes never match this mark.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return Widen(bytes.substr(3), CP_UTF8);
    return Widen(bytes, CP_ACP);
}

InfLine ReadLine(const std::wstring& text, std::size_t& position)
{
    return line_reader_t(text, position).Read();
}

void InfText::Parse(const std::wstring& text)
{
    std::vector<InfLine>* section = nullptr;
    std::size_t at = 0;
    while (!AtEnd(text, at)) {
        const wchar_t c = text[at];
        if (c == L'\n' || IsBlank(c)) {
            ++at;
        } else if (c == L';') {
            at = LineEnd(text, at);
        } else if (c == L'[') {
            const std::size_t close = text.find(L']', at);
            // A "[" without a "]" on its own line stops the parse; sections read so far are kept.
            if (close == std::wstring::npos || close > LineEnd(text, at))
                return;  // SetupAPI refuses such a file
            // The name between the brackets is kept as written, blanks included, only lowercased.
            // Map nodes do not move, so the pointer stays valid as other sections are added.
            section = &sections_[Lower(text.substr(at + 1, close - at - 1))];
            // Text after the "]" on the header line is ignored.
            at = LineEnd(text, close);
        } else {
            InfLine line = ReadLine(text, at);
            // Lines before any header are still read, to move past them, then dropped.
            if (section)
                section->push_back(std::move(line));
        }
    }
}

const InfLine* InfText::Line(const std::wstring& section, unsigned index) const
{
    const auto found = sections_.find(Lower(section));
    if (found == sections_.end() || index >= found->second.size())
        return nullptr;
    // Points into the section's vector: valid only until Parse adds lines to that section.
    return &found->second[index];
}

}  // namespace spinf_double
