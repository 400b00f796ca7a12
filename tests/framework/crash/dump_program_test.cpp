// The dump program as the crash handler uses it: its image comes out of the
// framework, is written to a file and started with an inherited handle of the
// process to dump, here a small idle child of the test.

#include "framework/crash/dump_program_image.h"

#include "dumpkeeper/exit_codes.h"

#include "support/minidump_file.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using test::scratch_folder_t;

using namespace dumpkeeper;

// Each byte goes through unsigned char before std::tolower, which is undefined for negative values
// other than EOF.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Each wide character is cut to one byte, so only ASCII text comes through unchanged.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Names of the DLLs in the import directory of a PE image held in memory.
std::set<std::string> ImportedDlls(const unsigned char* image, std::size_t size)
{
    std::set<std::string> names;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image, sizeof(dos));
    // The headers are read as 64-bit NT headers at the offset in e_lfanew, with the section table
    // right after them.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image + dos.e_lfanew);
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    // Maps an RVA to a file offset through the section whose virtual range holds it, that range
    // being the larger of VirtualSize and SizeOfRawData. For a section at 0x2000 with raw data at
    // 0x800, RVA 0x2050 maps to 0x850. An RVA that lies in no section gives size, which both
    // callers treat as outside the image.
    const auto toOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            const auto& s = sections[i];
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        return size;
    };
    const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    // The descriptors are walked while a whole one still fits in the image, and the list ends at a
    // descriptor whose Name is 0.
    for (std::size_t at = toOffset(importRva); at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= size;
         at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, image + at, sizeof(descriptor));
        if (descriptor.Name == 0)
            break;
        const std::size_t name = toOffset(descriptor.Name);
        if (name >= size)
            break;
        // Names are lower-cased because the image may spell a DLL name in any case.
        names.insert(Lower(reinterpret_cast<const char*>(image + name)));
    }
    return names;
}

// Returns the folder of the running test program, where zorvo_idle_child.exe is looked for.
std::wstring OwnFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// Returns the FILETIME's 100 ns ticks as one 64-bit number.
ULONGLONG Now()
{
    FILETIME time;
    ::GetSystemTimeAsFileTime(&time);
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME HoursAgo(int hours)
{
    // An hour is 3600 s times 10,000,000 ticks per second, which is 36,000,000,000 ticks.
    const ULONGLONG value = Now() - static_cast<ULONGLONG>(hours) * 36000000000ULL;
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Under heavy load Wine now and then fails a process start with
// ERROR_INTERNAL_ERROR; that is no fault of the program started.
bool StartProcess(const wchar_t* program, std::wstring commandLine, bool inheritHandles, const wchar_t* currentFolder,
                  PROCESS_INFORMATION& process)
{
    // Makes at most three tries, 500 ms apart, and retries only after ERROR_INTERNAL_ERROR.
    // commandLine is taken by value because CreateProcessW may write into that buffer.
    for (int attempt = 0;; ++attempt) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (::CreateProcessW(program, &commandLine[0], nullptr, nullptr, inheritHandles, 0, nullptr, currentFolder,
                             &startup, &process))
            return true;
        if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2)
            return false;
        ::Sleep(500);
    }
}

class DumpProgram : public ::testing::Test {
protected:
    // The image is written once, as the crash handler writes it.
    static void SetUpTestSuite()
    {
        // One folder holds the program for every test of the suite, and TearDownTestSuite deletes
        // it.
        programFolder_ = new scratch_folder_t;
        const auto image = crash::win32::GetDumpProgramImage();
        // The size goes to the std::string constructor, so zero bytes inside the image are kept.
        programFolder_->PutFile(L"ZorvoDumpKeeper.exe",
                                std::string(reinterpret_cast<const char*>(image.data), image.size));
    }

    static void TearDownTestSuite()
    {
        delete programFolder_;
        programFolder_ = nullptr;
    }

