/*
 * Keeps a CCoutMultiplexor's named entries in a map under a recursive mutex. Clear writes to the
 * cli section only when it actually drops entries, so clearing an empty collection stays silent.
 */
#include "framework/system/context_services.h"

#include "framework/logging/sections.h"

namespace io {

void CCoutMultiplexor::Add(const std::string& name, const boost::shared_ptr<void>& entry)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    entries_[name] = entry;
}

std::size_t CCoutMultiplexor::Count() const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return entries_.size();
}

void CCoutMultiplexor::Clear()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (entries_.empty())
        return;
    logging::Section(logging::section_id_t::cli).Info("Clearing collection of cout multiplexors.");
    entries_.clear();
}

}  // namespace io
