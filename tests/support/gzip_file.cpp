#include "support/gzip_file.h"

#include <zlib.h>

#include <stdexcept>

namespace test {

std::string ReadGzipFile(const std::wstring& path)
{
    gzFile file = ::gzopen_w(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot open the archive");
    std::string text;
    char buffer[65536];
    int read = 0;
    while ((read = ::gzread(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(read));
    int code = Z_OK;
    const char* error = ::gzerror(file, &code);
    const std::string message = error ? error : "";
    const int closed = ::gzclose(file);
    if (read < 0 || (code != Z_OK && code != Z_BUF_ERROR) || closed != Z_OK)
        throw std::runtime_error("damaged archive: " + message);
    return text;
}

}  // namespace test
