#include "registry/registry_path.h"

#include "framework/exc/exc_base.h"
#include "framework/strings/number_text.h"
#include "registry/constants.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/make_shared.hpp>

namespace registry {
namespace {

void CheckKey(const boost::shared_ptr<CRegistryKey>& key)
{
    if (!key || key->ToString().empty())
        throw exc::runtime_exc_t("ArgumentNull: key");
}

std::int32_t ComponentCount(const CRegistryKey& key)
{
    return static_cast<std::int32_t>(key.GetItems().size());
}

}  // namespace

CRegistryKey::CRegistryKey(const std::wstring& path) : items_(Split(path)) {}

CRegistryKey::CRegistryKey(const std::vector<std::wstring>& paths)
{
    for (const std::wstring& path : paths) {
        const items_t items = Split(path);
        items_.insert(items_.end(), items.begin(), items.end());
    }
}

CRegistryKey::~CRegistryKey() = default;

CRegistryKey::items_t CRegistryKey::Split(const std::wstring& path)
{
    std::vector<std::wstring> pieces;
    boost::algorithm::split(pieces, path, boost::algorithm::is_any_of(kPathDelimiters),
                            boost::algorithm::token_compress_on);
    items_t items;
    items.reserve(pieces.size());
    for (const std::wstring& piece : pieces)
        items.push_back(boost::make_shared<CRegistryItem>(piece));
    return items;
}

std::wstring CRegistryKey::ToString() const
{
    std::wstring text;
    for (const auto& item : items_) {
        const std::wstring name = item->GetName();
        if (name.empty())
            continue;
        text += name;
        text += kPathSeparator;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

boost::shared_ptr<CRegistryKey> CRegistryKey::SubPath(const boost::shared_ptr<CRegistryKey>& key, std::int32_t start,
                                                      std::int32_t count)
{
    CheckKey(key);
    const std::int32_t size = ComponentCount(*key);
    if (start < 0 || count < 0 || start > size || count > size - start)
        throw exc::runtime_exc_t("Registry path range out of bounds. Start: [%1]. Count: [%2]. Components: [%3].",
                                 strings::ToString(start), strings::ToString(count), strings::ToString(size));
    std::vector<std::wstring> names;
    for (std::int32_t index = start; index < start + count; ++index)
        names.push_back(key->GetItems()[index]->GetName());
    return boost::make_shared<CRegistryKey>(names);
}

boost::shared_ptr<CRegistryKey> CRegistryKey::Last(const boost::shared_ptr<CRegistryKey>& key)
{
    CheckKey(key);
    const std::int32_t size = ComponentCount(*key);
    if (size == 1)
        return key;
    return SubPath(key, size - 1, 1);
}

boost::shared_ptr<CRegistryKey> CRegistryKey::Parent(const boost::shared_ptr<CRegistryKey>& key)
{
    CheckKey(key);
    const std::int32_t size = ComponentCount(*key);
    if (size < 2)
        return boost::shared_ptr<CRegistryKey>();
    return SubPath(key, 0, size - 1);
}

}  // namespace registry
