#pragma once
// The failure of a COM-style call: the HRESULT, with the description that the
// failing object left in the thread's COM error information when it did.

#include "framework/exc/exc_base.h"

#include <cstdint>
#include <string>

namespace exc {

class com_exc_t : public exc_base_t {
public:
    // Part: the error information's description, if any, then " Error code: "
    // and the code as "0x" with 8 hexadecimal digits.
    explicit com_exc_t(std::int32_t hresult);
    // As above, then the text as one more part.
    com_exc_t(std::int32_t hresult, const std::string& text);

    boost::shared_ptr<exc_base_t> Clone() const override;
    [[noreturn]] void Rethrow() const override;
    // The base parts, then the code as a 32-bit value.
    void Deserialize(CBufReader& reader) override;
    void Serialize(CBufWriter& writer) const override;

    std::int32_t GetCode() const { return hresult_; }

private:
    std::int32_t hresult_;
};

}  // namespace exc
