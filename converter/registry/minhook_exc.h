#pragma once
// A failure status of the hooking engine, shown with the program's own text
// for the status before the caller's text.

#include "framework/exc/exc_base.h"
#include "platform/minhook/minhook.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace exc {

class CMinHookExc : public exc_base_t {
public:
    CMinHookExc(const std::string& text, MH_STATUS status);
    CMinHookExc(const CMinHookExc&) = default;
    CMinHookExc& operator=(const CMinHookExc&) = default;

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;

    MH_STATUS GetStatus() const { return status_; }

    static std::string StatusToString(MH_STATUS status);

private:
    MH_STATUS status_;
};

}  // namespace exc
