#include "framework/system/reg_options.h"

#include "support/log_capture.h"
#include "support/scratch_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Options live below HKEY_LOCAL_MACHINE, so the scratch key does too.
class RegOptions : public ::testing::Test {
protected:
    test::scratch_key_t key_{HKEY_LOCAL_MACHINE};
    test::LogCapture log_;
};

TEST_F(RegOptions, ReadsNumbersAndTextsAndDefaultsForMissingValues)
{
    key_.Put(L"Count", REG_DWORD, test::NumberBytes<DWORD>(7));
    key_.PutText(L"Name", REG_SZ, L"value");
    key_.PutText(L"Folder", REG_EXPAND_SZ, L"%TEMP%\\logs");

    const win::reg_options_t options(key_.Path());
    EXPECT_TRUE(options.HasKey());
    EXPECT_EQ(7u, options.GetInt("Count", 1));
    EXPECT_EQ(1u, options.GetInt("Missing", 1));
    EXPECT_EQ("value", options.GetString("Name", "default"));
    EXPECT_EQ("%TEMP%\\logs", options.GetString("Folder", "default"));
    EXPECT_EQ("default", options.GetString("Missing", "default"));
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(RegOptions, AValueOfAnotherTypeIsLoggedAndGivesTheDefault)
{
    key_.PutText(L"Count", REG_SZ, L"7");
    key_.Put(L"Name", REG_DWORD, test::NumberBytes<DWORD>(7));

    const win::reg_options_t options(key_.Path());
    EXPECT_EQ(3u, options.GetInt("Count", 3));
    EXPECT_EQ("default", options.GetString("Name", "default"));
    const auto lines = log_.Lines();
    EXPECT_THAT(lines,
                Contains(HasSubstr("ERR |Unable to retrieve registry option value, option 'Count', type 'int'")));
    EXPECT_THAT(lines,
                Contains(HasSubstr("ERR |Unable to retrieve registry option value, option 'Name', type 'string'.")));
}

TEST_F(RegOptions, AMissingKeyGivesDefaultsQuietly)
{
    const win::reg_options_t options(key_.Path() + L"\\Missing");
    EXPECT_FALSE(options.HasKey());
    EXPECT_EQ(5u, options.GetInt("Count", 5));
    EXPECT_EQ("default", options.GetString("Name", "default"));
    const win::reg_options_t empty{boost::shared_ptr<win::win_reg_key_t>()};
    EXPECT_EQ(5u, empty.GetInt("Count", 5));
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(RegOptions, AKeyThatCannotBeOpenedIsLoggedAsAWarning)
{
    key_.CreateUnreadableChild(L"Locked");
    const std::wstring path = key_.Path() + L"\\Locked";

    const win::reg_options_t options(path);
    EXPECT_FALSE(options.HasKey());
    EXPECT_EQ(5u, options.GetInt("Count", 5));
    const std::string narrowPath(path.begin(), path.end());
    EXPECT_THAT(log_.Lines(),
                Contains(
                    HasSubstr("WARN|Unable to open registry key with product options. Registry path: " + narrowPath)));
}

}  // namespace
