#include "framework/system/thread_context.h"

#include "framework/exc/exc_base.h"
#include "framework/synch/thread_slot.h"
#include "framework/system/workload_clock.h"
#include "framework/system/workload_counters.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace synch {
namespace {

// Ends with the thread and releases only that thread's reference.
boost::shared_ptr<CThreadContext>& ThreadContextSlot()
{
    // Never destroyed: freeing the slot at exit would release the contexts of
    // threads that are still running. Each thread's context ends with its thread.
    static auto* const slot = new thread_slot_t<boost::shared_ptr<CThreadContext>>();
    return slot->Get();
}

// Serialises re-linking, so two links made at once cannot close a loop that
// neither saw alone.
std::mutex g_parentLinks;

}  // namespace

CThreadContext::CThreadContext() = default;

boost::shared_ptr<CThreadContext> CThreadContext::Current()
{
    boost::shared_ptr<CThreadContext>& context = ThreadContextSlot();
    if (!context)
        context = boost::make_shared<CThreadContext>();
    return context;
}

boost::optional<std::int32_t> CThreadContext::GetTag() const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (tag_)
        return tag_;
    if (parent_)
        return parent_->GetTag();
    return boost::none;
}

void CThreadContext::SetTag(const boost::optional<std::int32_t>& tag)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    tag_ = tag;
}

boost::shared_ptr<CThreadContext> CThreadContext::GetParent() const
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return parent_;
}

void CThreadContext::SetParent(const boost::shared_ptr<CThreadContext>& parent)
{
    std::lock_guard<std::mutex> linking(g_parentLinks);
    // A loop would make GetTag recurse until the stack overflows.
    for (auto ancestor = parent; ancestor; ancestor = ancestor->GetParent()) {
        if (ancestor.get() == this)
            throw exc::runtime_exc_t("Failed to set the parent of a thread context: the parents would form a loop");
    }
    std::lock_guard<std::recursive_mutex> hold(lock_);
    parent_ = parent;
}

CThreadContext::counter_ptr_t CThreadContext::FrontFrame() const
{
    return frames_.empty() ? counter_ptr_t() : frames_.front();
}

void CThreadContext::AddFrame(const counter_ptr_t& counter)
{
    frames_.push_front(counter);
}

bool CThreadContext::RemoveFrame(const counter_ptr_t& counter)
{
    const auto found = std::find(frames_.begin(), frames_.end(), counter);
    if (found == frames_.end())
        return false;
    const bool wasFront = found == frames_.begin();
    frames_.erase(found);
    return wasFront;
}

void CThreadContext::PushFrame(const counter_ptr_t& counter)
{
    workload::workload_clock_t& clock = workload::WorkloadClock();
    const std::int64_t nowUs = clock.Microseconds();
    if (const counter_ptr_t outer = FrontFrame())
        outer->Pause(nowUs, clock.UtcNow());
    counter->StartOrResume(nowUs);
    AddFrame(counter);
}

void CThreadContext::PopFrame(const counter_ptr_t& counter, boost::posix_time::ptime now, std::uint64_t amount)
{
    const std::int64_t nowUs = workload::WorkloadClock().Microseconds();
    if (RemoveFrame(counter)) {
        if (const counter_ptr_t outer = FrontFrame())
            outer->StartOrResume(nowUs);
    }
    counter->Stop(nowUs, now, amount);
}

}  // namespace synch
