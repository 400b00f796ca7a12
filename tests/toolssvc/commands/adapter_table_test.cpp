/*
 * Checks the text that toolssvc::BuildAdapterTable makes from fake adapters. One test pins the
 * exact layout for a single readable adapter. The other shows that unreadable fields print as n/a
 * while the rows after them and the next adapter still print, with a single warning for the broken
 * adapter.
 */
#include "toolssvc/commands/adapter_table.h"

#include "fake_adapter.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

namespace {

using ::testing::ElementsAre;

// The same banner line opens and closes the table.
const wchar_t kBanner[] = L"------------------------------------ADAPTERS------------------------------------\n";

TEST(AdapterTable, ListsEveryFieldUnderItsLabel)
{
    const auto adapter = boost::make_shared<test::fake_adapter_t>();
    adapter->pciSlotNumber = 3;
    // A negative index shows that the value prints as a signed number.
    adapter->instanceIndex = -1;
    EXPECT_EQ(std::wstring(L"\n") + kBanner +
                  L"Adapter #1\n"
                  L"\tNetwork adapter:     Fake adapter\n"
                  L"\tId:                  {3f1a9c2e-5b7d-4e2f-8a1b-0c9d8e7f6a5b}\n"
                  L"\tClass:               Net\n"
                  L"\tClassId:             {4d36e972-e325-11ce-bfc1-08002be10318}\n"
                  L"\tConnection:          lo\n"
                  L"\tLinked:              1\n"
                  L"\tConfigflags          0\n"
                  L"\tPciSlotNumber        3\n"
                  L"\tDeviceInstanceIndex: -1\n"
                  L"\tPnpInstanceId:       PCI\\VEN_8086&DEV_100F\\3&61AAA01&0&88\n"
                  L"\n" +
                  kBanner + L"\n",
              toolssvc::BuildAdapterTable({adapter}));
}

TEST(AdapterTable, UnreadableFieldsShowNotAvailableWithOneWarningPerAdapter)
{
    test::LogCapture log;
    const auto broken = boost::make_shared<test::fake_adapter_t>();
    // Two fields fail on the same adapter, yet only one warning line is expected.
    broken->classGuidFails = true;
    broken->interfacesFail = true;
    const auto whole = boost::make_shared<test::fake_adapter_t>();
    whole->connectionName = L"eth1";
    const std::wstring table = toolssvc::BuildAdapterTable({broken, whole});
    // The failed ClassId row does not stop the next row: Connection still prints its value.
    EXPECT_NE(std::wstring::npos, table.find(L"\tClassId:             n/a\n\tConnection:          lo\n"));
    // The Interfaces row is followed by a blank line and then the heading of the next adapter.
    EXPECT_NE(std::wstring::npos, table.find(L"\tInterfaces:          n/a\n\nAdapter #2\n"));
    EXPECT_NE(std::wstring::npos, table.find(L"\tConnection:          eth1\n"));
    // The warning names adapter #1 and only the class GUID cause, not the interfaces failure.
    EXPECT_THAT(log.Lines(), ElementsAre("tools    | WARN|Some fields of adapter #1 cannot be read and are shown as "
                                         "n/a: no class GUID"));
}

}  // namespace
