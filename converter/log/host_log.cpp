/*
 * Wraps a host's ILibraryLogger as a log receiver. The constructor takes a reference, reads the
 * path and line terminator as ANSI text, and only then stores the pointer. Every later call goes
 * through Logger(), which reads a process-wide atomic flag. Once AbandonHostLoggers sets that
 * flag, writes are dropped, the size reads 0 and the destructor no longer calls Release.
 */
#include "converter/log/host_log.h"

#include "converter/capi/guarded_call.h"
#include "converter/common/com_exc.h"
#include "framework/strings/conversion.h"
#include "framework/win/unique_resource.h"

#include <atomic>

namespace Log {
namespace {

std::atomic<bool> hostLoggersAbandoned{false};

// Releases the reference taken for the receiver unless the receiver took it over.
class reference_t {
public:
    // The AddRef happens at once, so the destructor gives the reference back if the CLog
    // constructor throws before Keep.
    explicit reference_t(ILibraryLogger* logger) : logger_(logger) { logger_->AddRef(); }
    ~reference_t()
    {
        if (logger_ != nullptr)
            logger_->Release();
    }
    reference_t(const reference_t&) = delete;
    reference_t& operator=(const reference_t&) = delete;

    ILibraryLogger* Keep() noexcept
    {
        ILibraryLogger* kept = logger_;
        logger_ = nullptr;
        return kept;
    }

private:
    ILibraryLogger* logger_;
};

template <typename Call>
std::string AskText(Call&& call)
{
    win::bstr_t text;
    // A failing HRESULT becomes exc::com_exc_t, and the bstr_t frees whatever string was returned.
    const HRESULT result = call(text.Put());
    if (FAILED(result))
        throw exc::com_exc_t(result);
    // A null BSTR reads as an empty string. SysStringLen gives the full length, so embedded NULs
    // are kept.
    return strings::WideToAnsi(text ? std::wstring(text.Get(), ::SysStringLen(text.Get())) : std::wstring());
}

}  // namespace

CLog::CLog(ILibraryLogger* logger)
{
    reference_t reference(logger);
    path_ = AskText([logger](BSTR* out) { return logger->GetPath(out); });
    lineTerminator_ = AskText([logger](BSTR* out) { return logger->GetLineTerminator(out); });
    // Keep comes last, so a throw from either AskText leaves the reference with reference_t, which
    // releases it.
    logger_ = reference.Keep();
}

CLog::~CLog()
{
    if (ILibraryLogger* logger = Logger())
        logger->Release();
}

ILibraryLogger* CLog::Logger() const noexcept
{
    return hostLoggersAbandoned.load() ? nullptr : logger_;
}

void CLog::Write(const std::string& record)
{
    ILibraryLogger* logger = Logger();
    if (logger == nullptr)
        return;
    const HRESULT result = logger->Write(record.c_str());
    if (FAILED(result))
        throw exc::com_exc_t(result);
}

std::uint64_t CLog::GetSize()
{
    ILibraryLogger* logger = Logger();
    if (logger == nullptr)
        return 0;
    std::uint64_t size = 0;
    const HRESULT result = logger->GetSize(&size);
    if (FAILED(result))
        throw exc::com_exc_t(result);
    return size;
}

void CLog::Rotate(const boost::shared_ptr<util::zip_writer_t>&)
{
    throw exc::runtime_exc_t(capi::kNotImplemented);
}

void AbandonHostLoggers() noexcept
{
    hostLoggersAbandoned.store(true);
}

}  // namespace Log
