#include "framework/exc/exc_base.h"

#include "exc_test_support.h"
#include "support/log_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>

namespace {

using ::testing::StartsWith;

std::string Hex16(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint64_t AddressOf(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address);
}

// The stack parts: everything from "Stack:" on.
std::vector<exc::message_part_t> StackParts(const exc::exc_base_t& e)
{
    const auto& parts = e.GetParts();
    const auto stack = std::find(parts.begin(), parts.end(), test::Trace("Stack:"));
    return std::vector<exc::message_part_t>(stack, parts.end());
}

std::vector<std::uint64_t> ParseAddressList(const std::string& line)
{
    const std::string prefix = "FnAddrArray: ";
    std::vector<std::uint64_t> addresses;
    if (line.compare(0, prefix.size(), prefix) != 0)
        return addresses;
    const std::regex entry("([0-9a-f]{16}),");
    const std::string list = line.substr(prefix.size());
    std::size_t consumed = 0;
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it) {
        if (static_cast<std::size_t>(it->position()) != consumed)
            return {};
        addresses.push_back(std::stoull((*it)[1].str(), nullptr, 16));
        consumed += static_cast<std::size_t>(it->length());
    }
    return consumed == list.size() ? addresses : std::vector<std::uint64_t>();
}

// The base address the linker gave the executable, read from its file.
std::uint64_t ExecutableLinkTimeBase()
{
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return 0;
    std::vector<unsigned char> header(4096);
    header.resize(std::fread(header.data(), 1, header.size(), file));
    std::fclose(file);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, header.data(), sizeof(dos));
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, header.data() + dos.e_lfanew, sizeof(nt));
    return nt.OptionalHeader.ImageBase;
}

// Each maker builds an exception that captures the stack; the first captured
// address must lie in the maker itself, the function that made it.
__attribute__((noinline)) std::vector<exc::message_part_t> MadeByCast()
{
    const exc::CRuntimeExcWithStack e("long long", "int", 1);
    return StackParts(e);
}

__attribute__((noinline)) std::vector<exc::message_part_t> MadeByInternalError()
{
    const exc::CZorvoInternalError e("internal");
    return StackParts(e);
}

__attribute__((noinline)) std::vector<exc::message_part_t> MadeByAddStackTrace()
{
    exc::runtime_exc_t e("added later");
    e.AddStackTrace();
    return StackParts(e);
}

struct Maker {
    const char* name;
    std::vector<exc::message_part_t> (*make)();
    // AddStackTrace called directly has no constructor frame to skip, so its
    // first address is one level further up.
    bool firstAddressInMaker;
};

const Maker kMakers[] = {
    {"cast failure", &MadeByCast, true},
    {"internal error", &MadeByInternalError, true},
    {"AddStackTrace", &MadeByAddStackTrace, false},
};

TEST(StackCapture, GivesStackExecutableBaseAndAddressListLines)
{
    test::LogCapture quiet;
    const std::uint64_t executable = AddressOf(::GetModuleHandleW(nullptr));
    const bool relocated = ExecutableLinkTimeBase() != executable;
    for (const auto& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        const auto parts = maker.make();
        ASSERT_EQ(relocated ? 4u : 3u, parts.size());
        for (const auto& part : parts)
            EXPECT_TRUE(part.trace) << part.text;
        EXPECT_EQ("Stack:", parts[0].text);
        EXPECT_EQ("Executable base address: " + Hex16(executable), parts[1].text);
        if (relocated) {
            EXPECT_EQ("Image base: " + Hex16(ExecutableLinkTimeBase()), parts[2].text);
        }
        EXPECT_THAT(parts.back().text, StartsWith("FnAddrArray: "));
    }
}

TEST(StackCapture, NoCurrentModuleLineWhenTheCodeIsInTheExecutable)
{
    test::LogCapture quiet;
    for (const auto& maker : kMakers) {
        for (const auto& part : maker.make())
            EXPECT_THAT(part.text, ::testing::Not(StartsWith("Current module base address:")));
    }
}

TEST(StackCapture, AddressListStartsInTheCodeThatMadeTheException)
{
    test::LogCapture quiet;
    for (const auto& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        const std::vector<std::uint64_t> addresses = ParseAddressList(maker.make().back().text);
        ASSERT_FALSE(addresses.empty());
        EXPECT_LE(addresses.size(), 56u);

        // The return address points just behind the call, inside the caller.
        DWORD64 imageBase = 0;
        const PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(addresses[0] - 1, &imageBase, nullptr);
        ASSERT_NE(nullptr, function);
        const std::uint64_t begin = imageBase + function->BeginAddress;
        if (maker.firstAddressInMaker)
            EXPECT_EQ(AddressOf(reinterpret_cast<const void*>(maker.make)), begin);
        else
            EXPECT_NE(AddressOf(reinterpret_cast<const void*>(maker.make)), begin);
    }
}

// Enough frames below the capture that the list is cut at its limit.
__attribute__((noinline)) std::vector<exc::message_part_t> Deep(int depth)
{
    if (depth == 0)
        return MadeByCast();
    std::vector<exc::message_part_t> parts = Deep(depth - 1);
    parts.push_back(test::Trace(""));  // keeps the recursion from becoming a loop
    return parts;
}

TEST(StackCapture, TakesAtMost56Addresses)
{
    const auto parts = Deep(80);
    const auto list = std::find_if(parts.begin(), parts.end(), [](const exc::message_part_t& part) {
        return part.text.compare(0, 13, "FnAddrArray: ") == 0;
    });
    ASSERT_NE(parts.end(), list);
    EXPECT_EQ(56u, ParseAddressList(list->text).size());
}

}  // namespace
