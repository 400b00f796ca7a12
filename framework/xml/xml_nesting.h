#pragma once
// How deep TinyXML would nest elements when it parses a text. TinyXML parses,
// prints and destroys a document recursively, one call per level, so a text
// nested a few thousand levels deep overflows the stack. The text is measured
// before TinyXML sees it.

#include <cstddef>
#include <string>

namespace xml {

// Deeper documents are refused.
constexpr std::size_t kMaxNestingDepth = 256;

// True when parsing the text would open more than `limit` elements inside one
// another. The scan follows TinyXML's own reading of the text (comments, CDATA,
// quoted attribute values, entities and UTF-8 sequences it skips as a whole),
// so no markup hidden from this count is seen by TinyXML, and it stops where
// TinyXML stops with an error.
bool NestsDeeperThan(const std::string& text, std::size_t limit);

}  // namespace xml
