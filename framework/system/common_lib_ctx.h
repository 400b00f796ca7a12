#pragma once
// The framework's process-wide context: the impersonation registries the file
// and share code consult on every UNC path, the file-access policy, and the
// pools and stores of a few framework services. Made on first use, released
// at process exit after everything made later.

#include "framework/system/context_services.h"
#include "framework/system/files_access.h"
#include "framework/win/impersonation_context.h"
#include "framework/win/share_impersonation_registry.h"
#include "framework/win/utf_string.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <mutex>

namespace io {
namespace message {
class CMessageDeserializationContext;
}
}  // namespace io

class CCommonLibCtx {
public:
    using device_pools_t = std::map<std::int32_t, boost::shared_ptr<io::io_dev_pool_t>>;

    // A context of its own; the process uses the one of Instance().
    CCommonLibCtx();
    // Clears the console multiplexers (logged when there were any), then the members.
    ~CCommonLibCtx();
    CCommonLibCtx(const CCommonLibCtx&) = delete;
    CCommonLibCtx& operator=(const CCommonLibCtx&) = delete;

    // The process-wide context, built on the first call from any thread.
    static boost::shared_ptr<CCommonLibCtx> Instance();

    // Asks the file-access policy whether the path may be used; a refusal
    // passes to the caller as the policy's exception.
    void CheckFilesAccess(const util::CUtfString& path);

    win::CShareImpersonationRegistry& ShareRegistry() { return shareRegistry_; }
    win::CImpersonationContextRegistry& ContextRegistry() { return contextRegistry_; }
    // Fixed after construction: the default pool under id 0.
    const device_pools_t& DevicePools() const { return devicePools_; }
    const boost::shared_ptr<io::io_dev_pool_t>& DefaultDevicePool() const { return defaultDevicePool_; }
    const boost::shared_ptr<io::CCoutMultiplexor>& CoutMultiplexors() const { return coutMultiplexors_; }
    const boost::shared_ptr<crypto::CRuntimeKeyStore>& KeyStore() const { return keyStore_; }
    const boost::shared_ptr<io::message::CMessageDeserializationContext>& DeserializationContext() const
    {
        return deserializationContext_;
    }

private:
    // Declaration order is construction order; members end in reverse.
    std::mutex lock_;
    win::CShareImpersonationRegistry shareRegistry_;
    win::CImpersonationContextRegistry contextRegistry_;
    device_pools_t devicePools_;
    boost::shared_ptr<io::io_dev_pool_t> defaultDevicePool_;
    boost::shared_ptr<io::CCoutMultiplexor> coutMultiplexors_;
    boost::shared_ptr<crypto::CRuntimeKeyStore> keyStore_;
    boost::shared_ptr<io::message::CMessageDeserializationContext> deserializationContext_;
    boost::shared_ptr<security::IFilesAccessPermissions> filesAccess_;
};
