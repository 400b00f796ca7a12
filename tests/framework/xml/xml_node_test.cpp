#include "framework/xml/xml_node.h"

#include "framework/xml/xml_document.h"
#include "support/log_capture.h"
#include "support/exception_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using test::OnlyMessage;
using test::ThrownBy;
using ::testing::ElementsAre;

std::vector<std::string> NamesOf(const std::vector<XmlNode>& nodes)
{
    std::vector<std::string> names;
    for (const auto& node : nodes)
        names.push_back(node.GetName());
    return names;
}

// A document whose root holds text, a comment, CDATA and a processing
// instruction beside its elements, several of them valued like the elements.
const char* MixedChildrenXml()
{
    return "<config>\n"
           "  text before\n"
           "  <!--adapter-->\n"
           "  <adapter id=\"1\"/>\n"
           "  adapter\n"
           "  <![CDATA[adapter]]>\n"
           "  <adapter id=\"2\">eth0</adapter>\n"
           "  <?adapter?>\n"
           "  <other/>\n"
           "</config>";
}

class XmlNodeMixedChildren : public ::testing::Test {
protected:
    const XmlDocument document_ = XmlDocument::Parse(MixedChildrenXml());
    const XmlNode config_ = document_.GetRoot("config");
};

TEST_F(XmlNodeMixedChildren, GetChildNodesListsEveryKindInDocumentOrder)
{
    EXPECT_THAT(NamesOf(config_.GetChildNodes()), ElementsAre("text before", "adapter", "adapter", "adapter", "adapter",
                                                              "adapter", "?adapter?", "other"));
}

TEST_F(XmlNodeMixedChildren, GetChildrenByNameYieldsOnlyElements)
{
    const std::vector<XmlNode> adapters = config_.GetChildrenByName("adapter");
    ASSERT_EQ(2u, adapters.size());
    EXPECT_EQ("1", adapters[0].GetAttribute("id"));
    EXPECT_EQ("2", adapters[1].GetAttribute("id"));
    EXPECT_EQ("eth0", adapters[1].GetText());

    EXPECT_TRUE(config_.GetChildrenByName("text before").empty());
    EXPECT_TRUE(config_.GetChildrenByName("?adapter?").empty());
    EXPECT_TRUE(config_.GetChildrenByName("Adapter").empty());
}

TEST_F(XmlNodeMixedChildren, GetChildGivesTheFirstElement)
{
    const XmlNode adapter = config_.GetChild("adapter");
    EXPECT_EQ("1", adapter.GetAttribute("id"));
    EXPECT_EQ("other", config_.GetChild("other").GetName());
}

TEST_F(XmlNodeMixedChildren, TextAndCommentsAreNotChildrenByName)
{
    // Each name below belongs only to a node that is not an element.
    const XmlDocument document = XmlDocument::Parse("<config><!--secret-->plain<![CDATA[raw]]><?pi?></config>");
    const XmlNode config = document.GetRoot("config");
    for (const std::string name : {"secret", "plain", "raw", "?pi?"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(config.HasChild(name));
        const auto e = ThrownBy<exc::runtime_exc_t>([&] { config.GetChild(name); });
        EXPECT_EQ(OnlyMessage("No XML node with name [" + name + "] found inside node [config]."), e.GetParts());
    }
    EXPECT_TRUE(config_.HasChild("adapter"));
    EXPECT_TRUE(config_.HasChild("other"));
}

TEST(XmlNode, ChildLookupsOnAnElementWithoutChildren)
{
    const XmlDocument document = XmlDocument::Parse("<r><leaf/></r>");
    const XmlNode leaf = document.GetRoot("r").GetChild("leaf");
    EXPECT_TRUE(leaf.GetChildNodes().empty());
    EXPECT_TRUE(leaf.GetChildrenByName("x").empty());
    EXPECT_FALSE(leaf.HasChild("x"));
    const auto e = ThrownBy<exc::runtime_exc_t>([&] { leaf.GetChild("x"); });
    EXPECT_EQ(OnlyMessage("No XML node with name [x] found inside node [leaf]."), e.GetParts());
}

TEST(XmlNodeAttributes, ReadsFoundAndMissingAttributes)
{
    const XmlDocument document =
        XmlDocument::Parse("<e name=\"eth0\" empty=\"\" quoted=\"a&quot;b &amp; c\" Case=\"upper\"/>");
    const XmlNode e = document.GetRoot("e");
    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"name", true, "eth0"},  {"empty", true, ""}, {"quoted", true, "a\"b & c"},
        {"Case", true, "upper"}, {"case", false, ""}, {"missing", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = "unchanged";
        EXPECT_EQ(c.found, e.TryGetAttribute(c.name, value));
        if (c.found) {
            EXPECT_EQ(c.value, value);
            EXPECT_EQ(c.value, e.GetAttribute(c.name));
            continue;
        }
        EXPECT_EQ("unchanged", value);
        const auto error = ThrownBy<exc::runtime_exc_t>([&] { e.GetAttribute(c.name); });
        EXPECT_EQ(OnlyMessage(std::string("Attribute value is not specified. Attribute: [") + c.name + "]."),
                  error.GetParts());
    }
}

