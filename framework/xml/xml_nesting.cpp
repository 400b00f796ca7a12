#include "framework/xml/xml_nesting.h"

#include <cctype>
#include <cstring>

namespace xml {
namespace {

constexpr std::size_t kStop = static_cast<std::size_t>(-1);

// Until a declaration names it, TinyXML reads bytes; after a UTF-8 byte order
// mark or a UTF-8 declaration it steps over whole UTF-8 sequences.
enum class encoding_t { bytes, utf8 };

enum class node_t { declaration, comment, cdata, unknown, element };

// TinyXML's character classes, through the same run-time functions.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r';
}

bool IsNameStart(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || c == '_';
}

bool IsNameChar(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The bytes TinyXML takes as one character in UTF-8 mode, by the first byte.
std::size_t Utf8SequenceLength(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 1;
}

// Follows the text as TinyXML reads it, counting open elements. A position of
// kStop means TinyXML ends the parse there (an error or the end of the text),
// so nothing after it can nest deeper.
class nesting_scanner_t {
public:
    nesting_scanner_t(const std::string& text, std::size_t limit, encoding_t declared)
        : text_(text), limit_(limit), declared_(declared)
    {
    }

    bool NestsTooDeep();

private:
    // The text is handed to TinyXML with zero bytes after it, so reads past
    // its end see zeros, as here.
    char At(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
    bool StartsWith(std::size_t p, const char* literal) const;
    bool StartsWithNoCase(std::size_t p, const char* literal) const;

    std::size_t SkipSpace(std::size_t p) const;
    std::size_t Step(std::size_t p) const;
    std::size_t SkipEntity(std::size_t p) const;
    std::size_t SkipTo(std::size_t p, const char* end) const;
    std::size_t SkipText(std::size_t p) const;
    std::size_t SkipName(std::size_t p) const;
    std::size_t SkipAttribute(std::size_t p) const;
    std::size_t SkipDeclaration(std::size_t p) const;
    std::size_t SkipCloseTag(std::size_t p) const;
    // Past the start tag; `opened` tells whether content follows.
    std::size_t SkipStartTag(std::size_t p, bool& opened) const;
    node_t Identify(std::size_t p) const;
    // Past a node that is not an element.
    std::size_t SkipNode(node_t node, std::size_t p) const;

    const std::string& text_;
    const std::size_t limit_;
    const encoding_t declared_;
    encoding_t encoding_ = encoding_t::bytes;
    bool encodingKnown_ = false;
};

bool nesting_scanner_t::StartsWith(std::size_t p, const char* literal) const
{
    for (; *literal; ++literal, ++p) {
        if (At(p) != *literal)
            return false;
    }
    return true;
}

bool nesting_scanner_t::StartsWithNoCase(std::size_t p, const char* literal) const
{
    for (; *literal; ++literal, ++p) {
        if (std::tolower(static_cast<unsigned char>(At(p))) != *literal)
            return false;
    }
    return true;
}

std::size_t nesting_scanner_t::SkipSpace(std::size_t p) const
{
    for (;;) {
        if (encoding_ == encoding_t::utf8 &&
            (StartsWith(p, "\xEF\xBB\xBF") || StartsWith(p, "\xEF\xBF\xBE") || StartsWith(p, "\xEF\xBF\xBF")))
            p += 3;
        else if (At(p) != '\0' && IsSpace(At(p)))
            ++p;
        else
            return p;
    }
}

// One character of text or of an attribute value. A UTF-8 lead byte takes the
// bytes after it whatever they are, "<" and quotes included.
std::size_t nesting_scanner_t::Step(std::size_t p) const
{
    if (encoding_ == encoding_t::utf8) {
        const std::size_t length = Utf8SequenceLength(At(p));
        if (length > 1)
            return p + length;
    }
    return At(p) == '&' ? SkipEntity(p) : p + 1;
}

// A numeric entity runs to the next ";" and is checked only back to the last
// "x" or "#" before it, so it may take markup along.
std::size_t nesting_scanner_t::SkipEntity(std::size_t p) const
{
    if (At(p + 1) != '#' || At(p + 2) == '\0')
        return p + 1;
    const bool hex = At(p + 2) == 'x';
    if (hex && At(p + 3) == '\0')
        return kStop;
    std::size_t end = p + (hex ? 3 : 2);
    while (At(end) != '\0' && At(end) != ';')
        ++end;
    if (At(end) == '\0')
        return kStop;
    for (std::size_t q = end - 1; At(q) != (hex ? 'x' : '#'); --q) {
        if (hex ? !IsHexDigit(At(q)) : !(At(q) >= '0' && At(q) <= '9'))
            return kStop;
    }
    return end + 1;
}

// Up to and past `end`, character by character.
std::size_t nesting_scanner_t::SkipTo(std::size_t p, const char* end) const
{
    while (At(p) != '\0' && !StartsWith(p, end)) {
        p = Step(p);
        if (p == kStop)
            return kStop;
    }
    return At(p) == '\0' ? kStop : p + std::strlen(end);
}

// Text content up to the "<" that ends it.
std::size_t nesting_scanner_t::SkipText(std::size_t p) const
{
    const std::size_t end = SkipTo(p, "<");
    return end == kStop || At(end) == '\0' ? kStop : end - 1;
}

std::size_t nesting_scanner_t::SkipName(std::size_t p) const
{
    if (!IsNameStart(At(p)))
        return kStop;
    while (IsNameChar(At(p)))
        ++p;
    return p;
}

std::size_t nesting_scanner_t::SkipAttribute(std::size_t p) const
{
    p = SkipName(SkipSpace(p));
    if (p == kStop)
        return kStop;
    p = SkipSpace(p);
    if (At(p) != '=')
        return kStop;
    p = SkipSpace(p + 1);
    const char quote = At(p);
    if (quote == '\'' || quote == '"') {
        const char end[] = {quote, '\0'};
        p = SkipTo(p + 1, end);
    } else {
        while (At(p) != '\0' && !IsSpace(At(p)) && At(p) != '/' && At(p) != '>') {
            if (At(p) == '\'' || At(p) == '"')
                return kStop;
            ++p;
        }
    }
    return p == kStop || At(p) == '\0' ? kStop : p;
}

std::size_t nesting_scanner_t::SkipDeclaration(std::size_t p) const
{
    p += 5;  // "<?xml"
    while (At(p) != '\0') {
        if (At(p) == '>')
            return p + 1;
        p = SkipSpace(p);
        if (At(p) == '\0')
            return kStop;
        if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "encoding") || StartsWithNoCase(p, "standalone")) {
            p = SkipAttribute(p);
            if (p == kStop)
                return kStop;
        } else {
            while (At(p) != '\0' && At(p) != '>' && !IsSpace(At(p)))
                ++p;
        }
    }
    return kStop;
}

// "</", the name, blanks and ">". A name other than the open element's makes
// TinyXML stop, which only makes this count more than it parses.
std::size_t nesting_scanner_t::SkipCloseTag(std::size_t p) const
{
    p += 2;
    while (IsNameChar(At(p)))
        ++p;
    p = SkipSpace(p);
    return At(p) == '>' ? p + 1 : kStop;
}

std::size_t nesting_scanner_t::SkipStartTag(std::size_t p, bool& opened) const
{
    p = SkipName(SkipSpace(p + 1));
    if (p == kStop || At(p) == '\0')
        return kStop;
    for (;;) {
        p = SkipSpace(p);
        if (At(p) == '\0')
            return kStop;
        if (At(p) == '/') {
            opened = false;
            return At(p + 1) == '>' ? p + 2 : kStop;
        }
        if (At(p) == '>') {
            opened = true;
            return p + 1;
        }
        p = SkipAttribute(p);
        if (p == kStop)
            return kStop;
    }
}

node_t nesting_scanner_t::Identify(std::size_t p) const
{
    if (StartsWithNoCase(p, "<?xml"))
        return node_t::declaration;
    if (StartsWith(p, "<!--"))
        return node_t::comment;
    if (StartsWith(p, "<![CDATA["))
        return node_t::cdata;
    if (StartsWith(p, "<!"))
        return node_t::unknown;
    return IsNameStart(At(p + 1)) ? node_t::element : node_t::unknown;
}

std::size_t nesting_scanner_t::SkipNode(node_t node, std::size_t p) const
{
    switch (node) {
    case node_t::declaration: return SkipDeclaration(p);
    case node_t::comment: {
        // Byte by byte; an unended comment runs to the end of the text.
        p += 4;
        while (At(p) != '\0' && !StartsWith(p, "-->"))
            ++p;
        return At(p) == '\0' ? kStop : p + 3;
    }
    case node_t::cdata:
        p += 9;
        while (At(p) != '\0' && !StartsWith(p, "]]>"))
            ++p;
        return At(p) == '\0' ? kStop : p + 3;
    default:
        while (At(p) != '\0' && At(p) != '>')
            ++p;
        return At(p) == '\0' ? kStop : p + 1;
    }
}

bool nesting_scanner_t::NestsTooDeep()
{
    if (StartsWith(0, "\xEF\xBB\xBF")) {
        encoding_ = encoding_t::utf8;
        encodingKnown_ = true;
    }
    std::size_t depth = 0;
    for (std::size_t p = SkipSpace(0); p != kStop && At(p) != '\0'; p = p == kStop ? kStop : SkipSpace(p)) {
        if (At(p) != '<') {
            // Text ends a document; inside an element it is content.
            p = depth == 0 ? kStop : SkipText(p);
        } else if (depth > 0 && StartsWith(p, "</")) {
            p = SkipCloseTag(p);
            --depth;
        } else {
            const node_t node = Identify(p);
            if (node != node_t::element) {
                p = SkipNode(node, p);
                if (node == node_t::declaration && depth == 0 && !encodingKnown_) {
                    encoding_ = declared_;
                    encodingKnown_ = true;
                }
                continue;
            }
            bool opened = false;
            p = SkipStartTag(p, opened);
            if (p != kStop && opened && ++depth > limit_)
                return true;
        }
    }
    return false;
}

}  // namespace

bool NestsDeeperThan(const std::string& text, std::size_t limit)
{
    // Which encoding a declaration selects depends on its entities; both
    // readings are measured.
    return nesting_scanner_t(text, limit, encoding_t::bytes).NestsTooDeep() ||
           nesting_scanner_t(text, limit, encoding_t::utf8).NestsTooDeep();
}

}  // namespace xml
