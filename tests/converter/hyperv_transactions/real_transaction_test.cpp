// The stage and create runs on the real kernel-transaction branch, which Wine
// never takes (its advapi32 has no RegOpenKeyTransactedW). The branch is bound
// to a recording double of the transaction manager and the transacted
// registry functions; the double works on the plain registry, so what a
// rolled-back transaction leaves in the registry is the transaction manager's
// part and not shown here. Shown is what the runs ask of it.

#include "converter/hyperv/creator.h"
#include "converter/hyperv/stager.h"
#include "converter/registry/native_key_path.h"
#include "framework/win/reg_key.h"
#include "platform/ktm/ktm.h"
#include "staged_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Fixed session GUID; its braced string form is what the expected descriptions stageName and
// createName carry.
const GUID kSession = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};
const GUID kVmBus = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The double beside the suite, with its journal: one line per call, the
// call's name and transaction handle first.
class ktm_double_t {
public:
    // A function-local static, so the double's DLL is loaded once per process on first use and
    // never unloaded.
    static ktm_double_t& Instance()
    {
        static ktm_double_t instance;
        return instance;
    }

    HMODULE Module() const { return module_; }

    std::vector<std::wstring> Journal() const
    {
        // Two-call read: a null buffer returns the length the text needs, and the same export then
        // fills a string of that length.
        const auto read = Get<std::size_t(WINAPI*)(wchar_t*, std::size_t)>("KtmDouble_Journal");
        std::wstring text(read(nullptr, 0), L'\0');
        read(&text[0], text.size());
        // The counted length includes one trailing character that is not journal text; pop_back
        // removes it.
        text.pop_back();
        std::vector<std::wstring> lines;
        // Splits at each newline; when the journal ends in a newline, start lands exactly on
        // text.size() after the last line, and the loop stops without adding an empty line.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find(L'\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    void Clear() const { Get<void(WINAPI*)()>("KtmDouble_Clear")(); }
    void FailCommits(DWORD error) const { Get<void(WINAPI*)(DWORD)>("KtmDouble_FailCommits")(error); }

private:
    // LoadLibraryW yields null when the DLL is not found; SetUpTestSuite asserts on that before
    // any export is fetched.
    ktm_double_t() : module_(::LoadLibraryW(L"zorvo_ktm_double.dll")) {}

    template <typename F>
    F Get(const char* name) const
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    }

    HMODULE module_;
};

struct call_t {
    std::wstring name;
    std::wstring handle;
    std::wstring rest;
};

// Each journal line is split at its first two spaces. A line such as 'Closed <handle> uncommitted:
// rolled back' gives the name 'Closed', the handle, and the rest 'uncommitted: rolled back'. A
// line with only one space gets an empty rest.
std::vector<call_t> Calls()
{
    std::vector<call_t> calls;
    for (const auto& line : ktm_double_t::Instance().Journal()) {
        const std::size_t first = line.find(L' ');
        const std::size_t second = line.find(L' ', first + 1);
        calls.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                         second == std::wstring::npos ? std::wstring() : line.substr(second + 1)});
    }
    return calls;
}

// Counts the calls with this name whose rest begins with the given prefix; the default empty
// prefix matches every call of that name.
std::size_t Count(const std::vector<call_t>& calls, const std::wstring& name, const std::wstring& rest = L"")
{
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const call_t& call) {
        return call.name == name && call.rest.compare(0, rest.size(), rest) == 0;
    }));
}

std::string Narrow(const std::wstring& text)
{
    // Narrows each wide character by plain conversion, which keeps ASCII journal text intact for
    // gtest messages.
    return std::string(text.begin(), text.end());
}

std::string JournalText()
{
    std::string text;
    for (const auto& line : ktm_double_t::Instance().Journal())
        text += Narrow(line) + "\n";
    return text;
}

Windows::Registry::key_t Reopen(HKEY key, REGSAM access)
{
    // Opens the same key again under an empty subkey path, so each run gets its own key_t with the
    // access it asks for.
    return win::win_reg_key_t::OpenKey(key, L"", 0, access);
}

// One image with its hives, the run's error text ("" on success).
struct image_t {
    test::offline_image_t files;
    test::hive_fixture_t drivers{[](test::scratch_key_t& key) { test::BuildNetDriverDatabase(key); }};
    test::hive_fixture_t system{[](test::scratch_key_t& key) { test::BuildSystemHive(key); }};
};

// Calls Run and then Commit; any std::exception is turned into its text so the case table can
// compare it.
std::string Stage(image_t& image)
{
    try {
        Windows::HyperV::CHvNicStager stager(kSession, image.files.Root(), false,
                                             Reopen(image.drivers.Root(), KEY_ALL_ACCESS));
        stager.Run();
        stager.Commit();
        return std::string();
    } catch (const std::exception& error) {
        return error.what();
    }
}

std::string Create(image_t& image)
{
    try {
        // The drivers hive goes in read-only and the SYSTEM hive with full access. No Commit call
        // is made here, so the one commit the case table expects for a create run has to come from
        // inside Run.
        Windows::HyperV::CHvNicCreator creator(kSession, image.files.Root(), false,
                                               Reopen(image.drivers.Root(), KEY_READ),
                                               Reopen(image.system.Root(), KEY_ALL_ACCESS), kVmBus, L"Adapter 1",
                                               L"Network 1");
        creator.Run();
        return std::string();
    } catch (const std::exception& error) {
        return error.what();
    }
}

void PrepareStage(image_t& image)
{
    image.files.WriteInf(test::NetworkInfText());
}

