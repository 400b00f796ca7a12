#include "framework/exc/win_sys_exc.h"

#include "framework/exc/buffer.h"
#include "framework/strings/conversion.h"

#include <boost/make_shared.hpp>
#include <boost/system/error_code.hpp>

#include <windows.h>

#include <memory>

namespace exc {
namespace {

constexpr DWORD kEnglishUnitedStates = 1033;

struct local_free_t {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};
using local_text_t = std::unique_ptr<wchar_t, local_free_t>;

// Text from the system message table in US English; false when the table has
// no such text in that language.
bool TryGetSystemTableText(std::uint32_t code, std::string& text)
{
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
        kEnglishUnitedStates, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const local_text_t owned(buffer);
    if (length == 0 || !owned)
        return false;
    text = strings::WideToUtf8(std::wstring(owned.get(), length));
    return true;
}

}  // namespace

std::string GetSystemErrorText(std::uint32_t code)
{
    std::string text;
    if (TryGetSystemTableText(code, text))
        return text;
    // Boost's category asks the system in its default language and has a text
    // of its own for unknown codes, so this never comes back empty.
    return strings::AnsiToUtf8NoThrow(boost::system::system_category().message(static_cast<int>(code)));
}

std::string GetWin32ErrorText(std::uint32_t code)
{
    std::string text = GetSystemErrorText(code);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    return text;
}

win_sys_exc_t::win_sys_exc_t() = default;

win_sys_exc_t::win_sys_exc_t(const std::string& message, std::uint32_t code) : code_(code)
{
    AddErrorParts(*this, message, code);
}

void win_sys_exc_t::AddErrorParts(exc_base_t& target, const std::string& message, std::uint32_t code)
{
    target.AddMessage(GetWin32ErrorText(code));
    target.AddMessage(message);
    target.AddErrorCode(code);
}

boost::shared_ptr<exc_base_t> win_sys_exc_t::Clone() const
{
    return boost::make_shared<win_sys_exc_t>(*this);
}

void win_sys_exc_t::Rethrow() const
{
    throw win_sys_exc_t(*this);
}

void win_sys_exc_t::Deserialize(CBufReader& reader)
{
    *this = win_sys_exc_t();
    exc_base_t::Deserialize(reader);
    code_ = static_cast<std::uint32_t>(reader.ReadInt32());
}

void win_sys_exc_t::Serialize(CBufWriter& writer) const
{
    exc_base_t::Serialize(writer);
    writer.WriteInt32(static_cast<std::int32_t>(code_));
}

}  // namespace exc
