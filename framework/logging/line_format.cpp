#include "framework/logging/line_format.h"

namespace logging {
namespace format {

namespace {
constexpr std::size_t kNameWidth = 9;
}

line_format_t::line_format_t(const std::string& name)
{
    prefix_ = name.substr(0, kNameWidth);
    prefix_.resize(kNameWidth, ' ');
    prefix_ += "| ";
}

}  // namespace format
}  // namespace logging
