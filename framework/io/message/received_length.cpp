#include "framework/io/message/received_length.h"

#include "framework/exc/exc_base.h"
#include "framework/format/format.h"
#include "framework/system/settings.h"

#include <algorithm>

namespace io {
namespace message {
namespace detail {

std::uint64_t MaxReceivedLength()
{
    return std::min(CCommonLibSettings::Instance().maxMessageDataSize, kBlobSizeLimit - 1);
}

void CheckReceivedLength(std::uint64_t length, const char* sizeText)
{
    const std::uint64_t limit = MaxReceivedLength();
    if (length <= limit)
        return;
    // The text names the size that may not be reached, as the blob limit does.
    const unsigned long long shown = limit == kBlobSizeLimit - 1 ? kBlobSizeLimit : limit;
    throw exc::CZorvoInternalError(strings::Format(sizeText, shown, static_cast<unsigned long long>(length)));
}

std::uint64_t NextReadTarget(std::uint64_t arrived, std::uint64_t total)
{
    return std::min(total, std::max(arrived * 2, kFirstReadStep));
}

}  // namespace detail
}  // namespace message
}  // namespace io
