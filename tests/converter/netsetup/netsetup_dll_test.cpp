// The binding over the network setup double in an image folder.

#include "converter/netsetup/netsetup_dll.h"
#include "converter/netsetup/netsetup_trace.h"

#include "converter/common/com_exc.h"
#include "netsetup_test_support.h"
#include "support/exception_checks.h"
#include "support/log_capture.h"
#include "support/offline_image.h"
#include "support/scratch_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Windows::NetSetup;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fixture: an offline image with the library from InstallNetSetupDouble, a scratch key under
// HKEY_CURRENT_USER opened as the image's control set, and an initialize block pointing at an
// image record that holds that key and the image's system folder.
class NetSetupDll : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so image_ and key_ exist before these lines
    // use them; imageRecord_ keeps folder_'s c_str pointer, so folder_ must stay unchanged
    // afterwards.
    NetSetupDll()
        : controlSet_(key_.Open(KEY_ALL_ACCESS)),
          folder_(image_.SystemFolder()),
          imageRecord_{0x65818378, controlSet_, folder_.c_str()},
          block_{6, 0, &imageRecord_, 0}
    {
        path_ = image_.InstallNetSetupDouble();
    }
    ~NetSetupDll() override { ::RegCloseKey(controlSet_); }

    // Counts the journal lines that begin with start; rfind at position 0 matches only a prefix.
    std::size_t JournalCount(const std::string& start) const
    {
        const auto lines = image_.NetSetupJournal();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    test::offline_image_t image_;
    test::scratch_key_t key_{HKEY_CURRENT_USER};
    HKEY controlSet_;
    std::wstring folder_;
    _NETSETUP_OFFLINE_IMAGE imageRecord_;
    _NETSETUP_INITIALIZE block_;
    std::wstring path_;
};

TEST_F(NetSetupDll, SecondInitializeIsRefusedWithoutACall)
{
    // Level 1 collects the library's log texts; Clear drops those from the first Initialize, so
    // only the refused call's text is checked.
    test::library_log_level_t level(1);
    CNetSetupDll dll(path_);
    dll.Initialize(block_);
    level.Clear();
    EXPECT_STREQ("NetSetupApi subsystem is already initialized.",
                 test::ThrownBy<exc::runtime_exc_t>([&] { dll.Initialize(block_); }).what());
    EXPECT_TRUE(test::HasLineEnding(level.Texts(), "[NetSetupApi] !NetSetupInitialize()"));
    // The journal shows one initialize, because the second was refused before calling the library.
    EXPECT_EQ(1u, JournalCount("NetSetupInitialize"));
}

TEST_F(NetSetupDll, ZeroInstanceAndEmptyListsReachTheLibraryAsNull)
{
    {
        CNetSetupDll dll(path_);
        dll.Initialize(block_);
        // An empty property list reaches the library as count 0 with a null pointer, as the
        // journal line shows.
        const GUID instance = dll.CreateObject(5, {});
        const auto keys = dll.GetObjectPropertyKeys(5, instance);
        EXPECT_TRUE(keys->empty());
        EXPECT_EQ(0u, dll.GetObjectProperties(5, instance, 0, nullptr)->GetCount());
        // A zero instance is passed as a null instance pointer, and the failing result is thrown
        // as com_exc_t.
        EXPECT_THROW(dll.GetObjectPropertyKeys(5, GUID{}), exc::com_exc_t);
    }
    const auto journal = image_.NetSetupJournal();
    EXPECT_THAT(journal,
                Contains(HasSubstr("NetSetupCreateObject type=0x00000005 count=0 properties=null -> 0x00000000")));
    EXPECT_THAT(journal, Contains(HasSubstr("instance=null buffer=null capacity=0")));
    // The second call of an empty object passes no buffer either.
    EXPECT_THAT(journal, Not(Contains(HasSubstr("buffer=set"))));
    // Leaving the scope closes the library exactly once.
    EXPECT_EQ(1u, JournalCount("NetSetupClose"));
}

TEST_F(NetSetupDll, FailuresBecomeComExceptionsAndCloseFailuresAreLogged)
{
    // Both commit and close fail with E_FAIL, 0x80004005.
    image_.InjectNetSetupFault("NetSetupCommit", 0x80004005);
    image_.InjectNetSetupFault("NetSetupClose", 0x80004005);
    test::LogCapture capture;
    {
        CNetSetupDll dll(path_);
        dll.Initialize(block_);
        const auto failure = test::ThrownBy<exc::com_exc_t>([&] { dll.Commit(); });
        EXPECT_EQ(static_cast<std::int32_t>(0x80004005), failure.GetCode());
        EXPECT_THAT(failure.what(), HasSubstr("Failed to commit NetSetupApi subsystem."));
    }
    // The close failure happens in the destructor, where it is logged and not thrown.
    EXPECT_TRUE(test::HasLineEnding(capture.Lines(), "Failed to close NetSetupApi subsystem."));
}

TEST_F(NetSetupDll, NeverInitializedClosesNothing)
{
    {
        CNetSetupDll dll(path_);
    }
    // A library that was never initialized is not closed at destruction.
    EXPECT_EQ(0u, JournalCount("NetSetupClose"));
    // A missing library file makes the constructor throw.
    EXPECT_THAT(test::ThrownBy<exc::exc_base_t>([&] { CNetSetupDll(folder_ + L"\\missing.dll"); }).what(),
                HasSubstr("Dynamic library cannot be loaded."));
}

TEST_F(NetSetupDll, ObjectDumpRunsOnlyAtLevelTwo)
{
    CNetSetupDll dll(path_);
    dll.Initialize(block_);
    {
        test::library_log_level_t level(1);
        Windows::HyperV::DumpNetSetupObjects(dll);
        // At level 1 the dump makes no calls into the library.
        EXPECT_EQ(0u, JournalCount("NetSetupGetObjects"));
    }
    test::library_log_level_t level(2);
    Windows::HyperV::DumpNetSetupObjects(dll);
    EXPECT_EQ(5u, JournalCount("NetSetupGetObjects"));
    EXPECT_EQ(7u, JournalCount("NetSetupGetObjectProperties"));
    // Each property array fetched is freed, so the two counts match.
    EXPECT_EQ(JournalCount("NetSetupGetObjectProperties"), JournalCount("NetSetupFreeObjectProperties"));
    // Even at level 2 the dump itself writes no log texts.
    EXPECT_TRUE(level.Texts().empty());
}

}  // namespace
