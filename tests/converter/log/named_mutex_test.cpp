/*
 * Tests win::win_mutex_t::Acquire, which takes a named kernel mutex and returns it already owned
 * by the calling thread. Each mutex name is built from a purpose, the process id and a tick count,
 * so separate runs and separate tests do not share a mutex. The tests read back the mutex's DACL
 * as SDDL text. They check that waiting on a held mutex times out with an exception naming the
 * mutex and the wait. They also check that a mutex which was released, or left owned by a thread
 * that ended, is taken over by the next caller.
 */
#include "converter/log/named_mutex.h"

#include "framework/exc/exc_base.h"
#include "support/exception_checks.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <thread>

namespace {

// Two calls with the same purpose inside one tick of GetTickCount64 give the same name.
std::wstring UniqueName(const wchar_t* purpose)
{
    return std::wstring(L"ZorvoTest") + purpose + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(::GetTickCount64());
}

// Returns the object's DACL as SDDL text, or a marker when it cannot be read or converted; both
// buffers that the APIs allocate are released with LocalFree.
std::wstring DaclText(HANDLE object)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return L"<unreadable>";
    wchar_t* text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr);
    std::wstring result = text ? text : L"<none>";
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return result;
}

TEST(NamedMutexTest, NewMutexIsOwnedAndEveryoneMayOnlyWaitQueryAndRead)
{
    const auto holder = win::win_mutex_t::Acquire(UniqueName(L"Dacl"));
    EXPECT_TRUE(holder->IsOwned());
    // Exactly one allow entry, for the WD (Everyone) SID, with the access mask shown and nothing
    // else.
    EXPECT_EQ(DaclText(holder->Get()), L"D:(A;;0x120001;;;WD)");
}

TEST(NamedMutexTest, AHeldMutexTimesOutWithItsNameAndTheWait)
{
    const std::wstring name = UniqueName(L"Held");
    // The other wait must run on another thread, because a Windows mutex can be re-entered by the
    // thread that owns it.
    const auto holder = win::win_mutex_t::Acquire(name);
    std::string failure;
    std::thread other([&] {
        try {
            win::win_mutex_t::Acquire(name, 100);
        } catch (const exc::runtime_exc_t& e) {
            failure = e.what();
        }
    });
    other.join();
    // The name is narrowed one wchar_t at a time, which matches the message because the generated
    // name is plain ASCII.
    EXPECT_EQ(failure, "Timed out waiting for mutex. Mutex name: [" + std::string(name.begin(), name.end()) +
                           "], wait timeout: [100]");
}

TEST(NamedMutexTest, ReleasedOrAbandonedMutexIsTakenOver)
{
    const std::wstring name = UniqueName(L"Handover");
    // The returned owner is destroyed inside the thread, so the mutex is released before the
    // thread ends.
    std::thread first([&] { win::win_mutex_t::Acquire(name); });
    first.join();
    // The first holder released it; the next one ends its thread while owning it.
    std::unique_ptr<win::win_mutex_t> abandoned;
    // The owner is moved out to the outer pointer, so the thread ends while still holding the
    // mutex, and Windows reports it to the next waiter as abandoned.
    std::thread owner([&] { abandoned = win::win_mutex_t::Acquire(name); });
    owner.join();
    // Acquire accepts an abandoned mutex as owned and does not throw.
    const auto next = win::win_mutex_t::Acquire(name, 1000);
    EXPECT_TRUE(next->IsOwned());
}

}  // namespace
