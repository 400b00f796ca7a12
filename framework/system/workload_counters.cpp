#include "framework/system/workload_counters.h"

#include "framework/system/thread_context.h"
#include "framework/system/workload_clock.h"

#include <boost/make_shared.hpp>

#include <windows.h>

#include <algorithm>

namespace workload {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_duration;

CTimeRatioCounter::CTimeRatioCounter(const boost::optional<std::int32_t>& tag, ptime lastActivity)
    : tag_(tag), lastActivity_(lastActivity)
{
}

void CTimeRatioCounter::StartOrResume(std::int64_t nowUs)
{
    if (state_ == kNew)
        start_ = nowUs;
    else if (state_ == kStopped)
        Resume(nowUs);
    state_ = kRunning;
}

void CTimeRatioCounter::Pause(std::int64_t nowUs, ptime now)
{
    lastActivity_.store(now);
    if (state_ == kStopped)
        return;
    stop_ = nowUs;
    state_ = kStopped;
}

void CTimeRatioCounter::Stop(std::int64_t nowUs, ptime now, std::uint64_t amount)
{
    if (amount != 0)
        amount_ = amount;
    Pause(nowUs, now);
}

void CTimeRatioCounter::Resume(std::int64_t nowUs)
{
    const std::int64_t busy = std::max<std::int64_t>(0, stop_ - start_);
    const std::int64_t idle = std::max<std::int64_t>(0, nowUs - stop_);
    start_ = nowUs;
    totalAmount_ += amount_;
    if (busy + idle == 0) {
        ratio_ = 0;
        return;
    }
    total_ += busy + idle;
    busy_ += busy;
    ratio_ = total_ == 0 ? 0.0f : static_cast<float>(static_cast<double>(busy_) * 100.0 / static_cast<double>(total_));
}

CTimeRatioCounterGroup::CTimeRatioCounterGroup() : lastSweep_(WorkloadClock().UtcNow()) {}

void CTimeRatioCounterGroup::Begin()
{
    const std::lock_guard<std::mutex> hold(lock_);
    const counter_ptr_t counter = CounterOfCallingThread();
    synch::CThreadContext::Current()->PushFrame(counter);
}

void CTimeRatioCounterGroup::End(std::int64_t amount)
{
    const std::lock_guard<std::mutex> hold(lock_);
    const counter_ptr_t counter = CounterOfCallingThread();
    const auto context = synch::CThreadContext::Current();
    const ptime now = WorkloadClock().UtcNow();
    context->PopFrame(counter, now, static_cast<std::uint64_t>(std::max<std::int64_t>(amount, 0)));
    SweepCounters(now);
}

void CTimeRatioCounterGroup::Sweep(ptime now)
{
    const std::lock_guard<std::mutex> hold(lock_);
    SweepCounters(now);
}

std::map<std::uint32_t, CTimeRatioCounterGroup::counter_ptr_t> CTimeRatioCounterGroup::GetCounters() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return counters_;
}

CTimeRatioCounterGroup::counter_ptr_t CTimeRatioCounterGroup::CounterOfCallingThread()
{
    counter_ptr_t& counter = counters_[::GetCurrentThreadId()];
    if (!counter) {
        counter =
            boost::make_shared<CTimeRatioCounter>(synch::CThreadContext::Current()->GetTag(), WorkloadClock().UtcNow());
    }
    return counter;
}

void CTimeRatioCounterGroup::SweepCounters(ptime now)
{
    const time_duration sinceLast = now - lastSweep_;
    // A clock that jumped forward beyond reason sweeps; one that went back
    // only restarts the interval.
    const bool unknown = sinceLast.is_not_a_date_time() || sinceLast.is_pos_infinity();
    if (!unknown) {
        if (sinceLast.is_neg_infinity() || sinceLast.is_negative()) {
            lastSweep_ = now;
            return;
        }
        if (sinceLast < seconds(kSweepSeconds))
            return;
    }
    for (auto entry = counters_.begin(); entry != counters_.end();) {
        const time_duration idle = entry->second ? now - entry->second->LastActivity() : time_duration();
        if (entry->second && (idle.is_negative() || idle > seconds(kSweepSeconds)))
            entry = counters_.erase(entry);
        else
            ++entry;
    }
    lastSweep_ = now;
}

CWorkloadCounters& CWorkloadCounters::Instance()
{
    static CWorkloadCounters counters;
    return counters;
}

}  // namespace workload
