#include "framework/logging/thread_indent.h"

#include "framework/synch/thread_slot.h"

#include <atomic>
#include <exception>
#include <unordered_map>

namespace logging {
namespace {

// Keyed by a never-reused id rather than the log's address, so a log made
// where an old one lived does not inherit its indents.
std::atomic<std::uint64_t> nextId{1};

// A thread's indents, one per log. Values of an unordered map keep their
// address, so the last one looked up is remembered: a thread nearly always
// writes to one log, and then needs no hashing.
struct thread_indents_t {
    std::uint64_t lastId = 0;
    unsigned* last = nullptr;
    std::unordered_map<std::uint64_t, unsigned> byLog;
};

thread_indents_t& ThreadSlots()
{
    // Never destroyed: freeing the slot at exit would delete the values of
    // threads that are still running. Each thread's value ends with its thread.
    static auto* const slots = new synch::thread_slot_t<thread_indents_t>();
    return slots->Get();
}

}  // namespace

thread_indent_t::thread_indent_t() : id_(nextId.fetch_add(1)) {}

unsigned& thread_indent_t::Slot()
{
    thread_indents_t& indents = ThreadSlots();
    if (indents.lastId == id_)
        return *indents.last;
    unsigned& indent = indents.byLog[id_];
    indents.lastId = id_;
    indents.last = &indent;
    return indent;
}

unsigned GetThreadIndent(thread_indent_t& storage) noexcept
{
    try {
        return storage.Slot();
    } catch (const std::exception&) {
        return 0;
    }
}

void IncreaseThreadIndent(thread_indent_t& storage) noexcept
{
    try {
        ++storage.Slot();
    } catch (const std::exception&) {
    }
}

void DecreaseThreadIndent(thread_indent_t& storage) noexcept
{
    try {
        unsigned& indent = storage.Slot();
        if (indent > 0)
            --indent;
    } catch (const std::exception&) {
    }
}

}  // namespace logging
