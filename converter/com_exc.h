#pragma once
// The failure of a COM-style call: the HRESULT.

#include "framework/exc/exc_base.h"

#include <cstdint>
#include <string>

namespace exc {

class com_exc_t : public exc_base_t {
public:
    explicit com_exc_t(std::int32_t hresult);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;

    std::int32_t GetCode() const { return hresult_; }

private:
    std::int32_t hresult_;
};

}  // namespace exc
