#include "converter/common/com_exc.h"

#include "framework/exc/buffer.h"
#include "framework/strings/conversion.h"
#include "framework/strings/hex_text.h"
#include "framework/win/unique_resource.h"

#include <boost/make_shared.hpp>

#include <windows.h>
#include <oleauto.h>

namespace exc {
namespace {

// Takes the thread's COM error information (reading it clears it); empty when
// there is none or it has no description.
std::string TakeErrorDescription()
{
    IErrorInfo* info = nullptr;
    if (::GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return std::string();
    std::string text;
    win::bstr_t description;
    if (SUCCEEDED(info->GetDescription(description.Put())) && description)
        text = strings::WideToUtf8NoThrow(std::wstring(description.Get(), ::SysStringLen(description.Get())));
    info->Release();
    return text;
}

}  // namespace

com_exc_t::com_exc_t(std::int32_t hresult) : hresult_(hresult)
{
    AddMessage(TakeErrorDescription() + " Error code: " + strings::ToHexString(static_cast<unsigned long>(hresult)));
}

com_exc_t::com_exc_t(std::int32_t hresult, const std::string& text) : com_exc_t(hresult)
{
    AddMessage(text);
}

boost::shared_ptr<exc_base_t> com_exc_t::Clone() const
{
    return boost::make_shared<com_exc_t>(*this);
}

void com_exc_t::Rethrow() const
{
    throw com_exc_t(*this);
}

void com_exc_t::Deserialize(CBufReader& reader)
{
    // Everything is read before anything changes: a cut buffer leaves the
    // object as it was.
    exc_base_t read;
    read.Deserialize(reader);
    const std::int32_t code = reader.ReadInt32();
    static_cast<exc_base_t&>(*this) = read;
    hresult_ = code;
}

void com_exc_t::Serialize(CBufWriter& writer) const
{
    exc_base_t::Serialize(writer);
    writer.WriteInt32(hresult_);
}

}  // namespace exc
