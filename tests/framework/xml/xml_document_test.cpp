#include "framework/xml/xml_document.h"

#include "support/exception_checks.h"

#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>
#include <boost/weak_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using exc::message_part_t;
using test::ThrownBy;

std::vector<message_part_t> ParseFailureParts(const std::string& error, const std::string& source)
{
    return {message_part_t{error, false},
            message_part_t{"Failed to parse XML content. Source content: [" + source + "].", true}};
}

TEST(XmlDocumentParse, NonXmlTextLongerThanTheLimitGivesErrorAndCutSource)
{
    const std::string text(200, 'x');
    const auto e = ThrownBy<exc::exc_base_t>([&] { XmlDocument::Parse(text); });
    EXPECT_EQ(ParseFailureParts("XML error: [Error document empty.]. Error code: [12].",
                                std::string(128, 'x') + "..., length: 200"),
              e.GetParts());
}

TEST(XmlDocumentParse, ErrorsCarryTinyXmlDescriptionAndIdAndTheSource)
{
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "XML error: [Error document empty.]. Error code: [12]."},
        {"   ", "XML error: [Error document empty.]. Error code: [12]."},
        {"not xml at all", "XML error: [Error document empty.]. Error code: [12]."},
        {"<a>", "XML error: [Error reading Element value.]. Error code: [5]."},
        {"<a></b>", "XML error: [Error reading end tag.]. Error code: [8]."},
        {"<a b='1' b='2'/>", "XML error: [Error parsing Element.]. Error code: [3]."},
        {"<a x y/>", "XML error: [Error reading Attributes.]. Error code: [6]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = ThrownBy<exc::exc_base_t>([&] { XmlDocument::ParseText(c.text); });
        EXPECT_EQ(ParseFailureParts(c.error, c.text), e.GetParts());
    }
}

// Parses on a thread of its own and gives up waiting after a while, so a parser
// caught in a loop fails the test instead of hanging the suite. Gives the first
// part of the parse failure, or empty text when the text parsed.
boost::optional<std::string> ParseFailureInTime(const std::string& text)
{
    const auto outcome = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = outcome->get_future();
    std::thread([text, outcome] {
        try {
            XmlDocument::Parse(text);
            outcome->set_value(std::string());
        } catch (const exc::exc_base_t& e) {
            outcome->set_value(e.GetParts().at(0).text);
        } catch (...) {
            outcome->set_exception(std::current_exception());
        }
    }).detach();
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return boost::none;
    return result.get();
}

// Inputs that TinyXML 2.6.2 without Debian's security patches loops forever
// on, or asserts on: a lone UTF-8 lead byte 0xEF, and a declaration cut off
// after white space.
TEST(XmlDocumentParse, CraftedInputsEndInAnOrdinaryResult)
{
    EXPECT_EQ(boost::optional<std::string>("XML error: [Error reading Attributes.]. Error code: [6]."),
              ParseFailureInTime("\xEF\xBB\xBF<\xEF<"));
    EXPECT_EQ(boost::optional<std::string>(""), ParseFailureInTime("<?xml "));
}

