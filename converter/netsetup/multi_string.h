#pragma once
// Multi-strings: UTF-16 strings, each ended by a NUL, and one more NUL after
// the last (REG_MULTI_SZ, and the string lists of the network setup library).
// Sizes count characters, both kinds of terminator included.
//
// Unlike win::ParseMultiString of the framework, which stops at the first
// empty string, the parser here keeps empty strings and reads on to the end.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace util {

using string_list_t = std::vector<std::wstring>;

// Every string of the buffer, empty ones included. Throws exc::runtime_exc_t
// for a null buffer, a size of 0 or a last character other than NUL.
std::shared_ptr<string_list_t> ParseMultiString(const wchar_t* buffer, std::size_t bufferSize);

// A malloc-ed multi-string of the list, for the caller to free(); `size`
// receives its length in characters. The empty list is one NUL.
wchar_t* BuildMultiString(const string_list_t& strings, std::size_t& size);

}  // namespace util
