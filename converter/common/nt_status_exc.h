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
    // Serialized as the base: the status itself does not travel.

    std::int32_t GetStatus() const { return status_; }

private:
    std::int32_t status_;
};

// The HRESULT whose system text describes an NTSTATUS: the Win32 code that
// ntdll maps it to (as HRESULT_FROM_WIN32), or the status with the
// NT facility bit when ntdll cannot map it.
std::int32_t NtStatusToHresult(std::int32_t status);

// The system's message for an HRESULT without its final line break; the
// texts COM uses when the system has none.
std::string HresultText(std::int32_t hresult);

}  // namespace exc
