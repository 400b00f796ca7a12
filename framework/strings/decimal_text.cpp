#include "framework/strings/decimal_text.h"

#include "framework/strings/number_text.h"

namespace strings {

std::string ToDecimalString(unsigned int value)
{
    return ToString(value);
}

}  // namespace strings
