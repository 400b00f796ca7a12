#include "framework/xml/xml_node.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"

#include <tinyxml.h>

#include <utility>

namespace {

const char kUninitializedNode[] = "Unable to retrieve name of the uninitialized node.";

std::string SetAttributeFailure(const std::string& name, const std::string& value)
{
    return strings::FormatPositional("Failed to set attribute value. Attribute: [%1]. Value: [%2].", name, value);
}

TiXmlElement* AsElement(TiXmlNode* node)
{
    return node ? node->ToElement() : nullptr;
}

}  // namespace

XmlNode::XmlNode() = default;

XmlNode::XmlNode(boost::shared_ptr<TiXmlDocument> document, TiXmlNode* node)
    : document_(std::move(document)), node_(node)
{
}

XmlNode::XmlNode(XmlNode&& other) noexcept
    : document_(std::move(other.document_)), node_(std::exchange(other.node_, nullptr))
{
}

XmlNode& XmlNode::operator=(XmlNode&& other) noexcept
{
    if (this != &other) {
        document_ = std::move(other.document_);
        node_ = std::exchange(other.node_, nullptr);
    }
    return *this;
}

std::string XmlNode::GetName() const
{
    if (!node_)
        throw exc::runtime_exc_t(kUninitializedNode);
    return node_->ValueStr();
}

std::string XmlNode::GetNameSafe() const noexcept
{
    try {
        return GetName();
    } catch (const std::exception& e) {
        logging::LogErrorWithException("Failed to get XML node name safe.", e);
    } catch (...) {
    }
    return std::string();
}

std::vector<XmlNode> XmlNode::GetChildNodes() const
{
    std::vector<XmlNode> children;
    if (!node_)
        return children;
    for (TiXmlNode* child = node_->FirstChild(); child; child = child->NextSibling())
        children.emplace_back(document_, child);
    return children;
}

std::vector<XmlNode> XmlNode::GetChildrenByName(const std::string& name) const
{
    std::vector<XmlNode> matches;
    for (XmlNode& child : GetChildNodes()) {
        if (child.GetName() == name && AsElement(child.node_))
            matches.push_back(std::move(child));
    }
    return matches;
}

XmlNode XmlNode::GetChild(const std::string& name) const
{
    std::vector<XmlNode> matches = GetChildrenByName(name);
    if (matches.empty()) {
        throw exc::runtime_exc_t(
            strings::FormatPositional("No XML node with name [%1] found inside node [%2].", name, GetNameSafe()));
    }
    return std::move(matches.front());
}

bool XmlNode::HasChild(const std::string& name) const
{
    return node_ && !GetChildrenByName(name).empty();
}

std::string XmlNode::GetAttribute(const std::string& name) const
{
    std::string value;
    if (!TryGetAttribute(name, value))
        throw exc::runtime_exc_t(strings::FormatPositional("Attribute value is not specified. Attribute: [%1].", name));
    return value;
}

bool XmlNode::TryGetAttribute(const std::string& name, std::string& value) const
{
    const TiXmlElement* element = AsElement(node_);
    const std::string* found = element ? element->Attribute(name) : nullptr;
    if (!found)
        return false;
    value = *found;
    return true;
}

void XmlNode::SetAttribute(const std::string& name, const std::string& value)
{
    TiXmlElement* element = AsElement(node_);
    if (!element)
        throw exc::runtime_exc_t(SetAttributeFailure(name, value));
    try {
        element->SetAttribute(name, value);
    } catch (const std::exception& e) {
        exc::RethrowWithMessage(SetAttributeFailure(name, value), e);
    }
}

XmlNode XmlNode::AddChild(const std::string& name)
{
    if (!node_) {
        throw exc::runtime_exc_t(
            strings::FormatPositional("Failed to create XML element [%1]. Parent node is not specified.", name));
    }
    // The parent owns the element from here on, also if linking fails.
    TiXmlNode* child = node_->LinkEndChild(new TiXmlElement(name));
    if (!child)
        throw exc::runtime_exc_t(exc::LogicalErrorText());
    return XmlNode(document_, child);
}

std::string XmlNode::GetText() const
{
    const TiXmlElement* element = AsElement(node_);
    if (!element)
        return std::string();
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText())
            return text->ValueStr();
    }
    return std::string();
}