TEST_F(XmlNodeMixedChildren, NodesOtherThanElementsHaveNoAttributes)
{
    const std::string printed = document_.ToString();
    const std::vector<XmlNode> children = config_.GetChildNodes();
    ASSERT_EQ(8u, children.size());
    // Text, comment, text, CDATA and processing instruction.
    for (const std::size_t index : {0u, 1u, 3u, 4u, 6u}) {
        XmlNode node = children[index];
        SCOPED_TRACE(node.GetName());
        std::string value = "unchanged";
        EXPECT_FALSE(node.TryGetAttribute("id", value));
        EXPECT_EQ("unchanged", value);
        EXPECT_EQ(OnlyMessage("Attribute value is not specified. Attribute: [id]."),
                  ThrownBy<exc::runtime_exc_t>([&] { node.GetAttribute("id"); }).GetParts());
        EXPECT_EQ(OnlyMessage("Failed to set attribute value. Attribute: [id]. Value: [9]."),
                  ThrownBy<exc::runtime_exc_t>([&] { node.SetAttribute("id", "9"); }).GetParts());
    }
    EXPECT_EQ(printed, document_.ToString());
}

TEST(XmlNodeAttributes, SetAttributeAddsAndReplaces)
{
    const XmlDocument document = XmlDocument::Parse("<e a=\"1\"/>");
    XmlNode e = document.GetRoot("e");
    e.SetAttribute("a", "2");
    e.SetAttribute("b", "x & y");
    EXPECT_EQ("2", e.GetAttribute("a"));
    EXPECT_EQ("x & y", e.GetAttribute("b"));
    EXPECT_EQ("<e a=\"2\" b=\"x &amp; y\" />\n", document.ToString());
}

TEST(XmlNodeText, GivesTheFirstTextChildOfAnElement)
{
    struct Case {
        const char* xml;
        const char* text;
    };
    const Case cases[] = {
        {"<r>hello</r>", "hello"},
        {"<r><!--note-->hello</r>", "hello"},
        {"<r><b>inner</b>after</r>", "after"},
        {"<r><b>inner</b></r>", ""},
        {"<r/>", ""},
        {"<r><![CDATA[<raw & text>]]></r>", "<raw & text>"},
        {"<r>x &amp; y</r>", "x & y"},
        {"<r>first<b/>second</r>", "first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(c.text, XmlDocument::Parse(c.xml).GetRoot("r").GetText());
    }
}

TEST(XmlNodeText, IsEmptyForNodesOtherThanElements)
{
    const XmlDocument document = XmlDocument::Parse("<r>hello<!--note--></r>");
    const std::vector<XmlNode> children = document.GetRoot("r").GetChildNodes();
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ("", children[0].GetText());
    EXPECT_EQ("", children[1].GetText());
    EXPECT_EQ("", XmlNode().GetText());
}

TEST(XmlNodeAddChild, AppendsElementsAsLastChildren)
{
    const XmlDocument document = XmlDocument::Parse("<r><a/></r>");
    XmlNode root = document.GetRoot("r");
    XmlNode b = root.AddChild("b");
    b.AddChild("c");
    EXPECT_THAT(NamesOf(root.GetChildNodes()), ElementsAre("a", "b"));
    EXPECT_EQ("c", root.GetChild("b").GetChild("c").GetName());
}

TEST(XmlNodeEmptyHandle, ThrowsOrAnswersWithoutTouchingANode)
{
    XmlNode empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_FALSE(empty.HasChild("a"));
    EXPECT_TRUE(empty.GetChildNodes().empty());
    EXPECT_TRUE(empty.GetChildrenByName("a").empty());
    std::string value = "unchanged";
    EXPECT_FALSE(empty.TryGetAttribute("a", value));
    EXPECT_EQ("unchanged", value);

    EXPECT_EQ(OnlyMessage("Unable to retrieve name of the uninitialized node."),
              ThrownBy<exc::runtime_exc_t>([&] { empty.GetName(); }).GetParts());
    EXPECT_EQ(OnlyMessage("Failed to create XML element [child]. Parent node is not specified."),
              ThrownBy<exc::runtime_exc_t>([&] { empty.AddChild("child"); }).GetParts());
    EXPECT_EQ(OnlyMessage("Failed to set attribute value. Attribute: [a]. Value: [1]."),
              ThrownBy<exc::runtime_exc_t>([&] { empty.SetAttribute("a", "1"); }).GetParts());
    EXPECT_EQ(OnlyMessage("Attribute value is not specified. Attribute: [a]."),
              ThrownBy<exc::runtime_exc_t>([&] { empty.GetAttribute("a"); }).GetParts());
}

TEST(XmlNodeEmptyHandle, GetNameSafeLogsTwoErrorsAndGivesEmptyText)
{
    test::LogCapture capture;
    EXPECT_EQ("", XmlNode().GetNameSafe());
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_LE(2u, lines.size());
    // Earlier tests' buffered lines may come first; these two must end the log.
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("         | ERR |Failed to get XML node name safe.",
                            "         | ERR |Unable to retrieve name of the uninitialized node."));

    capture.Clear();
    const XmlDocument document = XmlDocument::Parse("<r/>");
    EXPECT_EQ("r", document.GetRoot("r").GetNameSafe());
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(XmlNode, MoveLeavesTheSourceEmpty)
{
    const XmlDocument document = XmlDocument::Parse("<r><a/></r>");
    XmlNode source = document.GetRoot("r");
    XmlNode moved(std::move(source));
    EXPECT_TRUE(source.IsEmpty());
    EXPECT_EQ("r", moved.GetName());

    XmlNode assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_EQ("a", assigned.GetChild("a").GetName());

    const XmlNode copy = assigned;
    EXPECT_EQ("r", copy.GetName());
    EXPECT_EQ("r", assigned.GetName());
}

}  // namespace
