#pragma once
// Hand-written machine code for engine tests: functions whose every byte the
// test knows, and a thread that can be parked at any instruction of them.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

using code_t = std::vector<std::uint8_t>;

// One allocation unit of executable memory.
class code_buffer_t {
public:
    static constexpr std::size_t kSize = 0x10000;

    code_buffer_t()
        : base_(static_cast<std::uint8_t*>(
              ::VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE)))
    {
        std::memset(base_, 0xCC, kSize);
    }
    ~code_buffer_t() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    code_buffer_t(const code_buffer_t&) = delete;
    code_buffer_t& operator=(const code_buffer_t&) = delete;

    std::uint8_t* At(std::size_t offset) const { return base_ + offset; }

    std::uint8_t* Put(std::size_t offset, const code_t& code)
    {
        std::memcpy(base_ + offset, code.data(), code.size());
        ::FlushInstructionCache(::GetCurrentProcess(), base_ + offset, code.size());
        return base_ + offset;
    }

    // The 4 bytes of a rel32 or disp32 that ends at `end` and points at `to`.
    static code_t Rel32(const void* end, const void* to)
    {
        const auto value =
            static_cast<std::int32_t>(static_cast<const std::uint8_t*>(to) - static_cast<const std::uint8_t*>(end));
        code_t bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }

private:
    std::uint8_t* base_;
};

inline code_t Join(std::initializer_list<code_t> parts)
{
    code_t all;
    for (const code_t& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A thread that spins in code of its own until a test parks it: suspended at
// a chosen instruction with a return address that stores eax and spins.
class parked_thread_t {
public:
    explicit parked_thread_t(code_buffer_t& code) : code_(code)
    {
        std::uint8_t* started = code.At(kStartedOffset);
        std::uint8_t* result = code.At(kResultOffset);
        *started = 0;
        std::memset(result, 0, 4);
        // mov byte [rip+started],1 ; jmp $
        std::uint8_t* spin = code.At(kSpinOffset);
        code.Put(kSpinOffset, Join({{0xC6, 0x05}, code_buffer_t::Rel32(spin + 7, started), {0x01, 0xEB, 0xFE}}));
        // mov [rip+result],eax ; jmp $
        std::uint8_t* store = code.At(kStoreOffset);
        code.Put(kStoreOffset, Join({{0x89, 0x05}, code_buffer_t::Rel32(store + 6, result), {0xEB, 0xFE}}));
        thread_ = ::CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(spin), nullptr, 0, nullptr);
        for (int i = 0; i < 500 && *static_cast<volatile std::uint8_t*>(started) == 0; ++i)
            ::Sleep(10);
        ::SuspendThread(thread_);
    }

    ~parked_thread_t()
    {
        ::TerminateThread(thread_, 0);
        ::WaitForSingleObject(thread_, 5000);
        ::CloseHandle(thread_);
    }

    parked_thread_t(const parked_thread_t&) = delete;
    parked_thread_t& operator=(const parked_thread_t&) = delete;

    bool IsSpinning() const { return Ip() == reinterpret_cast<std::uintptr_t>(code_.At(kSpinOffset + 7)); }

    // Goes on at `ip` as if a call had brought it there, with a stack aligned
    // as at a function's entry.
    void ParkAt(const void* ip)
    {
        CONTEXT context = Context();
        context.Rsp -= 16;
        *reinterpret_cast<std::uint64_t*>(context.Rsp) = reinterpret_cast<std::uint64_t>(code_.At(kStoreOffset));
        context.Rip = reinterpret_cast<std::uint64_t>(ip);
        ::SetThreadContext(thread_, &context);
    }

    std::uintptr_t Ip() const { return static_cast<std::uintptr_t>(Context().Rip); }

    void Resume() { ::ResumeThread(thread_); }

    // What the parked code returned in eax, once it has returned; 0 before.
    std::uint32_t WaitForResult(DWORD milliseconds = 5000) const
    {
        const auto* result = reinterpret_cast<const volatile std::uint32_t*>(code_.At(kResultOffset));
        for (DWORD waited = 0; *result == 0 && waited < milliseconds; waited += 10)
            ::Sleep(10);
        return *result;
    }

private:
    static constexpr std::size_t kSpinOffset = 0x8000;
    static constexpr std::size_t kStoreOffset = 0x8020;
    static constexpr std::size_t kStartedOffset = 0x8100;
    static constexpr std::size_t kResultOffset = 0x8108;

    CONTEXT Context() const
    {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        ::GetThreadContext(thread_, &context);
        return context;
    }

    code_buffer_t& code_;
    HANDLE thread_ = nullptr;
};

}  // namespace test
