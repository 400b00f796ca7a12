#pragma once
// The completion record of asynchronous work: one stored failure and two
// one-shot signals, completion and failure, each with its listeners. A failure
// is kept as a clone of the exception, so the thread that waits for the work
// can throw it again with its own class and parts.
//
// Lock order: an operation of the record takes the record's mutex first and
// then the mutex of the signal it raises; registering a listener takes only the
// signal's mutex. Listeners are notified with those mutexes held and must not
// call back into the same record or signal.

#include "framework/exc/exc_base.h"

#include <boost/shared_ptr.hpp>

#include <exception>
#include <mutex>
#include <string>
#include <vector>

namespace synch {

class i_completion_listener {
public:
    virtual ~i_completion_listener() = default;
    virtual void Notify(bool signalled) = 0;
};

// Fires each listener with true at most once, however often it is raised.
class completion_signal_t {
public:
    completion_signal_t() = default;
    completion_signal_t(const completion_signal_t&) = delete;
    completion_signal_t& operator=(const completion_signal_t&) = delete;

    // A listener that throws from Notify is logged, so the others still learn
    // of the signal.
    void Signal();
    // Notifies the listener at once with the current state. An empty pointer
    // throws exc::runtime_exc_t.
    void AddListener(const boost::shared_ptr<i_completion_listener>& listener);
    bool IsSignalled() const;

private:
    mutable std::mutex lock_;
    bool signalled_ = false;
    std::vector<boost::shared_ptr<i_completion_listener>> listeners_;
};

class i_completion_port {
public:
    virtual ~i_completion_port() = default;
    virtual bool IsCompleted() = 0;
    virtual void Complete() = 0;
    // The context text becomes a trace part of the stored failure.
    virtual void Fail(const std::string& context, const std::exception& error) = 0;
    virtual void Fail(const std::exception& error) = 0;
    // Throws a clone of the stored failure, of its stored class.
    virtual void RethrowIfFailed() = 0;
    virtual boost::shared_ptr<exc::exc_base_t> GetError() = 0;
    virtual std::string GetErrorText() = 0;
    virtual bool IsFailed() = 0;
    virtual void AddCompletionListener(const boost::shared_ptr<i_completion_listener>& listener) = 0;
    virtual void AddFailureListener(const boost::shared_ptr<i_completion_listener>& listener) = 0;
    // The text of the stored failure's first part.
    virtual std::string GetErrorMessage() = 0;
    // Stores an exc::runtime_exc_t made from the message.
    virtual void Fail(const std::string& message) = 0;
};

// Nothing resets a signal or clears the failure; a later Fail replaces the
// stored failure.
class completion_port_t : public i_completion_port {
public:
    completion_port_t() = default;
    completion_port_t(const completion_port_t&) = delete;
    completion_port_t& operator=(const completion_port_t&) = delete;

    bool IsCompleted() override;
    void Complete() override;
    void Fail(const std::string& context, const std::exception& error) override;
    void Fail(const std::exception& error) override;
    void RethrowIfFailed() override;
    boost::shared_ptr<exc::exc_base_t> GetError() override;
    std::string GetErrorText() override;
    bool IsFailed() override;
    void AddCompletionListener(const boost::shared_ptr<i_completion_listener>& listener) override;
    void AddFailureListener(const boost::shared_ptr<i_completion_listener>& listener) override;
    std::string GetErrorMessage() override;
    void Fail(const std::string& message) override;

private:
    // Called with the record's mutex held.
    void StoreFailure(const boost::shared_ptr<exc::exc_base_t>& failure);

    std::mutex lock_;
    boost::shared_ptr<exc::exc_base_t> failure_;
    completion_signal_t completion_;
    completion_signal_t failureSignal_;
};

}  // namespace synch
