/*
 * Tests the generic owner unique_resource_t with two close functions that log each value they
 * close into one shared list. It then checks the empty values of the system kinds and that their
 * closers really release a socket, a TLS slot and a find handle. The typed suite runs each case
 * with an int handle and with a pointer handle, both of which use -1 as the empty value, so 0 and
 * null count as real resources. SetUp clears the log, so each case can assert the exact order of
 * closes after its owners leave scope.
 */
#include "framework/win/unique_resource.h"

#include "framework/net/winsock.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// What the counting owners below have closed, in order.
std::vector<std::intptr_t>& Closed()
{
    // A function-local static, so the list exists before any owner closes into it and is shared by
    // both close functions.
    static std::vector<std::intptr_t> closed;
    return closed;
}

// Records the value and reports success, as the system close functions do on success.
int CloseNumber(int value)
{
    Closed().push_back(value);
    return 0;
}

BOOL ClosePointer(void* value)
{
    Closed().push_back(reinterpret_cast<std::intptr_t>(value));
    return TRUE;
}

// Kinds whose empty value is -1, as sockets, TLS slots and find handles have:
// one with a number for a handle, one with a pointer.
using number_owner_t = win::unique_resource_t<int, &CloseNumber, -1>;
using pointer_owner_t = win::unique_resource_t<void*, &ClosePointer, -1>;

template <typename Owner>
class UniqueResource : public testing::Test {
protected:
    using handle_t = decltype(std::declval<Owner>().Get());

    void SetUp() override { Closed().clear(); }

    // Converts a test number to the handle type under test, by reinterpret_cast for pointers and
    // static_cast for integers, so one test body serves both kinds; Number converts back.
    static handle_t Value(std::intptr_t value)
    {
        if constexpr (std::is_pointer_v<handle_t>)
            return reinterpret_cast<handle_t>(value);
        else
            return static_cast<handle_t>(value);
    }
    static std::intptr_t Number(handle_t value)
    {
        if constexpr (std::is_pointer_v<handle_t>)
            return reinterpret_cast<std::intptr_t>(value);
        else
            return value;
    }
};

using owner_kinds_t = testing::Types<number_owner_t, pointer_owner_t>;
TYPED_TEST_SUITE(UniqueResource, owner_kinds_t);

// A default owner, an explicit -1, Reset, writing -1 through Put, Release and moving from an empty
// owner must all leave the log empty.
TYPED_TEST(UniqueResource, EmptyOwnersHoldTheInvalidValueAndCloseNothing)
{
    {
        TypeParam byDefault;
        TypeParam ofInvalid(this->Value(-1));
        EXPECT_EQ(-1, this->Number(byDefault.Get()));
        EXPECT_EQ(-1, this->Number(TypeParam::Empty()));
        EXPECT_FALSE(byDefault);
        EXPECT_FALSE(ofInvalid);
        byDefault.Reset();
        *ofInvalid.Put() = this->Value(-1);
        EXPECT_EQ(-1, this->Number(ofInvalid.Release()));
        TypeParam movedFromEmpty(std::move(byDefault));
        EXPECT_FALSE(movedFromEmpty);
    }
    EXPECT_TRUE(Closed().empty());
}

// With -1 as the empty value, zero is a valid handle: the owner tests true and closes 0 when
// destroyed.
TYPED_TEST(UniqueResource, NullIsAResourceOfItsOwn)
{
    {
        const TypeParam zero(this->Value(0));
        EXPECT_TRUE(zero);
        EXPECT_EQ(0, this->Number(zero.Get()));
    }
    EXPECT_EQ(std::vector<std::intptr_t>{0}, Closed());
}

// Reset closes 5 at once; Put closes the held 7 before handing out the slot; 9 is closed at scope
// end; the released 11 is never closed, which gives the log 5, 7, 9.
TYPED_TEST(UniqueResource, EachResourceIsClosedOnce)
{
    {
        TypeParam owner(this->Value(5));
        owner.Reset(this->Value(7));
        EXPECT_EQ(std::vector<std::intptr_t>{5}, Closed());
        // The slot handed out already holds -1, ready for an API that fills an out-parameter.
        auto* slot = owner.Put();
        EXPECT_EQ(-1, this->Number(*slot));
        *slot = this->Value(9);
        EXPECT_EQ(9, this->Number(owner.Get()));
        TypeParam released(this->Value(11));
        EXPECT_EQ(11, this->Number(released.Release()));
        EXPECT_FALSE(released);
    }
    EXPECT_EQ((std::vector<std::intptr_t>{5, 7, 9}), Closed());
}