    void SetUp() override
    {
        // The child starts without inheriting handles. Its process handle is then duplicated as an
        // inheritable handle with the same access, so the dump program, started with
        // inheritHandles true, gets the same handle value that Items passes as text.
        ASSERT_TRUE(StartProcess(nullptr, L"\"" + OwnFolder() + L"\\zorvo_idle_child.exe\"", false, nullptr, child_));
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), child_.hProcess, ::GetCurrentProcess(), &inherited_, 0,
                                      TRUE, DUPLICATE_SAME_ACCESS));
    }

    void TearDown() override
    {
        // Both handles are checked because SetUp can stop at an ASSERT before filling them in.
        if (child_.hProcess) {
            ::TerminateProcess(child_.hProcess, 0);
            ::CloseHandle(child_.hThread);
            ::CloseHandle(child_.hProcess);
        }
        if (inherited_)
            ::CloseHandle(inherited_);
    }

    // The seven items of a dump of the child without exception information.
    std::vector<std::wstring> Items(const std::wstring& folder, const std::wstring& prefix = L"QM_crash_",
                                    const std::wstring& limit = L"20") const
    {
        // In order: the inherited handle in decimal, "0" where an exception pointers address goes,
        // the child's thread id, a fourth "0", the dump limit, the folder and the name prefix.
        return {std::to_wstring(reinterpret_cast<ULONG_PTR>(inherited_)),
                L"0",
                std::to_wstring(child_.dwThreadId),
                L"0",
                limit,
                folder,
                prefix};
    }

    // Names of the child's dumps: prefix, "_", process id, "_", thread id,
    // "_", the UTC time as a FILETIME number (captured) and ".mdmp".
    std::regex DumpNamePattern(const std::string& prefix) const
    {
        // The prefix goes into the pattern unescaped, which works for the prefixes used here. For
        // QM_crash_ the pattern matches QM_crash__<pid>_<tid>_<18 digits>.mdmp.
        return std::regex(prefix + "_" + std::to_string(child_.dwProcessId) + "_" + std::to_string(child_.dwThreadId) +
                          "_(\\d{18})\\.mdmp");
    }

    static DWORD Run(const std::vector<std::wstring>& items, const wchar_t* currentFolder = nullptr)
    {
        // Every item is quoted, and the program path serves both as the application name and as
        // the first item of the command line.
        const std::wstring program = programFolder_->Join(L"ZorvoDumpKeeper.exe");
        std::wstring commandLine = L"\"" + program + L"\"";
        for (const auto& item : items)
            commandLine += L" \"" + item + L"\"";
        PROCESS_INFORMATION process = {};
        // inheritHandles is true so that inherited_ reaches the dump program.
        if (!StartProcess(program.c_str(), commandLine, true, currentFolder, process)) {
            ADD_FAILURE() << "cannot start the dump program: " << ::GetLastError();
            return 0xFFFFFFFF;
        }
        DWORD code = 0xFFFFFFFF;
        // 0xFFFFFFFF stays the result when the program cannot start or does not end within 60 s,
        // and no test expects that value.
        if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            ::GetExitCodeProcess(process.hProcess, &code);
        else
            ADD_FAILURE() << "the dump program did not end";
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        return code;
    }

    static scratch_folder_t* programFolder_;
    PROCESS_INFORMATION child_ = {};
    HANDLE inherited_ = nullptr;
};

scratch_folder_t* DumpProgram::programFolder_ = nullptr;

TEST_F(DumpProgram, ImageIsSmallAndImportsOnlyFourSystemLibraries)
{
    const auto image = crash::win32::GetDumpProgramImage();
    // The image must be larger than 1 KiB, smaller than 8 KiB, and begin with the MZ signature.
    ASSERT_GT(image.size, 1024u);
    EXPECT_LT(image.size, 8192u);
    ASSERT_EQ(0, std::memcmp(image.data, "MZ", 2));
    // The image must import exactly these four DLLs and no others.
    EXPECT_EQ((std::set<std::string>{"dbghelp.dll", "kernel32.dll", "shell32.dll", "shlwapi.dll"}),
              ImportedDlls(image.data, image.size));
}

