#pragma once
// Reading the values of config.xml: numbers, bools and words from attributes,
// texts from attributes and elements. An absent or unreadable value is unset
// and nothing is logged; only invalid UTF-8 throws.

#include "framework/xml/xml_node.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace toolssvc {

// A decimal number at the start of the text, after leading white space; what
// follows it is ignored. A leading minus, an overflow or no number gives unset.
boost::optional<std::uint32_t> ReadOptionalNumberAttribute(const XmlNode& element, const std::string& name);
boost::optional<std::int32_t> ReadOptionalIntAttribute(const XmlNode& element, const std::string& name);
// The first white-space-delimited word; unset when there is none.
boost::optional<std::wstring> ReadOptionalStringAttribute(const XmlNode& element, const std::string& name);
// The attribute's whole text; unset when the attribute is absent.
boost::optional<std::wstring> ReadOptionalTextAttribute(const XmlNode& element, const std::string& name);
// ParseBool of the attribute's text; unset when the attribute is absent.
boost::optional<bool> ReadOptionalBoolAttribute(const XmlNode& element, const std::string& name);

// Lower-cased and without any blank: "true" or "1" is true, "false" or "0"
// false, anything else unset.
boost::optional<bool> ParseBool(const std::string& utf8Text);

// The element's first text child; empty text when it has none.
std::wstring ReadElementText(const XmlNode& element);

// UTF-8 to UTF-16, refusing any invalid sequence with exc::win_sys_exc_t
// "Multibyte UTF8 string cannot be converted to unicode string. Source string: [%1]".
std::wstring StrictUtf8ToWide(const std::string& text);

}  // namespace toolssvc
