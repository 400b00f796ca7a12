#pragma once
// The log receiver that hands every record to the host's logger object. It
// holds one reference to the logger from construction to destruction, unless
// the library is being unloaded: then the reference is abandoned, because a
// call into a managed host under the loader lock can hang or crash it. A host
// that wants its logger released replaces the receiver before unloading.

#include "converter/common/library_logger.h"
#include "framework/logging/receiver.h"

#include <cstdint>
#include <string>

namespace Log {

class CLog : public logging::receiver::log_file_t {
public:
    // Takes a reference and asks the logger for its path and line terminator;
    // a failing call throws exc::com_exc_t and gives the reference back.
    explicit CLog(ILibraryLogger* logger);
    ~CLog() override;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // A failing host call throws exc::com_exc_t. Once host loggers are
    // abandoned, records are dropped and the size reads 0.
    void Write(const std::string& record) override;
    const std::string& GetPath() const override { return path_; }
    const std::string& GetLineTerminator() const override { return lineTerminator_; }
    std::uint64_t GetSize() override;
    // A host log is never rotated by the library.
    void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) override;

private:
    // Null once host loggers are abandoned.
    ILibraryLogger* Logger() const noexcept;

    ILibraryLogger* logger_ = nullptr;
    std::string path_;
    std::string lineTerminator_;
};

// For the library's unload: from now on no host logger is called again, not
// even to release it; later records for it are dropped. Takes no lock, so it
// is safe under the loader lock also while the process ends.
void AbandonHostLoggers() noexcept;

}  // namespace Log
