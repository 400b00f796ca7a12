#pragma once
// The prefix a section puts on its lines: the name cut or padded to 9
// characters, then "| ".

#include <string>

namespace logging {
namespace format {

class line_format_t {
public:
    line_format_t() : line_format_t(std::string()) {}
    explicit line_format_t(const std::string& name);

    const std::string& Prefix() const { return prefix_; }

private:
    std::string prefix_;
};

}  // namespace format
}  // namespace logging
