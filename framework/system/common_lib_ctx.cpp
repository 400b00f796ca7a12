#include "framework/system/common_lib_ctx.h"

#include "framework/io/message/deserialization_context.h"
#include "framework/logging/log_section.h"
#include "framework/logging/sections.h"
#include "framework/system/settings.h"

#include <boost/make_shared.hpp>

namespace {

std::recursive_mutex g_creationLock;

}  // namespace

CCommonLibCtx::CCommonLibCtx()
    : shareRegistry_(static_cast<std::int32_t>(CCommonLibSettings::Instance().shareLogIntervalSeconds)),
      coutMultiplexors_(boost::make_shared<io::CCoutMultiplexor>()),
      keyStore_(boost::make_shared<crypto::CRuntimeKeyStore>()),
      deserializationContext_(boost::make_shared<io::message::CMessageDeserializationContext>()),
      filesAccess_(boost::make_shared<security::CUnrestrictedFilesAccessPermissions>())
{
    defaultDevicePool_ = boost::make_shared<io::io_dev_pool_t>(0);
    devicePools_[defaultDevicePool_->Id()] = defaultDevicePool_;
}

CCommonLibCtx::~CCommonLibCtx()
{
    try {
        coutMultiplexors_->Clear();
    } catch (const std::exception& e) {
        logging::LogError(e);
    }
}

boost::shared_ptr<CCommonLibCtx> CCommonLibCtx::Instance()
{
    std::lock_guard<std::recursive_mutex> hold(g_creationLock);
    // The context logs while it is released at exit. Statics end in the
    // reverse order of their making, so the sections it writes to (and the
    // process log behind them) are made first and outlive it.
    logging::Section(logging::section_id_t::cli);
    logging::DefaultSection();
    static const boost::shared_ptr<CCommonLibCtx> context = boost::make_shared<CCommonLibCtx>();
    return context;
}

void CCommonLibCtx::CheckFilesAccess(const util::CUtfString& path)
{
    std::lock_guard<std::mutex> hold(lock_);
    filesAccess_->CheckAccess(path);
}
