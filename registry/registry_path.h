#pragma once
// A registry path as a list of components. Texts split at "\" and "/", and
// join with "\"; empty components are kept but never written out.

#include "registry/registry_item.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace registry {

class CRegistryKey {
public:
    using items_t = std::vector<boost::shared_ptr<CRegistryItem>>;

    explicit CRegistryKey(const std::wstring& path);
    // Each text is split on its own; the components follow in order.
    explicit CRegistryKey(const std::vector<std::wstring>& paths);
    virtual ~CRegistryKey();

    // One component per piece between separators; a run of separators cuts
    // once, and a leading or trailing one leaves an empty component.
    static items_t Split(const std::wstring& path);

    // The non-empty components joined with "\".
    std::wstring ToString() const;
    const items_t& GetItems() const { return items_; }

    // These throw "ArgumentNull: key" for an empty pointer or a path whose
    // text is empty.
    //
    // Components start to start + count - 1 as a new key; a range outside
    // the component list throws.
    static boost::shared_ptr<CRegistryKey> SubPath(const boost::shared_ptr<CRegistryKey>& key, std::int32_t start,
                                                   std::int32_t count);
    // The last component; a key of one component is returned itself.
    static boost::shared_ptr<CRegistryKey> Last(const boost::shared_ptr<CRegistryKey>& key);
    // All components but the last; empty for a key of one component.
    static boost::shared_ptr<CRegistryKey> Parent(const boost::shared_ptr<CRegistryKey>& key);

private:
    items_t items_;
};

}  // namespace registry
