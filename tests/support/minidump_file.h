#pragma once
// Reads what the tests need from a minidump file: that it is one, and its
// exception stream, if any.

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace test {

struct minidump_exception_t {
    std::uint32_t threadId = 0;
    std::uint32_t code = 0;
    std::uint64_t address = 0;
};

class minidump_file_t {
public:
    explicit minidump_file_t(const std::wstring& path);

    // "MDMP" signature and a stream directory inside the file.
    bool IsValid() const;
    boost::optional<minidump_exception_t> Exception() const;

private:
    std::string bytes_;
};

}  // namespace test