TEST_F(DumpProgram, WritesADumpNamedAfterProcessThreadAndTime)
{
    const scratch_folder_t parent;
    const std::wstring folder = parent.Join(L"dumps");
    const ULONGLONG before = Now();
    // Numbers may also come in hexadecimal.
    auto items = Items(folder, L"QM_crash_", L"0x14");
    char handle[32];
    std::snprintf(handle, sizeof(handle), "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(inherited_)));
    items[0] = std::wstring(handle, handle + std::strlen(handle));
    ASSERT_EQ(0u, Run(items));
    const ULONGLONG after = Now();

    const auto names = test::FileNamesIn(folder);
    ASSERT_EQ(1u, names.size());
    std::smatch match;
    const std::string name = Narrow(names[0]);
    ASSERT_TRUE(std::regex_match(name, match, DumpNamePattern("QM_crash_"))) << name;
    // The name's 18 digits are read as a FILETIME, and 10000 ticks give 1 ms of slack on each side
    // of the before-to-after window.
    const ULONGLONG stamp = std::stoull(match[1]);
    EXPECT_GE(stamp + 10000, before);
    EXPECT_LE(stamp, after + 10000);

    const test::minidump_file_t dump(folder + L"\\" + names[0]);
    EXPECT_TRUE(dump.IsValid());
    // The second item is "0", so the dump has no exception stream.
    EXPECT_FALSE(dump.Exception());
}

// The exception pointers are addresses in the dumped process, as they are
// when the crashed process passes its own.
struct remote_exception_t {
    CONTEXT context;
    EXCEPTION_RECORD record;
    EXCEPTION_POINTERS pointers;
};

TEST_F(DumpProgram, ExceptionStreamNamesTheThreadAndCode)
{
    const scratch_folder_t folder;
    // The structure is allocated in the child because the dump program reads the exception
    // pointers as addresses in the dumped process.
    auto* remote = static_cast<remote_exception_t*>(
        ::VirtualAllocEx(child_.hProcess, nullptr, sizeof(remote_exception_t), MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(nullptr, remote);
    remote_exception_t exception = {};
    // CONTEXT_CONTROL marks the control registers as the only filled part of the context.
    exception.context.ContextFlags = CONTEXT_CONTROL;
    exception.record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    exception.record.ExceptionAddress = reinterpret_cast<void*>(0x140001234ULL);
    // The pointers get the remote addresses of record and context before the whole structure is
    // copied into the child.
    exception.pointers = {&remote->record, &remote->context};
    ASSERT_TRUE(::WriteProcessMemory(child_.hProcess, remote, &exception, sizeof(exception), nullptr));

    auto items = Items(folder.Path());
    // The second item now holds the remote address of pointers, in decimal.
    items[1] = std::to_wstring(reinterpret_cast<ULONG_PTR>(&remote->pointers));
    ASSERT_EQ(0u, Run(items));

    const auto names = folder.FileNames();
    ASSERT_EQ(1u, names.size());
    const auto stream = test::minidump_file_t(folder.Join(names[0])).Exception();
    ASSERT_TRUE(stream);
    // The stream must carry the child's thread id, the access violation code and the address
    // stored in the record.
    EXPECT_EQ(child_.dwThreadId, stream->threadId);
    EXPECT_EQ(static_cast<std::uint32_t>(EXCEPTION_ACCESS_VIOLATION), stream->code);
    EXPECT_EQ(0x140001234ULL, stream->address);
}

TEST_F(DumpProgram, AnyOtherItemCountCreatesNothing)
{
    const scratch_folder_t parent;
    const std::wstring folder = parent.Join(L"dumps");
    auto items = Items(folder);
    // Items gives seven items, and both one item fewer and one item more must give kBadItemCount.
    for (const bool shorter : {true, false}) {
        SCOPED_TRACE(shorter ? "seven items" : "nine items");
        auto wrong = items;
        if (shorter)
            wrong.pop_back();
        else
            wrong.push_back(L"extra");
        EXPECT_EQ(kBadItemCount, Run(wrong));
        // When the item count is wrong, the folder under parent is not created.
        EXPECT_FALSE(test::FileExists(folder));
    }
}

TEST_F(DumpProgram, UnusableItemsCreateNothing)
{
    const scratch_folder_t parent;
    const std::wstring folder = parent.Join(L"dumps");
    struct {
        std::size_t item;
        const wchar_t* text;
    } const cases[] = {
        {0, L"zz"}, {1, L"zz"}, {2, L"zz"}, {3, L"zz"}, {4, L"zz"}, {4, L"0"}, {4, L"-1"}, {5, L""}, {6, L""},
    };
    // Each case spoils one item: text that is not a number in items 1 to 5, a limit of 0 or -1, or
    // an empty folder or prefix. Each must give kBadItem before any folder is made.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item + 1 << " '" << Narrow(c.text) << "'");
        auto items = Items(folder);
        items[c.item] = c.text;
        EXPECT_EQ(kBadItem, Run(items));
        EXPECT_FALSE(test::FileExists(folder));
    }
}

TEST_F(DumpProgram, CreatesOneFolderLevelOnly)
{
    const scratch_folder_t parent;
    // Only the last level of the folder is made. With missing absent, the program gives kNoFolder
    // and leaves no missing folder behind.
    EXPECT_EQ(kNoFolder, Run(Items(parent.Join(L"missing\\dumps"))));
    EXPECT_FALSE(test::FileExists(parent.Join(L"missing")));
}

TEST_F(DumpProgram, KeepsTheLimitByDeletingTheOldestFirst)
{
    const scratch_folder_t folder;
    // 22 matching dumps, created an hour apart in a shuffled name order, and
    // files of other names that the clean-up must leave alone.
    std::vector<std::wstring> oldestFirst;
    for (int i = 0; i < 22; ++i) {
        // Because 7 and 22 share no factor, (i * 7) % 22 yields 22 distinct numbers (0, 7, 14, 21,
        // 6, and so on), so name order differs from age order.
        const std::wstring name = L"QM_crash__7_" + std::to_wstring((i * 7) % 22) + L"_1.mdmp";
        // Dump i is 100 - i hours old, so i = 0 is the oldest and i = 21, at 79 hours, is the
        // newest.
        const FILETIME time = HoursAgo(100 - i);
        folder.PutFile(name, "old", &time);
        oldestFirst.push_back(name);
    }
    const FILETIME ancient = HoursAgo(1000);
    // QM_crash_0.mdmp lacks the second underscore after the prefix, so it is not counted however
    // old it is. The .log file has a different extension.
    folder.PutFile(L"QM_crash_0.mdmp", "in-process", &ancient);
    folder.PutFile(L"QM_crash__7_1_1.log", "other extension", &ancient);

    ASSERT_EQ(0u, Run(Items(folder.Path())));

    // With a limit of 20, the three oldest dumps go, leaving 19 old dumps beside the one new dump.
    std::vector<std::wstring> expected(oldestFirst.begin() + 3, oldestFirst.end());
    expected.push_back(L"QM_crash_0.mdmp");
    expected.push_back(L"QM_crash__7_1_1.log");
    std::vector<std::wstring> remaining;
    const std::regex newDump = DumpNamePattern("QM_crash_");
    int newDumps = 0;
    for (const auto& name : folder.FileNames()) {
        if (std::regex_match(Narrow(name), newDump))
            ++newDumps;
        else
            remaining.push_back(name);
    }
    // remaining is not sorted, so the comparison needs FileNames to list names in this same sorted
    // order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, remaining);
    EXPECT_EQ(1, newDumps);
}

TEST_F(DumpProgram, ADumpThatCannotBeDeletedEndsTheCleanupOnly)
{
    const scratch_folder_t folder;
    const FILETIME older = HoursAgo(2);
    const FILETIME newer = HoursAgo(1);
    folder.PutFile(L"QM_crash__7_1_1.mdmp", "locked", &older);
    folder.PutFile(L"QM_crash__7_2_1.mdmp", "old", &newer);
    // A read-only file cannot be deleted, so the older dump stays.
    ASSERT_TRUE(::SetFileAttributesW(folder.Join(L"QM_crash__7_1_1.mdmp").c_str(), FILE_ATTRIBUTE_READONLY));

    // With a limit of 1, the clean-up stops at the locked dump and keeps the newer one as well.
    // The new dump is still written with exit code 0, giving three files.
    EXPECT_EQ(0u, Run(Items(folder.Path(), L"QM_crash_", L"1")));
    EXPECT_EQ(3u, folder.FileNames().size());
}

TEST_F(DumpProgram, DumpPathHoldsAtMost258Characters)
{
    const scratch_folder_t folder;
    // Everything of the path but the prefix: folder, "\", "_", process id,
    // "_", thread id, "_", 18 time digits, ".mdmp".
    const std::size_t fixed = folder.Path().size() + 1 + 1 + std::to_wstring(child_.dwProcessId).size() + 1 +
                              std::to_wstring(child_.dwThreadId).size() + 1 + 18 + 5;
    // This keeps 258 - fixed above 8, so both prefixes still have characters.
    ASSERT_LT(fixed, 250u);
    const std::wstring fits(258 - fixed, L'p');
    const std::wstring tooLong(259 - fixed, L'p');

    // One character more than fits gives kNameTooLong and writes no file.
    EXPECT_EQ(kNameTooLong, Run(Items(folder.Path(), tooLong)));
    EXPECT_TRUE(folder.FileNames().empty());
    EXPECT_EQ(0u, Run(Items(folder.Path(), fits)));
    ASSERT_EQ(1u, folder.FileNames().size());
    // The written dump's full path must be exactly 258 characters.
    EXPECT_EQ(258u, folder.Join(folder.FileNames()[0]).size());
}

TEST_F(DumpProgram, AFailedWriteLeavesNoPartialDump)
{
    const scratch_folder_t folder;
    // A handle of this process that is not a process handle.
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    // The event is made inheritable so its handle value is valid in the dump program, which
    // receives it in place of a process handle.
    const HANDLE event = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    auto items = Items(folder.Path());
    items[0] = std::to_wstring(reinterpret_cast<ULONG_PTR>(event));
    const DWORD code = Run(items);
    ::CloseHandle(event);
    // Either exit code is accepted, but no partial file may remain.
    EXPECT_TRUE(code == kWriteFailed || code == kInvalidHandle) << code;
    EXPECT_TRUE(folder.FileNames().empty());
}

TEST(DumpProgramExitCode, FollowsTheLow16BitsOfTheWriteError)
{
    struct {
        unsigned long error;
        unsigned code;
    } const cases[] = {
        {ERROR_ACCESS_DENIED, kAccessDenied},
        {ERROR_INVALID_HANDLE, kInvalidHandle},
        {static_cast<unsigned long>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), kAccessDenied},
        {static_cast<unsigned long>(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)), kInvalidHandle},
        {ERROR_PARTIAL_COPY, kWriteFailed},
        {ERROR_INVALID_PARAMETER, kWriteFailed},
        // A failure that sets no error is no success.
        {0, kWriteFailed},
        {0x80000000UL, kWriteFailed},
    };
    // Codes map by their low 16 bits. HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) is 0x80070005, whose
    // low 16 bits are 5, so it maps like ERROR_ACCESS_DENIED. 0x80000000 has low bits of 0 and,
    // like 0, gives kWriteFailed.
    for (const auto& c : cases)
        EXPECT_EQ(c.code, ExitCodeOfWriteError(c.error)) << c.error;
}

TEST_F(DumpProgram, AFolderThatIsAFileGivesNoDumpFile)
{
    const scratch_folder_t parent;
    parent.PutFile(L"plain", "not a folder");
    // A plain file where the folder should be gives kCannotCreateFile, and parent still holds only
    // that file.
    EXPECT_EQ(kCannotCreateFile, Run(Items(parent.Join(L"plain"))));
    EXPECT_EQ(std::vector<std::wstring>{L"plain"}, parent.FileNames());
}

TEST_F(DumpProgram, DotFolderMeansTheCurrentFolder)
{
    const scratch_folder_t folder;
    // The dump program starts with folder as its current folder, so "." puts the dump there.
    ASSERT_EQ(0u, Run(Items(L"."), folder.Path().c_str()));
    const auto names = folder.FileNames();
    ASSERT_EQ(1u, names.size());
    EXPECT_TRUE(std::regex_match(Narrow(names[0]), DumpNamePattern("QM_crash_")));
}

}  // namespace
