#include "support/minidump_file.h"

#include "support/scratch_folder.h"

#include <windows.h>

#include <dbghelp.h>

#include <cstring>

namespace test {
namespace {

// "MDMP" read as a little-endian number.
constexpr ULONG32 kSignature = 0x504D444D;

template <typename T>
bool ReadAt(const std::string& bytes, std::uint64_t offset, T& value)
{
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T))
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

}  // namespace

minidump_file_t::minidump_file_t(const std::wstring& path) : bytes_(ReadFileBytes(path)) {}

bool minidump_file_t::IsValid() const
{
    MINIDUMP_HEADER header;
    if (!ReadAt(bytes_, 0, header) || header.Signature != kSignature)
        return false;
    const std::uint64_t directoryEnd =
        header.StreamDirectoryRva + std::uint64_t{header.NumberOfStreams} * sizeof(MINIDUMP_DIRECTORY);
    return directoryEnd <= bytes_.size();
}

boost::optional<minidump_exception_t> minidump_file_t::Exception() const
{
    MINIDUMP_HEADER header;
    if (!IsValid() || !ReadAt(bytes_, 0, header))
        return boost::none;
    for (ULONG32 i = 0; i < header.NumberOfStreams; ++i) {
        MINIDUMP_DIRECTORY entry;
        if (!ReadAt(bytes_, header.StreamDirectoryRva + std::uint64_t{i} * sizeof(entry), entry) ||
            entry.StreamType != ExceptionStream)
            continue;
        MINIDUMP_EXCEPTION_STREAM stream;
        if (!ReadAt(bytes_, entry.Location.Rva, stream))
            return boost::none;
        minidump_exception_t exception;
        exception.threadId = stream.ThreadId;
        exception.code = stream.ExceptionRecord.ExceptionCode;
        exception.address = stream.ExceptionRecord.ExceptionAddress;
        return exception;
    }
    return boost::none;
}

}  // namespace test
