#include "framework/synch/completion_port.h"

#include "framework/exc/rethrow.h"
#include "framework/logging/log_section.h"

#include <boost/make_shared.hpp>

namespace synch {
namespace {

// A throwing listener must not keep the listeners after it from learning of
// the signal, or a thread waiting through one of them would wait for ever.
void NotifySignalled(i_completion_listener& listener) noexcept
{
    try {
        listener.Notify(true);
    } catch (const std::exception& e) {
        try {
            logging::DefaultSection().Error("Completion listener failed", e);
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace

void completion_signal_t::Signal()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (signalled_)
        return;
    signalled_ = true;
    for (const auto& listener : listeners_)
        NotifySignalled(*listener);
}

void completion_signal_t::AddListener(const boost::shared_ptr<i_completion_listener>& listener)
{
    if (!listener)
        throw exc::runtime_exc_t("Failed to add {null} completion listener");
    std::lock_guard<std::mutex> hold(lock_);
    listeners_.push_back(listener);
    listener->Notify(signalled_);
}

bool completion_signal_t::IsSignalled() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return signalled_;
}

bool completion_port_t::IsCompleted()
{
    std::lock_guard<std::mutex> hold(lock_);
    return completion_.IsSignalled();
}

void completion_port_t::Complete()
{
    std::lock_guard<std::mutex> hold(lock_);
    completion_.Signal();
}

void completion_port_t::Fail(const std::string& context, const std::exception& error)
{
    std::lock_guard<std::mutex> hold(lock_);
    const boost::shared_ptr<exc::exc_base_t> failure = exc::ToSharedException(error);
    failure->AddTrace(context);
    StoreFailure(failure);
}

void completion_port_t::Fail(const std::exception& error)
{
    std::lock_guard<std::mutex> hold(lock_);
    StoreFailure(exc::ToSharedException(error));
}

void completion_port_t::Fail(const std::string& message)
{
    std::lock_guard<std::mutex> hold(lock_);
    StoreFailure(boost::make_shared<exc::runtime_exc_t>(message));
}

void completion_port_t::StoreFailure(const boost::shared_ptr<exc::exc_base_t>& failure)
{
    failure_ = failure;
    completion_.Signal();
    failureSignal_.Signal();
}

void completion_port_t::RethrowIfFailed()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (failure_)
        failure_->Clone()->Rethrow();
}

boost::shared_ptr<exc::exc_base_t> completion_port_t::GetError()
{
    std::lock_guard<std::mutex> hold(lock_);
    return failure_;
}

std::string completion_port_t::GetErrorText()
{
    std::lock_guard<std::mutex> hold(lock_);
    return failure_ ? std::string(failure_->what()) : std::string();
}

bool completion_port_t::IsFailed()
{
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<bool>(failure_);
}

void completion_port_t::AddCompletionListener(const boost::shared_ptr<i_completion_listener>& listener)
{
    completion_.AddListener(listener);
}

void completion_port_t::AddFailureListener(const boost::shared_ptr<i_completion_listener>& listener)
{
    failureSignal_.AddListener(listener);
}

std::string completion_port_t::GetErrorMessage()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!failure_ || failure_->GetParts().empty())
        return std::string();
    return failure_->GetParts().front().text;
}

}  // namespace synch
