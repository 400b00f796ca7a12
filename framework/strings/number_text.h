#pragma once
// Decimal and boolean text: no grouping, no padding, no "+" sign; 0 gives "0".

#include <string>

namespace strings {

std::string ToString(unsigned int value);
std::string ToString(unsigned long long value);
std::string ToString(int value);
std::string ToString(long long value);
std::string ToString(unsigned char value);
std::string ToString(bool value);

std::string NumberToString(unsigned long long value);
std::string NumberToString(int value);

}  // namespace strings
