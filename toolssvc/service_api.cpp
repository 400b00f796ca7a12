/*
 * Implements the service control and event log interfaces with direct system calls. Each factory
 * function returns a new shared instance, so code that holds only the interfaces can be given
 * other implementations.
 */
#include "toolssvc/service_api.h"

#include <boost/make_shared.hpp>

namespace toolssvc {
namespace {

class CSystemServiceStatusApi : public IServiceStatusApi {
public:
    SERVICE_STATUS_HANDLE RegisterHandler(const std::wstring& serviceName, LPHANDLER_FUNCTION_EX handler) override
    {
        return ::RegisterServiceCtrlHandlerExW(serviceName.c_str(), handler, nullptr);
    }

    void SetStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) override
    {
        // SetServiceStatus takes a non-const pointer, so a local copy is passed instead of casting
        // away const.
        SERVICE_STATUS copy = status;
        ::SetServiceStatus(handle, &copy);
    }
};

class CSystemEventLogApi : public IEventLogApi {
public:
    HANDLE RegisterSource(const std::wstring& sourceName) override
    {
        return ::RegisterEventSourceW(nullptr, sourceName.c_str());
    }

    void Report(HANDLE source, WORD type, const std::vector<std::wstring>& strings) override
    {
        // ReportEventW wants an array of string pointers. These point into the caller's vector,
        // which lives for the whole call.
        std::vector<LPCWSTR> pointers;
        pointers.reserve(strings.size());
        for (const auto& text : strings)
            pointers.push_back(text.c_str());
        ::ReportEventW(source, type, 0, 0, nullptr, static_cast<WORD>(pointers.size()), 0, pointers.data(), nullptr);
    }

    void Deregister(HANDLE source) override { ::DeregisterEventSource(source); }
};

}  // namespace

boost::shared_ptr<IServiceStatusApi> SystemServiceStatusApi()
{
    return boost::make_shared<CSystemServiceStatusApi>();
}

boost::shared_ptr<IEventLogApi> SystemEventLogApi()
{
    return boost::make_shared<CSystemEventLogApi>();
}

}  // namespace toolssvc
