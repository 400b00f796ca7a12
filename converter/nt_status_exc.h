#pragma once
// The failure of a native system call: the NTSTATUS in decimal, the system's
// text for it and the caller's text.

#include "framework/exc/exc_base.h"

#include <cstdint>
#include <string>

namespace exc {

class CNtStatusExc : public exc_base_t {
public:
    CNtStatusExc(const std::string& text, std::int32_t status);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;

    std::int32_t GetStatus() const { return status_; }

private:
    std::int32_t status_;
};

}  // namespace exc