std::string Repeated(const std::string& unit, std::size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

std::string Nested(std::size_t depth)
{
    return Repeated("<a>", depth) + Repeated("</a>", depth);
}

const std::string kTooDeep = "XML error: [Elements are nested more than 256 levels deep.].";

// TinyXML's recursion would overflow the stack long before this depth.
constexpr std::size_t kOverflowingDepth = 20000;

// The parts of the parse failure, or none when the text parsed. The parse runs
// on a thread whose stack holds TinyXML's recursion over any text used here:
// a text that got past the depth check then shows as parsed instead of
// overflowing the stack and ending the suite.
std::vector<message_part_t> ParseFailureOnALargeStack(const std::string& text)
{
    struct call_t {
        const std::string& text;
        std::vector<message_part_t> failure;
    } call{text, {}};
    const auto parse = [](void* argument) -> DWORD {
        auto& call = *static_cast<call_t*>(argument);
        try {
            XmlDocument::Parse(call.text);
        } catch (const exc::exc_base_t& e) {
            call.failure = e.GetParts();
        }
        return 0;
    };
    const HANDLE thread = ::CreateThread(nullptr, 256 << 20, parse, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    EXPECT_NE(nullptr, thread);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    return call.failure;
}

std::string FirstPart(const std::vector<message_part_t>& parts)
{
    return parts.empty() ? "parsed" : parts.front().text;
}

TEST(XmlDocumentParse, DocumentsNestedTooDeepAreRefusedBeforeTinyXmlParsesThem)
{
    const std::string text = Nested(kOverflowingDepth);
    EXPECT_EQ(ParseFailureParts(kTooDeep, XmlDocument::CutForMessage(text)), ParseFailureOnALargeStack(text));
}

TEST(XmlDocumentParse, TheDepthLimitCountsOpenElementsOnly)
{
    const XmlDocument deepest = XmlDocument::Parse(Nested(256));
    EXPECT_NE(std::string::npos, deepest.ToString().find(Repeated("    ", 255) + "<a />"));
    EXPECT_EQ(kTooDeep, ThrownBy<exc::exc_base_t>([] { XmlDocument::Parse(Nested(257)); }).GetParts().at(0).text);
    // Siblings, empty elements and markup inside comments, CDATA and attribute
    // values do not nest.
    const std::string shallow[] = {
        "<r>" + Repeated("<a></a><b/>", kOverflowingDepth) + "</r>", "<r><!--" + Repeated("<a>", 1000) + "--></r>",
        "<r><![CDATA[" + Repeated("<a>", 1000) + "]]></r>",          "<r b='" + Repeated("<a>", 1000) + "'/>",
        Nested(200) + "<!--" + Repeated("<a>", 1000) + "-->",
    };
    for (const std::string& text : shallow) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_NO_THROW(XmlDocument::Parse(text));
    }
}

// TinyXML reads past some close tags: a UTF-8 lead byte takes the "<" after
// it, a numeric entity runs to the next ";", and comments, CDATA and quoted
// attribute values hide markup. Each unit below opens one element in TinyXML's
// reading; a count that took the hidden close tags for real ones would let the
// stack overflow.
TEST(XmlDocumentParse, CloseTagsThatTinyXmlSkipsDoNotHideTheDepth)
{
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const std::string nested[] = {
        utf8 + Repeated("<a>\xC3</a>", kOverflowingDepth), "\xEF\xBB\xBF" + Repeated("<a>\xE2</a>", kOverflowingDepth),
        Repeated("<a>&#x</a>x;", kOverflowingDepth),       Repeated("<a>&#12</a>#3;", kOverflowingDepth),
        Repeated("<a b='</a>'>", kOverflowingDepth),       Repeated("<a b='&#x'></a>x;'>", kOverflowingDepth),
        Repeated("<a><!--</a>-->", kOverflowingDepth),     Repeated("<a><![CDATA[</a>]]>", kOverflowingDepth),
        Repeated("<a><!</a>", kOverflowingDepth),
    };
    for (const std::string& text : nested) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(kTooDeep, FirstPart(ParseFailureOnALargeStack(text)));
    }
}

TEST(XmlDocumentCutForMessage, KeepsShortTextsAndCutsLongOnesWithTheirLength)
{
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {std::string(128, 'a'), std::string(128, 'a')},
        {std::string(129, 'a'), std::string(128, 'a') + "..., length: 129"},
        {std::string(5000, 'b'), std::string(128, 'b') + "..., length: 5000"},
        // A sequence that would be cut in two is left out whole.
        {std::string(127, 'c') + euro + "d", std::string(127, 'c') + "..., length: 131"},
        {std::string(126, 'c') + euro + "d", std::string(126, 'c') + "..., length: 130"},
        {std::string(125, 'c') + euro + "dd", std::string(125, 'c') + euro + "..., length: 130"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, XmlDocument::CutForMessage(c.text)) << c.text.size();
}

TEST(XmlDocumentGetRoot, FindsTheRootByItsExactName)
{
    const XmlDocument document = XmlDocument::Parse("<?xml version=\"1.0\"?><Config version=\"2\"/>");
    EXPECT_EQ("2", document.GetRoot("Config").GetAttribute("version"));

    for (const std::string name : {"config", "CONFIG", "Config ", "Conf", "xml", ""}) {
        const auto e = ThrownBy<exc::runtime_exc_t>([&] { document.GetRoot(name); });
        EXPECT_EQ(test::OnlyMessage("XML root node [" + name + "] was not found."), e.GetParts());
    }
}

TEST(XmlDocumentGetRoot, SkipsACommentOrTextValuedLikeTheRoot)
{
    const XmlDocument document = XmlDocument::Parse("<!--Config-->\n<Config id=\"7\"/>");
    EXPECT_EQ("7", document.GetRoot("Config").GetAttribute("id"));

    const XmlDocument commentOnly = XmlDocument::Parse("<!--Config--><Other/>");
    EXPECT_THROW(commentOnly.GetRoot("Config"), exc::runtime_exc_t);
}

struct HandleSource {
    const char* how;
    std::function<XmlNode(const XmlDocument&)> get;
    const char* name;
};

