#include "framework/logging/thread_indent.h"

#include "framework/system/thread_slot.h"

#include <atomic>
#include <exception>
#include <unordered_map>

namespace logging {
namespace {

// Keyed by a never-reused id rather than the log's address, so a log made
// where an old one lived does not inherit its indents.
std::atomic<std::uint64_t> nextId{1};

std::unordered_map<std::uint64_t, unsigned>& ThreadSlots()
{
    // Never destroyed: freeing the slot at exit would delete the values of
    // threads that are still running. Each thread's value ends with its thread.
    static auto* const slots = new synch::thread_slot_t<std::unordered_map<std::uint64_t, unsigned>>();
    return slots->Get();
}

}  // namespace

thread_indent_t::thread_indent_t() : id_(nextId.fetch_add(1)) {}

unsigned& thread_indent_t::Slot()
{
    return ThreadSlots()[id_];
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
