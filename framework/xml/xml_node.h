#pragma once
// A handle to a node of a TinyXML document. Every handle shares ownership of
// its document, so a node stays usable after the document's own variable is
// gone. Lookups throw the framework's exceptions instead of returning nothing.

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlNode;

class XmlNode {
public:
    // An empty handle.
    XmlNode();
    XmlNode(boost::shared_ptr<TiXmlDocument> document, TiXmlNode* node);
    XmlNode(const XmlNode&) = default;
    XmlNode& operator=(const XmlNode&) = default;
    // The source is left empty.
    XmlNode(XmlNode&& other) noexcept;
    XmlNode& operator=(XmlNode&& other) noexcept;

    bool IsEmpty() const { return node_ == nullptr; }

    // TinyXML's value of the node: the tag name of an element.
    std::string GetName() const;
    // GetName, or empty text (and an error in the log) for an empty handle.
    std::string GetNameSafe() const noexcept;

    // Every child in document order, whatever its kind. An empty handle has none.
    std::vector<XmlNode> GetChildNodes() const;
    // Child elements only: a text or comment whose value happens to equal the
    // name is not a match.
    std::vector<XmlNode> GetChildrenByName(const std::string& name) const;
    XmlNode GetChild(const std::string& name) const;
    bool HasChild(const std::string& name) const;

    // Only elements carry attributes; on any other node an attribute is missing.
    std::string GetAttribute(const std::string& name) const;
    // Leaves `value` as it was when the attribute is missing.
    bool TryGetAttribute(const std::string& name, std::string& value) const;
    void SetAttribute(const std::string& name, const std::string& value);

    // Appends a new element as the last child and returns its handle.
    XmlNode AddChild(const std::string& name);

    // The first text child of an element; empty text otherwise.
    std::string GetText() const;

private:
    boost::shared_ptr<TiXmlDocument> document_;
    TiXmlNode* node_ = nullptr;
};