// Each way of getting a handle; all of them must keep the document alive.
const std::vector<HandleSource>& HandleSources()
{
    static const std::vector<HandleSource> sources = {
        {"GetRoot", [](const XmlDocument& d) { return d.GetRoot("r"); }, "r"},
        {"GetChild", [](const XmlDocument& d) { return d.GetRoot("r").GetChild("c"); }, "c"},
        {"GetChildNodes", [](const XmlDocument& d) { return d.GetRoot("r").GetChildNodes().at(1); }, "c"},
        {"GetChildrenByName", [](const XmlDocument& d) { return d.GetRoot("r").GetChildrenByName("c").at(0); }, "c"},
        {"AddChild", [](const XmlDocument& d) { return d.GetRoot("r").AddChild("n"); }, "n"},
        {"GetDocumentNode", [](const XmlDocument& d) { return d.GetDocumentNode(); }, ""},
    };
    return sources;
}

TEST(XmlDocument, HandlesKeepTheDocumentAliveAfterEveryCopyIsGone)
{
    for (const auto& source : HandleSources()) {
        SCOPED_TRACE(source.how);
        boost::weak_ptr<TiXmlDocument> watch;
        XmlNode node;
        {
            const boost::shared_ptr<TiXmlDocument> parsed = XmlDocument::ParseText("<r>text<c a=\"v\"/></r>");
            watch = parsed;
            const XmlDocument document(parsed, XmlNode(parsed, parsed.get()));
            const XmlDocument copy = document;
            node = source.get(copy);
        }
        ASSERT_FALSE(watch.expired());
        ASSERT_FALSE(node.IsEmpty());
        EXPECT_EQ(source.name, node.GetName());
        node = XmlNode();
        EXPECT_TRUE(watch.expired());
    }
}

TEST(XmlDocument, ParsedHandleStaysUsable)
{
    XmlNode adapter;
    {
        const XmlDocument document = XmlDocument::Parse("<r><adapter name=\"eth0\">10.0.0.1</adapter></r>");
        adapter = document.GetRoot("r").GetChild("adapter");
    }
    EXPECT_EQ("eth0", adapter.GetAttribute("name"));
    EXPECT_EQ("10.0.0.1", adapter.GetText());
}

TEST(XmlDocumentToString, PrintsDeclarationAndFourBlankIndentWithNewLines)
{
    const XmlDocument document = XmlDocument::CreateDocument("1.0", "utf-8", "");
    XmlNode root = document.GetDocumentNode().AddChild("NetConfig");
    XmlNode adapter = root.AddChild("Adapter");
    adapter.SetAttribute("name", "eth0");
    adapter.AddChild("Ip").SetAttribute("address", "10.0.0.1");
    root.AddChild("Empty");

    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<NetConfig>\n"
        "    <Adapter name=\"eth0\">\n"
        "        <Ip address=\"10.0.0.1\" />\n"
        "    </Adapter>\n"
        "    <Empty />\n"
        "</NetConfig>\n",
        document.ToString());
}

TEST(XmlDocumentToString, DeclarationCarriesTheGivenTexts)
{
    const XmlDocument document = XmlDocument::CreateDocument("1.1", "UTF-16", "yes");
    const std::vector<XmlNode> children = document.GetDocumentNode().GetChildNodes();
    ASSERT_EQ(1u, children.size());
    EXPECT_EQ("<?xml version=\"1.1\" encoding=\"UTF-16\" standalone=\"yes\" ?>\n", document.ToString());
}

TEST(XmlDocumentToString, PrintedTextParsesBackToTheSameValues)
{
    const std::string awkward = "a<b & \"c\" 'd' &#x41; >";
    const XmlDocument document = XmlDocument::CreateDocument("1.0", "utf-8", "");
    document.GetDocumentNode().AddChild("r").SetAttribute("v", awkward);

    const XmlDocument reparsed = XmlDocument::Parse(document.ToString());
    EXPECT_EQ(awkward, reparsed.GetRoot("r").GetAttribute("v"));
    EXPECT_EQ(document.ToString(), reparsed.ToString());
}

TEST(XmlDocumentToString, ReprintsAParsedDocumentInTheFixedLayout)
{
    const XmlDocument document = XmlDocument::Parse("<a>\t<b x='1'><c>text</c></b>\r\n<!--note--></a>");
    EXPECT_EQ(
        "<a>\n"
        "    <b x=\"1\">\n"
        "        <c>text</c>\n"
        "    </b>\n"
        "    <!--note-->\n"
        "</a>\n",
        document.ToString());
}

}  // namespace
