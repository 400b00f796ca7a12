#include "framework/system/thread_states.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <windows.h>

namespace monitoring {
namespace {

std::mutex g_creation;
std::atomic<bool> g_made{false};

// Never destroyed itself, only emptied at exit: traces running in later exit
// code still get a collection.
boost::shared_ptr<CThreadStatesCollection>& Slot()
{
    static auto* slot = new boost::shared_ptr<CThreadStatesCollection>();
    return *slot;
}

void ReleaseAtExit()
{
    std::lock_guard<std::mutex> hold(g_creation);
    g_made.store(false, std::memory_order_release);
    Slot().reset();
}

}  // namespace

CThreadState::CThreadState(std::uint32_t threadId) : threadId_(threadId) {}

void CThreadState::Push(const std::string& text)
{
    operations_.push_back(thread_operation_t{::GetTickCount(), text});
}

void CThreadState::Pop()
{
    if (!operations_.empty())
        operations_.pop_back();
}

CThreadStatesCollection::CThreadStatesCollection() = default;

const boost::shared_ptr<CThreadStatesCollection>& CThreadStatesCollection::Instance()
{
    if (!g_made.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(g_creation);
        if (!Slot()) {
            static const bool releaseRegistered = std::atexit(ReleaseAtExit) == 0;
            (void)releaseRegistered;
            Slot() = boost::make_shared<CThreadStatesCollection>();
            g_made.store(true, std::memory_order_release);
        }
    }
    return Slot();
}

boost::shared_ptr<CThreadState> CThreadStatesCollection::GetCurrentThreadState() const
{
    return GetThreadState(::GetCurrentThreadId());
}

boost::shared_ptr<CThreadState> CThreadStatesCollection::GetThreadState(std::uint32_t threadId) const
{
    std::shared_lock<std::shared_mutex> hold(lock_);
    const auto found = states_.find(threadId);
    return found == states_.end() ? boost::shared_ptr<CThreadState>() : found->second;
}

bool CThreadStatesCollection::AddThreadState(const boost::shared_ptr<CThreadState>& state)
{
    if (!state)
        return false;
    std::unique_lock<std::shared_mutex> hold(lock_);
    return states_.emplace(state->GetThreadId(), state).second;
}

bool CThreadStatesCollection::RemoveThreadState(const boost::shared_ptr<CThreadState>& state)
{
    if (!state)
        return false;
    std::unique_lock<std::shared_mutex> hold(lock_);
    const auto found = states_.find(state->GetThreadId());
    if (found == states_.end() || found->second != state)
        return false;
    states_.erase(found);
    return true;
}

std::string CThreadStatesCollection::GetName() const
{
    std::shared_lock<std::shared_mutex> hold(lock_);
    return name_;
}

void CThreadStatesCollection::SetName(const std::string& name)
{
    std::unique_lock<std::shared_mutex> hold(lock_);
    name_ = name;
}

bool CThreadStatesCollection::IsEnabled() const
{
    std::shared_lock<std::shared_mutex> hold(lock_);
    return enabled_;
}

void CThreadStatesCollection::SetEnabled(bool enabled)
{
    std::unique_lock<std::shared_mutex> hold(lock_);
    enabled_ = enabled;
}

CThreadStateRegistration::CThreadStateRegistration()
    : collection_(CThreadStatesCollection::Instance()), state_(boost::make_shared<CThreadState>(::GetCurrentThreadId()))
{
    added_ = collection_->AddThreadState(state_);
    if (!added_)
        state_ = collection_->GetThreadState(state_->GetThreadId());
}

CThreadStateRegistration::~CThreadStateRegistration()
{
    if (!added_)
        return;
    try {
        collection_->RemoveThreadState(state_);
    } catch (...) {
        // Only a failing lock gets here; the record then stays, unused.
    }
}

}  // namespace monitoring
