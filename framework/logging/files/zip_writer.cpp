#include "framework/logging/files/zip_writer.h"

#include "framework/exc/exc_base.h"
#include "framework/exc/rethrow.h"
#include "framework/exc/win_sys_exc.h"
#include "framework/format/format.h"
#include "framework/logging/log_section.h"
#include "framework/strings/conversion.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace util {
namespace {

const int kCompressionLevel = 9;

gzFile Stream(void* stream)
{
    return static_cast<gzFile>(stream);
}

// Z_ERRNO means the C run-time write failed: its Win32 code tells why.
[[noreturn]] void ThrowZlibError(gzFile stream)
{
    int code = Z_OK;
    const char* text = ::gzerror(stream, &code);
    if (code == Z_ERRNO)
        throw exc::win_sys_exc_t(::GetLastError());
    throw exc::runtime_exc_t("zlib error %1: %2", std::to_string(code), text ? text : "");
}

}  // namespace

zip_writer_t::zip_writer_t(const std::string& utf8Path) : path_(utf8Path)
{
    const std::string mode = "wb" + std::to_string(kCompressionLevel);
    int fd = -1;
    errno_t opened = 0;
    try {
        const std::wstring wide = strings::Utf8ToWide(utf8Path);
        // Emptied on open: bytes left from an older, longer file would follow
        // the new archive and make it unreadable.
        opened = ::_wsopen_s(&fd, wide.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                             _S_IREAD | _S_IWRITE);
        if (opened != 0)
            throw exc::runtime_exc_t("Failed to open gzip file (error code: %2) : %1", utf8Path,
                                     std::to_string(opened));
        stream_ = ::gzdopen(fd, mode.c_str());
        if (!stream_)
            throw exc::win_sys_exc_t(::GetLastError());
    } catch (const std::exception& e) {
        if (fd != -1)
            ::_close(fd);
        exc::RethrowWithMessage("Failed to open GZ archive [%1]. Errno: %2", utf8Path, std::to_string(opened), e);
    }
}

zip_writer_t::~zip_writer_t()
{
    try {
        Close();
    } catch (const std::exception& e) {
        logging::log_section_t section;
        section.Error(strings::Format("Cannot close GZ archive [%1].", path_));
        section.Error(e.what());
    }
}

void zip_writer_t::Write(const void* data, std::size_t length)
{
    try {
        if (!stream_)
            throw exc::runtime_exc_t("The archive is closed.");
        const auto* bytes = static_cast<const char*>(data);
        while (length > 0) {
            const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(length, INT_MAX));
            const int written = ::gzwrite(Stream(stream_), bytes, chunk);
            if (written <= 0)
                ThrowZlibError(Stream(stream_));
            bytes += written;
            length -= static_cast<std::size_t>(written);
        }
    } catch (const std::exception& e) {
        exc::RethrowWithMessage("Cannot add data to the GZ archive [%1].", path_, e);
    }
}

void zip_writer_t::Close()
{
    if (!stream_)
        return;
    gzFile stream = Stream(stream_);
    stream_ = nullptr;
    const int result = ::gzclose(stream);
    if (result == Z_OK)
        return;
    exc::runtime_exc_t error("Error code: %1", std::to_string(result));
    error.AddMessage(strings::Format("Cannot close GZ archive [%1].", path_));
    throw error;
}

}  // namespace util
