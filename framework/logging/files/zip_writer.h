#pragma once
// One gzip archive being written at compression level 9. Close reports every
// failure, so a caller can keep its source until the archive is known to be
// whole; an archive never closed explicitly is closed by the destructor, which
// only logs a failure.

#include <cstddef>
#include <string>

namespace util {

class zip_writer_t {
public:
    // Opens (and empties) the file. Throws when it cannot be opened.
    explicit zip_writer_t(const std::string& utf8Path);
    virtual ~zip_writer_t();
    zip_writer_t(const zip_writer_t&) = delete;
    zip_writer_t& operator=(const zip_writer_t&) = delete;

    // Compresses all the bytes or throws.
    virtual void Write(const void* data, std::size_t length);
    // Flushes and closes the archive; throws when the archive may be incomplete.
    // Later calls do nothing.
    virtual void Close();

    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
    void* stream_ = nullptr;  // gzFile, kept opaque so zlib's header stays here
};

}  // namespace util
