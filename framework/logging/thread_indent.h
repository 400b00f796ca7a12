#pragma once
// The per-thread indent of one log: each thread sees its own counter, created
// as 0 the first time the thread reads it and gone when the thread ends.

#include <cstdint>

namespace logging {

class thread_indent_t {
public:
    thread_indent_t();
    thread_indent_t(const thread_indent_t&) = delete;
    thread_indent_t& operator=(const thread_indent_t&) = delete;

    // The calling thread's counter for this log.
    unsigned& Slot();

private:
    std::uint64_t id_;
};

// These never throw: a failure reads as 0 or leaves the indent as it was.
unsigned GetThreadIndent(thread_indent_t& storage) noexcept;
void IncreaseThreadIndent(thread_indent_t& storage) noexcept;
void DecreaseThreadIndent(thread_indent_t& storage) noexcept;

}  // namespace logging
