#pragma once
// Log receivers for a log file that several processes append to at once. Each
// record is appended by its own open, seek, write and close, so nothing is
// held between records; the synchronized form takes a named mutex around each.
// A record that cannot be written is dropped without a trace: the library
// must never fail its host because of its log.

#include "framework/logging/receiver.h"

#include <cstdint>
#include <string>

namespace win {

class tlmngr_log_file_t : public logging::receiver::log_file_t {
public:
    // `pathText` is how the path reads in log texts.
    tlmngr_log_file_t(std::string lineTerminator, std::wstring path, std::string pathText);

    void Write(const std::string& record) override;
    const std::string& GetPath() const override { return pathText_; }
    const std::string& GetLineTerminator() const override { return lineTerminator_; }
    // The file is never measured, so never rotated.
    std::uint64_t GetSize() override { return 0; }
    void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) override;

    const std::wstring& GetWidePath() const { return path_; }

private:
    std::string lineTerminator_;
    std::wstring path_;
    std::string pathText_;
};

class tlmngr_sync_log_file_t : public tlmngr_log_file_t {
public:
    tlmngr_sync_log_file_t(std::string lineTerminator, std::wstring path, std::string pathText, std::wstring mutexName);

    void Write(const std::string& record) override;
    std::uint64_t GetSize() override;
    void Rotate(const boost::shared_ptr<util::zip_writer_t>& archive) override;

    const std::wstring& GetMutexName() const { return mutexName_; }

private:
    std::wstring mutexName_;
};

}  // namespace win
