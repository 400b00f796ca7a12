/*
 * Exercises parsing of the restore specification XML and the logging of its values. Small helpers
 * wrap text in a root element or in a lone element e, parse it with XmlDocument, and pass the node
 * to CZorvoToolsRestoreSpec::FromXml or to the attribute readers. Each test then checks which
 * optional members end up set and to what. The attribute reader tests fix how numbers, bools,
 * words, texts and UTF-8 are read, and the spec tests build on those readers for every attribute
 * and element text. ParametersBlockTest sends a parsed spec through WriteParameters into a
 * captured log and compares the exact lines, including the "not specified" forms for unset values.
 */
#include "toolssvc/spec/attribute_readers.h"
#include "toolssvc/spec/parameters_block.h"
#include "toolssvc/spec/restore_spec.h"

#include "framework/exc/win_sys_exc.h"
#include "framework/logging/log_section.h"
#include "framework/xml/xml_document.h"
#include "support/child_process.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/scratch_folder.h"
#include "toolssvc_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using toolssvc::CZorvoToolsRestoreSpec;
using toolssvc::SNetworkAddress;

// Parses the text and returns a copy of what FromXml yields for the root named
// ZorvoToolsRestoreSpec. The result is dereferenced without a check, so every caller expects
// FromXml to return a value for its input.
CZorvoToolsRestoreSpec Read(const std::string& xml)
{
    const XmlDocument document = XmlDocument::Parse(xml);
    return *CZorvoToolsRestoreSpec::FromXml(document.GetRoot("ZorvoToolsRestoreSpec"));
}

// The root element with the given attributes and children.
std::string Spec(const std::string& attributes, const std::string& children = std::string())
{
    // No blank is added after the attributes, so Spec("") yields "<ZorvoToolsRestoreSpec >", which
    // is still well-formed XML.
    return "<ZorvoToolsRestoreSpec " + attributes + ">" + children + "</ZorvoToolsRestoreSpec>";
}

// Gives the attribute readers a single element to work on without a full spec. The parsed document
// is local to this call, and the node is returned by value.
XmlNode Element(const std::string& xml)
{
    const XmlDocument document = XmlDocument::Parse(xml);
    return document.GetRoot("e");
}

// Reading skips leading blanks, stops at the first character that cannot continue the number, and
// yields none when the value is out of range. For example "  17 18" reads as 17, and "4294967296",
// one past the unsigned 32-bit maximum, is none for both readers.
TEST(AttributeReaders, NumbersAreReadLikeStreamExtraction)
{
    // Each text comes with the value expected from the unsigned reader and from the signed reader.
    // None marks a text that reader must reject.
    struct Case {
        const char* text;
        boost::optional<std::uint32_t> unsignedValue;
        boost::optional<std::int32_t> signedValue;
    };
    // A leading minus is rejected by the unsigned reader rather than wrapped around, and INT32_MIN
    // is the lowest value the signed reader still accepts. A leading plus is allowed by both.
    const Case cases[] = {
        {"2", 2u, 2},
        {"2abc", 2u, 2},
        {"  17 18", 17u, 17},
        {"abc", boost::none, boost::none},
        {"", boost::none, boost::none},
        {"-1", boost::none, -1},
        {" -5", boost::none, -5},
        {"4294967295", 4294967295u, boost::none},
        {"4294967296", boost::none, boost::none},
        {"-2147483648", boost::none, INT32_MIN},
        {"+7", 7u, 7},
    };
    for (const Case& c : cases) {
        // The text is pasted into the attribute unescaped, so no case may contain a quote or an
        // ampersand.
        const XmlNode element = Element(std::string("<e v=\"") + c.text + "\"/>");
        EXPECT_EQ(c.unsignedValue, toolssvc::ReadOptionalNumberAttribute(element, "v")) << c.text;
        EXPECT_EQ(c.signedValue, toolssvc::ReadOptionalIntAttribute(element, "v")) << c.text;
    }
    // An absent attribute gives none for both readers, the same as an empty one.
    const XmlNode bare = Element("<e/>");
    EXPECT_EQ(boost::none, toolssvc::ReadOptionalNumberAttribute(bare, "v"));
    EXPECT_EQ(boost::none, toolssvc::ReadOptionalIntAttribute(bare, "v"));
}

