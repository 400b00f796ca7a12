#pragma once
// Decimal text of an unsigned 32-bit value, as service logs print counts and
// codes: digits only, 0 gives "0".

#include <string>

namespace strings {

std::string ToDecimalString(unsigned int value);

}  // namespace strings
