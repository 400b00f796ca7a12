#include "framework/xml/xml_document.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/format/format.h"
#include "framework/strings/number_text.h"
#include "framework/xml/xml_nesting.h"

#include <boost/make_shared.hpp>

#include <tinyxml.h>

#include <utility>
#include <vector>

namespace {

const std::size_t kMessageSourceLimit = 128;

std::string ParseErrorText(const TiXmlDocument& document)
{
    const std::string id = strings::ToString(document.ErrorId());
    const char* description = document.ErrorDesc();
    if (description && *description)
        return strings::FormatPositional("XML error: [%1]. Error code: [%2].", description, id);
    return strings::FormatPositional("XML error: [%1].", id);
}

bool IsUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

XmlDocument::XmlDocument(boost::shared_ptr<TiXmlDocument> document, XmlNode node)
    : document_(std::move(document)), node_(std::move(node))
{
}

XmlDocument XmlDocument::Parse(const std::string& text)
{
    boost::shared_ptr<TiXmlDocument> document = ParseText(text);
    TiXmlNode* node = document.get();
    return XmlDocument(document, XmlNode(document, node));
}

boost::shared_ptr<TiXmlDocument> XmlDocument::ParseText(const std::string& text)
{
    try {
        // TinyXML recurses once per level when it parses, prints and destroys.
        if (xml::NestsDeeperThan(text, xml::kMaxNestingDepth))
            throw exc::exc_base_t(
                strings::FormatPositional("XML error: [Elements are nested more than %1 levels deep.].",
                                          strings::ToString(static_cast<unsigned long long>(xml::kMaxNestingDepth))));
        // In UTF-8 TinyXML takes a lead byte and the bytes after it as one
        // character without looking at them; zeros after the end keep a cut
        // sequence at the end from reading past the buffer.
        const std::string padded = text + std::string(3, '\0');
        const auto document = boost::make_shared<TiXmlDocument>();
        document->Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        if (document->Error())
            throw exc::exc_base_t(ParseErrorText(*document));
        return document;
    } catch (const std::exception& e) {
        exc::RethrowWithTrace(
            strings::FormatPositional("Failed to parse XML content. Source content: [%1].", CutForMessage(text)), e);
    }
}

std::string XmlDocument::CutForMessage(const std::string& text)
{
    if (text.size() <= kMessageSourceLimit)
        return text;
    // A message must stay valid UTF-8, so a sequence cut in two is left out whole.
    std::size_t cut = kMessageSourceLimit;
    for (int step = 0; step < 3 && cut > 0 && IsUtf8Continuation(text[cut]); ++step)
        --cut;
    return text.substr(0, cut) + "..., length: " + strings::ToString(static_cast<unsigned long long>(text.size()));
}

XmlDocument XmlDocument::CreateDocument(const std::string& version, const std::string& encoding,
                                        const std::string& standalone)
{
    const auto document = boost::make_shared<TiXmlDocument>();
    document->LinkEndChild(new TiXmlDeclaration(version, encoding, standalone));
    TiXmlNode* node = document.get();
    return XmlDocument(document, XmlNode(document, node));
}

XmlNode XmlDocument::GetRoot(const std::string& name) const
{
    std::vector<XmlNode> roots = node_.GetChildrenByName(name);
    if (roots.empty())
        throw exc::runtime_exc_t(strings::FormatPositional("XML root node [%1] was not found.", name));
    return std::move(roots.front());
}

std::string XmlDocument::ToString() const
{
    try {
        if (!document_)
            throw exc::runtime_exc_t(exc::LogicalErrorText());
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        printer.SetLineBreak("\n");
        document_->Accept(&printer);
        return printer.Str();
    } catch (const std::exception& e) {
        exc::RethrowWithTrace(
            strings::FormatPositional("%1: Failed to serialize (friendly: %2).", "XmlDocument", "true"), e);
    }
}
