#pragma once
// Reads gzip archives back for checks: the whole uncompressed contents, with
// zlib verifying each member's length and checksum.

#include <string>

namespace test {

// The uncompressed bytes; throws std::runtime_error when the archive cannot
// be opened or is damaged.
std::string ReadGzipFile(const std::wstring& path);

}  // namespace test