// Moves transfer the value without closing it. Assignment closes only the target's old value 3,
// and self-move assignment keeps 1 open, so the final log is 3 then 1.
TYPED_TEST(UniqueResource, MovesHandOverWithoutClosing)
{
    {
        TypeParam first(this->Value(1));
        TypeParam second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(1, this->Number(second.Get()));
        EXPECT_TRUE(Closed().empty());

        TypeParam third(this->Value(3));
        third = std::move(second);
        EXPECT_EQ(std::vector<std::intptr_t>{3}, Closed());
        EXPECT_FALSE(second);
        EXPECT_EQ(1, this->Number(third.Get()));

        auto& alias = third;
        third = std::move(alias);
        EXPECT_EQ(1, this->Number(third.Get()));
        EXPECT_EQ(std::vector<std::intptr_t>{3}, Closed());
    }
    EXPECT_EQ((std::vector<std::intptr_t>{3, 1}), Closed());
}

// Each system kind starts out holding its own API's failure value: the invalid values for sockets,
// TLS indexes and find handles, and null for the others.
TEST(UniqueResourceKinds, EmptyValuesOfTheSystemKinds)
{
    EXPECT_EQ(INVALID_SOCKET, win::socket_t().Get());
    EXPECT_EQ(TLS_OUT_OF_INDEXES, win::tls_slot_t().Get());
    EXPECT_EQ(INVALID_HANDLE_VALUE, win::find_handle_t().Get());
    EXPECT_EQ(nullptr, win::hkey_t().Get());
    EXPECT_EQ(nullptr, win::bstr_t().Get());
    EXPECT_EQ(nullptr, win::local_memory_t<void>().Get());
    EXPECT_EQ(nullptr, win::malloc_memory_t<char>().Get());
}

TEST(UniqueResourceKinds, SocketIsClosed)
{
    // Winsock must be initialized before ::socket can succeed.
    io::net::EnsureWinsock();
    win::socket_t socket(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    ASSERT_TRUE(socket);
    const SOCKET raw = socket.Get();
    int type = 0;
    int size = sizeof type;
    ASSERT_EQ(0, ::getsockopt(raw, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size));

    // Afterwards the raw number no longer names a socket, which shows that Reset closed it and did
    // not merely forget it.
    socket.Reset();
    EXPECT_EQ(SOCKET_ERROR, ::getsockopt(raw, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size));
    EXPECT_EQ(WSAENOTSOCK, ::WSAGetLastError());
}

TEST(UniqueResourceKinds, TlsSlotIsFreed)
{
    win::tls_slot_t slot(::TlsAlloc());
    ASSERT_TRUE(slot);
    const DWORD raw = slot.Get();
    ASSERT_TRUE(::TlsSetValue(raw, &slot));

    slot.Reset();
    // A slot freed once cannot be freed again.
    EXPECT_FALSE(::TlsFree(raw));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
}

// A search keeps its folder open without delete sharing, so the folder can
// be removed only once the search is closed.
TEST(UniqueResourceKinds, FindHandleIsClosed)
{
    test::scratch_folder_t scratch;
    const std::wstring folder = scratch.CreateFolder(L"searched");
    WIN32_FIND_DATAW found;
    win::find_handle_t search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    ASSERT_TRUE(search);
    // On an empty folder FindNextFileW still succeeds, because the search lists the "." and ".."
    // entries.
    EXPECT_TRUE(::FindNextFileW(search.Get(), &found));
    EXPECT_FALSE(::RemoveDirectoryW(folder.c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ::GetLastError());

    search.Reset();
    EXPECT_FALSE(search);
    EXPECT_TRUE(::RemoveDirectoryW(folder.c_str()));
}

}  // namespace