void PrepareFailingStage(image_t& image)
{
    std::string text = test::NetworkInfText();
    const std::string service = "AddService = netvsc, 2, VmBusNic.Service\n";
    // Inserts a second AddService line ahead of the netvsc one, so the services section lists two
    // services and staging fails on their count.
    text.insert(text.find(service), "AddService = other, 0, VmBusNic.Service\n");
    image.files.WriteInf(text);
}

void PrepareCreate(image_t& image)
{
    image.files.WriteInf(test::NetworkInfText());
    image.files.InstallNetSetupDouble();
    // The create run opens the drivers hive read-only, so the driver is staged and its Properties
    // key unlocked before the run starts.
    test::StageUnlocked(image.drivers, image.files);
}

void PrepareFailingCreate(image_t& image)
{
    PrepareCreate(image);
    image.files.InjectNetSetupFault("NetSetupCommit", 0x80004005);
}

struct run_case_t {
    const char* title;
    std::function<void(image_t&)> prepare;
    std::function<std::string(image_t&)> run;
    bool stage;           // else a create run
    DWORD commitError;    // the double's commits fail with it when not 0
    const char* failure;  // part of the run's error text; null for a success
    std::size_t commitCalls;
};

class RealTransactionRuns : public ::testing::Test {
protected:
    // Binds the platform's transaction functions to the double's exports once for the whole suite;
    // without the DLL the suite stops here.
    static void SetUpTestSuite()
    {
        ASSERT_NE(nullptr, ktm_double_t::Instance().Module()) << "zorvo_ktm_double.dll lies beside the suite";
        ASSERT_TRUE(platform::ktm::BindFrom(ktm_double_t::Instance().Module()));
    }
};

TEST_F(RealTransactionRuns, OneTransactionPerRunCommittedOnSuccessRolledBackOnFailure)
{
    const std::wstring stageName = L"HyperV_Stage_{12345678-1234-1234-1234-123456789abc}";
    const std::wstring createName = L"HyperV_Create_{12345678-1234-1234-1234-123456789abc}";
    const run_case_t cases[] = {
        {"stage", PrepareStage, Stage, true, 0, nullptr, 1},
        {"failing stage", PrepareFailingStage, Stage, true, 0, "Unexpected count of NET driver services", 0},
        {"create", PrepareCreate, Create, false, 0, nullptr, 1},
        {"create failing in the network setup commit", PrepareFailingCreate, Create, false, 0,
         "Failed to commit NetSetupApi subsystem.", 0},
        {"create whose transaction commit fails", PrepareCreate, Create, false, ERROR_ACCESS_DENIED,
         "Failed to commit \"HyperV_Create_{12345678-1234-1234-1234-123456789abc}\" registry transaction.", 1},
    };
    for (const auto& runCase : cases) {
        SCOPED_TRACE(runCase.title);
        image_t image;
        runCase.prepare(image);
        // A stage run transacts the DRIVERS hive and a create run the SYSTEM hive; that hive's
        // native path is what the single transacted open must name.
        const HKEY transacted = runCase.stage ? image.drivers.Root() : image.system.Root();
        const std::wstring transactedPath = Windows::Registry::GetNativeKeyPath(transacted);
        // Clears the journal and arms commit failures for this run only, then disarms them right
        // after, so no case carries its failures into the next one.
        ktm_double_t::Instance().Clear();
        ktm_double_t::Instance().FailCommits(runCase.commitError);
        const std::string error = runCase.run(image);
        ktm_double_t::Instance().FailCommits(0);
        if (runCase.failure)
            EXPECT_THAT(error, HasSubstr(runCase.failure));
        else
            EXPECT_EQ("", error);

        const auto calls = Calls();
        SCOPED_TRACE(JournalText());
        ASSERT_EQ(1u, Count(calls, L"CreateTransaction"));
        // CreateTransaction must be the first journal line, and every later call must carry its
        // handle.
        const call_t& created = calls.front();
        ASSERT_EQ(L"CreateTransaction", created.name);
        EXPECT_THAT(Narrow(created.rest), HasSubstr("options=0 isolation=0,0 timeout=0 description=" +
                                                    Narrow(runCase.stage ? stageName : createName)));
        for (const auto& call : calls)
            EXPECT_EQ(created.handle, call.handle) << Narrow(call.name);

        // The run's hive key, reopened inside the transaction, and no other key.
        EXPECT_EQ(1u, Count(calls, L"RegOpenKeyTransactedW"));
        EXPECT_EQ(0u, Count(calls, L"RegCreateKeyTransactedW"));
        for (const auto& call : calls) {
            if (call.name != L"RegOpenKeyTransactedW")
                continue;
            // Compares, ignoring case, the hive's native path followed by ' []'
            // (transactedPath.size() + 3 characters) against the start of the call's rest.
            EXPECT_EQ(0, ::_wcsnicmp(call.rest.c_str(), (transactedPath + L" []").c_str(), transactedPath.size() + 3))
                << Narrow(call.rest);
        }

        EXPECT_EQ(runCase.commitCalls, Count(calls, L"CommitTransaction"));
        // A rollback counts either as an explicit RollbackTransaction or as the handle being
        // closed while still uncommitted. Every failing case expects exactly one, including the
        // one whose commit fails.
        const std::size_t rolledBack =
            Count(calls, L"RollbackTransaction") + Count(calls, L"Closed", L"uncommitted: rolled back");
        EXPECT_EQ(runCase.failure ? 1u : 0u, rolledBack);
        // The handle is closed once the run is over, and nothing comes after.
        EXPECT_EQ(1u, Count(calls, L"Closed"));
        EXPECT_EQ(L"Closed", calls.back().name);
    }
}

}  // namespace
