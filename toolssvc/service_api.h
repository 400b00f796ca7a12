#pragma once
// The service control manager and event log calls of the service host, each
// behind a small interface. The system's implementations are the defaults;
// tests put recording ones in their place and drive the host in-process (Wine's
// event log accepts entries but keeps none).

#include <windows.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace toolssvc {

class IServiceStatusApi {
public:
    virtual ~IServiceStatusApi() = default;
    // RegisterServiceCtrlHandlerExW with no context value.
    virtual SERVICE_STATUS_HANDLE RegisterHandler(const std::wstring& serviceName, LPHANDLER_FUNCTION_EX handler) = 0;
    // SetServiceStatus; its result is not looked at.
    virtual void SetStatus(SERVICE_STATUS_HANDLE handle, const SERVICE_STATUS& status) = 0;
};

class IEventLogApi {
public:
    virtual ~IEventLogApi() = default;
    // RegisterEventSourceW on the local machine; null when it fails.
    virtual HANDLE RegisterSource(const std::wstring& sourceName) = 0;
    // ReportEventW: category 0, event id 0, no user, the strings, no data.
    virtual void Report(HANDLE source, WORD type, const std::vector<std::wstring>& strings) = 0;
    virtual void Deregister(HANDLE source) = 0;
};

boost::shared_ptr<IServiceStatusApi> SystemServiceStatusApi();
boost::shared_ptr<IEventLogApi> SystemEventLogApi();

}  // namespace toolssvc
