/*
 * Wraps an HRESULT in an exc_base_t whose message ends with the code in hex, and its Clone and
 * Rethrow keep the derived type.
 */
#include "converter/com_exc.h"

#include "framework/strings/hex_text.h"

#include <boost/make_shared.hpp>

namespace exc {

com_exc_t::com_exc_t(std::int32_t hresult) : hresult_(hresult)
{
    AddMessage(" Error code: " + strings::ToHexString(static_cast<unsigned long>(hresult)));
}

boost::shared_ptr<exc_base_t> com_exc_t::Clone() const
{
    return boost::make_shared<com_exc_t>(*this);
}

void com_exc_t::Rethrow() const
{
    throw *this;
}

}  // namespace exc
