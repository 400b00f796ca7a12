#pragma once
// An XML document over TinyXML: parsing with fixed error texts, creation with
// a declaration, root lookup and printing with a fixed layout.

#include "framework/xml/xml_node.h"

#include <boost/shared_ptr.hpp>

#include <string>

class TiXmlDocument;

class XmlDocument {
public:
    XmlDocument(boost::shared_ptr<TiXmlDocument> document, XmlNode node);

    static XmlDocument Parse(const std::string& text);
    static boost::shared_ptr<TiXmlDocument> ParseText(const std::string& text);
    // The text as is up to 128 bytes; longer, its first 128 bytes (fewer if
    // that would split a UTF-8 sequence), "..., length: " and its full length.
    static std::string CutForMessage(const std::string& text);
    // A new document whose first child is a declaration with these texts.
    static XmlDocument CreateDocument(const std::string& version, const std::string& encoding,
                                      const std::string& standalone);

    // The first child element of the document node with this tag name (case-sensitive).
    XmlNode GetRoot(const std::string& name) const;
    // The handle of the document node itself: add the root element to it.
    XmlNode GetDocumentNode() const { return node_; }
    // Four blanks per level of indent, "\n" line breaks.
    std::string ToString() const;

private:
    boost::shared_ptr<TiXmlDocument> document_;
    XmlNode node_;
};