// ParseBool accepts only true, false, 1 and 0, in any case, after removing every space. So " TRUE
// " and "t r u e" count as true, but a tab is not removed, which makes "true\t" none, and "10" is
// none too.
TEST(AttributeReaders, BoolsIgnoreCaseAndBlanks)
{
    const std::pair<std::string, boost::optional<bool>> cases[] = {
        {"true", true}, {" TRUE ", true},     {"t r u e", true}, {"1", true},         {"False", false},
        {"0", false},   {"Yes", boost::none}, {"", boost::none}, {"10", boost::none}, {"true\t", boost::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, toolssvc::ParseBool(c.first)) << c.first;
}

// A string attribute is its first blank-separated word, so "  PCI\VEN_1 more text" yields only
// PCI\VEN_1, and an all-blank value counts as absent. A text attribute keeps the whole value,
// blanks included.
TEST(AttributeReaders, WordsAndTexts)
{
    const XmlNode element = Element("<e w=\"  PCI\\VEN_1 more text\" blank=\"   \" t=\" 10.0.0.1 x \"/>");
    EXPECT_EQ(std::wstring(L"PCI\\VEN_1"), toolssvc::ReadOptionalStringAttribute(element, "w"));
    EXPECT_EQ(boost::none, toolssvc::ReadOptionalStringAttribute(element, "blank"));
    EXPECT_EQ(boost::none, toolssvc::ReadOptionalStringAttribute(element, "missing"));
    EXPECT_EQ(std::wstring(L" 10.0.0.1 x "), toolssvc::ReadOptionalTextAttribute(element, "t"));
    // Valid multibyte input converts to the matching wide characters.
    EXPECT_EQ(std::wstring(L"\u00e9t\u00e9"), toolssvc::StrictUtf8ToWide("\xc3\xa9t\xc3\xa9"));
}

// Each malformed byte sequence makes StrictUtf8ToWide throw win_sys_exc_t carrying the same fixed
// message.
TEST(AttributeReaders, InvalidUtf8Throws)
{
    for (const std::string bad : {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80"}) {
        const auto e = test::ThrownBy<exc::win_sys_exc_t>([&] { toolssvc::StrictUtf8ToWide(bad); });
        EXPECT_THAT(e.what(), HasSubstr("Multibyte UTF8 string cannot be converted to unicode string."));
    }
}

// A root with no attributes and no children leaves every optional member unset rather than filled
// with a default.
TEST(RestoreSpec, RootAloneLeavesEverythingUnset)
{
    const CZorvoToolsRestoreSpec spec = Read("<ZorvoToolsRestoreSpec/>");
    EXPECT_FALSE(spec.networkMappings);
    EXPECT_FALSE(spec.defaultPolicy);
    EXPECT_FALSE(spec.uninstallAfterWork);
    EXPECT_FALSE(spec.installAzureTools);
    EXPECT_FALSE(spec.cmdTimeoutSec);
    EXPECT_FALSE(spec.delayBeforeCmdSec);
    EXPECT_FALSE(spec.notifications);
    EXPECT_FALSE(spec.waitAdaptersTimeout);
    EXPECT_FALSE(spec.ping);
}

// Only the first of each repeated section is read. The second SanPolicySpec with value 4, the
// second InstallAzureTools with its cmdTimeoutSec, and the second PingSpec are all ignored. Within
// the first section, malformed entries are handled differently depending on their kind.
TEST(RestoreSpec, FirstOccurrenceOfEachSectionCounts)
{
    const CZorvoToolsRestoreSpec spec =
        Read(Spec("uninstallAfterWork=\" TRUE \"",
                  "<SanPolicySpec defaultPolicy=\"2abc\"/><SanPolicySpec defaultPolicy=\"4\"/>"
                  "<InstallAzureTools/><InstallAzureTools cmdTimeoutSec=\"5\"/>"
                  "<PingSpec IntervalSec=\"-5\" RetryCount=\"0\"><Address IPAddress=\"10.0.0.1\"/><Address/></PingSpec>"
                  "<PingSpec><Address IPAddress=\"10.9.9.9\"/></PingSpec>"
                  "<NotifyAfterNetworkConfigurationSpec>"
                  "<NotifyAfterNetworkConfiguration Address=\"127.0.0.1\" Port=\"7000\" TicketId=\"t-1\"/>"
                  "<NotifyAfterNetworkConfiguration Port=\" \"/>"
                  "</NotifyAfterNetworkConfigurationSpec>"));
    EXPECT_EQ(true, spec.uninstallAfterWork);
    // "2abc" reads as 2, because the number reader stops at the first letter.
    EXPECT_EQ(2u, spec.defaultPolicy);
    // An empty InstallAzureTools element on its own sets installAzureTools to true.
    EXPECT_EQ(true, spec.installAzureTools);
    // cmdTimeoutSec is taken only from the first InstallAzureTools, which has none.
    EXPECT_FALSE(spec.cmdTimeoutSec);
    ASSERT_TRUE(spec.ping);
    // IntervalSec is read as a signed number, so -5 is kept as written, and RetryCount 0 is set
    // rather than treated as absent.
    EXPECT_EQ(-5, spec.ping->IntervalSec);
    EXPECT_EQ(0, spec.ping->RetryCount);
    EXPECT_FALSE(spec.ping->PingFromAllAddresses);
    // The Address element without an IPAddress is dropped rather than stored as an empty entry.
    EXPECT_EQ(std::vector<std::wstring>{L"10.0.0.1"}, spec.ping->addresses);
    ASSERT_TRUE(spec.notifications);
    // A notification entry is kept even when it has no usable attribute: the blank Port counts as
    // unset and the entry still takes a place in the list.
    ASSERT_EQ(2u, spec.notifications->size());
    EXPECT_EQ(std::wstring(L"127.0.0.1"), (*spec.notifications)[0].Address);
    EXPECT_EQ(std::wstring(L"7000"), (*spec.notifications)[0].Port);
    EXPECT_EQ(std::wstring(L"t-1"), (*spec.notifications)[0].TicketId);
    EXPECT_FALSE((*spec.notifications)[1].Address);
    EXPECT_FALSE((*spec.notifications)[1].Port);
}

// A NetworkMapping takes either Address and NetMask attributes or Address child elements. When
// both are present the attributes are used and the children are ignored.
TEST(RestoreSpec, MappingAddressForms)
{
    const CZorvoToolsRestoreSpec spec =
        Read(Spec("",
                  "<NetworkMappingSpec waitAdaptersTimeout=\"-1\">"
                  // Attribute form wins over children.
                  "<NetworkMapping PciSlotNumber=\"3\" Address=\" 10.0.0.5 x\" NetMask=\"255.255.255.0\">"
                  "<Address><IPAddress>10.9.9.9</IPAddress><NetMask>255.0.0.0</NetMask></Address>"
                  "</NetworkMapping>"
                  // Element form: an entry without NetMask is skipped.
                  "<NetworkMapping DeviceInstanceId=\"PCI\\VEN_1 rest\" IsDhcp=\"no\">"
                  "<Address><IPAddress>10.0.0.6</IPAddress></Address>"
                  "<Address><IPAddress>10.0.0.7</IPAddress><NetMask>255.255.0.0</NetMask><Gateway>10.0.0.1</Gateway>"
                  "</Address>"
                  "<DnsServer>10.0.0.2</DnsServer><DnsServer/>"
                  "</NetworkMapping>"
                  "<NetworkMapping IsDhcp=\"1\"/>"
                  "</NetworkMappingSpec>"));
    // -1 is rejected by the unsigned reader, so waitAdaptersTimeout stays unset.
    EXPECT_FALSE(spec.waitAdaptersTimeout);
    ASSERT_TRUE(spec.networkMappings);
    ASSERT_EQ(3u, spec.networkMappings->size());
    const auto& first = (*spec.networkMappings)[0];
    EXPECT_EQ(3u, first.PciSlotNumber);
    EXPECT_EQ(std::vector<SNetworkAddress>{(SNetworkAddress{L"10.0.0.5", L"255.255.255.0", L""})}, first.addresses);
    EXPECT_FALSE(first.DnsServers);
    const auto& second = (*spec.networkMappings)[1];
    // DeviceInstanceId is also read as a word, so the trailing "rest" is dropped.
    EXPECT_EQ(std::wstring(L"PCI\\VEN_1"), second.DeviceInstanceId);
    // "no" is not a form ParseBool accepts, so IsDhcp stays unset.
    EXPECT_FALSE(second.IsDhcp);
    // The first child Address lacks a NetMask and is skipped. The second keeps all three parts.
    EXPECT_EQ(std::vector<SNetworkAddress>{(SNetworkAddress{L"10.0.0.7", L"255.255.0.0", L"10.0.0.1"})},
              second.addresses);
    // An empty DnsServer element is kept as an empty string, unlike an empty ping Address.
    EXPECT_EQ((std::vector<std::wstring>{L"10.0.0.2", L""}), second.DnsServers);
    const auto& third = (*spec.networkMappings)[2];
    EXPECT_EQ(true, third.IsDhcp);
    // A mapping with no Address in either form leaves addresses unset rather than empty.
    EXPECT_FALSE(third.addresses);
    EXPECT_FALSE(third.PciSlotNumber);
}

// An empty section is told apart from a missing one: its list is set but holds no entries.
TEST(RestoreSpec, EmptySectionsAreSetAndEmpty)
{
    const CZorvoToolsRestoreSpec spec =
        Read(Spec("", "<NetworkMappingSpec/><NotifyAfterNetworkConfigurationSpec/><PingSpec/>"));
    EXPECT_TRUE(spec.networkMappings && spec.networkMappings->empty());
    EXPECT_TRUE(spec.notifications && spec.notifications->empty());
    // An empty PingSpec sets both ping and its address list.
    EXPECT_TRUE(spec.ping && spec.ping->addresses && spec.ping->addresses->empty());
}

// Invalid bytes make the whole read throw wherever they appear: a root attribute, a mapping
// attribute, element text, a ping address or a notification attribute. Other malformed values are
// instead dropped or left unset.
TEST(RestoreSpec, InvalidUtf8AnywhereFailsTheRead)
{
    const std::string bad = "\xff\xfe";
    const std::string documents[] = {
        Spec("uninstallAfterWork=\"tr" + bad + "ue\""),
        Spec("", "<NetworkMappingSpec><NetworkMapping DeviceInstanceId=\"PCI" + bad + "\"/></NetworkMappingSpec>"),
        Spec("", "<NetworkMappingSpec><NetworkMapping><DnsServer>1" + bad +
                     "</DnsServer></NetworkMapping></NetworkMappingSpec>"),
        Spec("", "<PingSpec><Address IPAddress=\"10" + bad + "\"/></PingSpec>"),
        Spec("", "<NotifyAfterNetworkConfigurationSpec><NotifyAfterNetworkConfiguration TicketId=\"" + bad +
                     "\"/></NotifyAfterNetworkConfigurationSpec>"),
    };
    for (const std::string& xml : documents)
        EXPECT_THROW(Read(xml), exc::win_sys_exc_t) << xml;
}

// Reads the example configuration next to the test program, so the values checked here must change
// together with that file.
TEST(RestoreSpec, ExampleConfigurationHoldsTheDemoValues)
{
    // The file's raw bytes are parsed, so its text passes through the same strict UTF-8 conversion
    // as the inline documents.
    const CZorvoToolsRestoreSpec spec = Read(test::ReadFileBytes(test::TestProgramFolder() + L"\\example_config.xml"));
    EXPECT_EQ(true, spec.uninstallAfterWork);
    EXPECT_EQ(1u, spec.defaultPolicy);
    EXPECT_EQ(true, spec.installAzureTools);
    EXPECT_EQ(60u, spec.cmdTimeoutSec);
    ASSERT_TRUE(spec.networkMappings);
    ASSERT_EQ(2u, spec.networkMappings->size());
    const auto& slot3 = (*spec.networkMappings)[0];
    EXPECT_EQ(3u, slot3.PciSlotNumber);
    EXPECT_EQ(false, slot3.IsDhcp);
    EXPECT_EQ(std::vector<SNetworkAddress>{(SNetworkAddress{L"10.0.0.5", L"255.255.255.0", L"10.0.0.1"})},
              slot3.addresses);
    EXPECT_EQ(std::vector<std::wstring>{L"10.0.0.2"}, slot3.DnsServers);
    const auto& slot4 = (*spec.networkMappings)[1];
    EXPECT_EQ(4u, slot4.PciSlotNumber);
    EXPECT_EQ(true, slot4.IsDhcp);
    EXPECT_FALSE(slot4.addresses);
    ASSERT_TRUE(spec.notifications);
    ASSERT_EQ(1u, spec.notifications->size());
    EXPECT_EQ(std::wstring(L"127.0.0.1"), spec.notifications->front().Address);
    // Only the presence of Port is checked, not its value.
    EXPECT_TRUE(spec.notifications->front().Port);
    EXPECT_EQ(std::wstring(L"demo-ticket"), spec.notifications->front().TicketId);
    ASSERT_TRUE(spec.ping);
    EXPECT_EQ(3, spec.ping->RetryCount);
    EXPECT_EQ(std::vector<std::wstring>{L"127.0.0.1"}, spec.ping->addresses);
}

// Runs WriteParameters on a parsed spec into a log whose lines the capture collects, so each test
// compares the exact text written.
class ParametersBlockTest : public ::testing::Test {
protected:
    std::vector<std::string> Block(const std::string& xml)
    {
        // Clearing first keeps lines from an earlier Block call out of the result.
        capture_.Clear();
        toolssvc::WriteParameters(section_, Read(xml));
        return capture_.Lines();
    }

    // Members are built in declaration order, so the log exists before the section and the capture
    // that both use it.
    boost::shared_ptr<logging::log_t> log_ = boost::make_shared<logging::log_t>();
    logging::log_section_t section_{"tools", log_};
    test::LogCapture capture_{log_};
};

// With nothing set, every scalar line shows not specified, and the timeout lines keep their sec
// suffix after it. The network mapping and notification parts add no lines here. The block is
// framed by a blank line, the banner and another blank line at each end.
TEST_F(ParametersBlockTest, RootAlone)
{
    EXPECT_THAT(Block("<ZorvoToolsRestoreSpec/>"),
                ElementsAre("tools    | ", "tools    | =-=-=-=-=-=-=-=-=-= Service Parameters =-=-=-=-=-=-=-=-=-=",
                            "tools    | ", "tools    | defaultPolicy:            not specified",
                            "tools    | uninstallAfterWork:       not specified",
                            "tools    | installAzureTools:        not specified",
                            "tools    | installAzureToolsTimeout: not specified sec",
                            "tools    | installAzureToolsDelay:   not specified sec",
                            "tools    | waitAdaptersTimeout:      not specified sec",
                            "tools    | Ping:        not specified", "tools    | ",
                            "tools    | =-=-=-=-=-=-=-=-=-= Service Parameters =-=-=-=-=-=-=-=-=-=", "tools    | "));
}

TEST_F(ParametersBlockTest, ValuesAndTheirUnsetForms)
{
    // "Yes" is not accepted and prints as not specified. In mapping 1 the only child Address lacks
    // a NetMask and is skipped, leaving an ADDRESSES heading with nothing under it. In mapping 2
    // the attribute form is kept without a NetMask, and that NetMask prints as not specified.
    const auto lines = Block(
        Spec("uninstallAfterWork=\"Yes\"",
             "<SanPolicySpec defaultPolicy=\"2abc\"/><InstallAzureTools/>"
             "<NetworkMappingSpec waitAdaptersTimeout=\"30\">"
             "<NetworkMapping PciSlotNumber=\"3\" IsDhcp=\"false\">"
             "<Address><IPAddress>10.0.0.5</IPAddress></Address></NetworkMapping>"
             "<NetworkMapping DeviceInstanceId=\"PCI\\VEN_1\" Address=\"10.0.0.6\"><DnsServer>10.0.0.2</DnsServer>"
             "<DnsServer>10.0.0.3</DnsServer></NetworkMapping>"
             "</NetworkMappingSpec>"
             "<PingSpec IntervalSec=\"2\"/>"));
    // Each DNS server gets its own line under the DNS heading, indented to the value column. A
    // Ping section with only IntervalSec prints not specified for everything else.
    const std::vector<std::string> expected = {
        "tools    | ",
        "tools    | =-=-=-=-=-=-=-=-=-= Service Parameters =-=-=-=-=-=-=-=-=-=",
        "tools    | ",
        "tools    | defaultPolicy:            2",
        "tools    | uninstallAfterWork:       not specified",
        "tools    | installAzureTools:        true",
        "tools    | installAzureToolsTimeout: not specified sec",
        "tools    | installAzureToolsDelay:   not specified sec",
        "tools    | waitAdaptersTimeout:      30 sec",
        "tools    | Network adapter mapping #1:",
        "tools    |   pciSlotNumber:     3",
        "tools    |   deviceInstanceId:  not specified",
        "tools    |   isDhcp:            false",
        "tools    |   ADDRESSES:",
        "tools    |   DNS:               not specified",
        "tools    | Network adapter mapping #2:",
        "tools    |   pciSlotNumber:     not specified",
        "tools    |   deviceInstanceId:  PCI\\VEN_1",
        "tools    |   isDhcp:            not specified",
        "tools    |   ADDRESSES:",
        "tools    |     address:         10.0.0.6",
        "tools    |     netmask:         not specified",
        "tools    |     gateway:         not specified",
        "tools    |   DNS:",
        "tools    |                      10.0.0.2",
        "tools    |                      10.0.0.3",
        "tools    | Ping:        ",
        "tools    |   Ping Interval, sec:      2",
        "tools    |   Retry Count:             not specified",
        "tools    |   Ping From All Addresses: not specified",
        "tools    |   Destination addresses:   not specified",
        "tools    | ",
        "tools    | =-=-=-=-=-=-=-=-=-= Service Parameters =-=-=-=-=-=-=-=-=-=",
        "tools    | ",
    };
    EXPECT_EQ(expected, lines);
}

// Retry Count is signed, so -1 prints as written, and ping destinations are numbered from 1 in
// document order.
TEST_F(ParametersBlockTest, PingDestinationsAreNumberedAndMinusOneIsUnset)
{
    const auto lines = Block(Spec("",
                                  "<NetworkMappingSpec waitAdaptersTimeout=\"-1\"/>"
                                  "<PingSpec RetryCount=\"-1\" PingFromAllAddresses=\"1\">"
                                  "<Address IPAddress=\"10.0.0.1\"/><Address IPAddress=\"fe80::1\"/></PingSpec>"));
    // A minus in front of an unsigned value leaves it unset rather than wrapping around.
    EXPECT_EQ("tools    | waitAdaptersTimeout:      not specified sec", lines.at(8));
    // Skipping the frame and the scalar lines at the start, and the three frame lines at the end,
    // leaves exactly the Ping block.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 9, lines.end() - 3),
                ElementsAre("tools    | Ping:        ", "tools    |   Ping Interval, sec:      not specified",
                            "tools    |   Retry Count:             -1", "tools    |   Ping From All Addresses: true",
                            "tools    |   Destination address #1: 10.0.0.1",
                            "tools    |   Destination address #2: fe80::1"));
}

}  // namespace
