// A log file that has reached its 15 MiB limit rotated the way the log
// rotates it: the older archives move up a number (the oldest is deleted),
// the file is compressed into a new archive and emptied. Reference: zlib
// alone compressing the same bytes at the same level into a file.

#include "bench/cases.h"
#include "framework/logging/files/log_files.h"
#include "framework/strings/conversion.h"
#include "support/gzip_file.h"
#include "support/scratch_folder.h"

#include <windows.h>
#include <zlib.h>

#include <cstdio>
#include <string>

namespace bench {
namespace {

const std::uint64_t kFileSize = 15ull * 1024 * 1024;
const double kMiB = 1024.0 * 1024.0;
const std::uint32_t kArchiveCount = 10;
// As the archive writer compresses.
const char kGzipMode[] = "wb9";

// Log lines as the service writes them: time stamps that move on, a few
// threads and sections, adapter, registry and command lines with their
// numbers and names. Compression speed depends on the text, so it must look
// like a log and not like one line repeated.
std::string LogText(std::uint64_t size)
{
    static const char* const kSections[] = {"NetConfig", "Service  ", "Registry ", "Commands "};
    static const char* const kThreads[] = {"  1124", "  1180", "  2316"};
    std::string text;
    text.reserve(static_cast<std::size_t>(size) + 512);
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    std::uint64_t millisecond = 0;
    char line[512];
    while (text.size() < size) {
        millisecond += next() % 40;
        const unsigned ms = millisecond % 1000, s = millisecond / 1000 % 60, m = millisecond / 60000 % 60;
        const unsigned kind = next() % 4;
        int length = std::snprintf(line, sizeof line, "[14.12.2026 21:%02u:%02u.%03u] <%s> %s| ", m, s, ms,
                                   kThreads[next() % 3], kSections[kind]);
        const unsigned n = next();
        switch (kind) {
        case 0:
            length += std::snprintf(line + length, sizeof line - length,
                                    "Adapter found with pciSlotNumber == %u and name Ethernet%u", n % 200, n % 64);
            break;
        case 1:
            length += std::snprintf(line + length, sizeof line - length,
                                    "Sending notification %u of 3 to server 10.%u.%u.%u:%u", n % 3 + 1, n % 256,
                                    next() % 256, next() % 256, 9000 + n % 100);
            break;
        case 2:
            length += std::snprintf(line + length, sizeof line - length,
                                    "Reading key [SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\"
                                    "Interfaces\\{%08x-5b7d-4e2f-8a1b-%04x%08x}] value [%s]",
                                    0x3f1a0000u + n % 64, next(), n * 2654435761u, n % 2 ? "IPAddress" : "SubnetMask");
            break;
        default:
            length += std::snprintf(line + length, sizeof line - length,
                                    "Command [netsh interface ipv4 set address name=\"Ethernet%u\" static "
                                    "192.168.%u.%u 255.255.255.0] exited with code %u",
                                    n % 64, next() % 256, next() % 256, n % 7 == 0 ? 1 : 0);
            break;
        }
        text.append(line, static_cast<std::size_t>(length));
        text += "\r\n";
    }
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// Flushed: a log file that filled over hours is on the disk long before it
// rotates, and the system writing these bytes back would fall into the
// rotation's time.
void PutFile(const std::wstring& path, const std::string& bytes)
{
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    Check(file != INVALID_HANDLE_VALUE, "cannot create a file of the case");
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       ::FlushFileBuffers(file);
    ::CloseHandle(file);
    Check(wrote && written == bytes.size(), "cannot write a file of the case");
}

std::wstring Wide(const std::string& utf8)
{
    return strings::Utf8ToWide(utf8);
}

// A full set of archives, as after many rotations: "<log>.gz" and
// "<log>.1.log.gz" to "<log>.10.log.gz". Each rotation then deletes one and
// moves the others.
void PutArchives(const std::string& log)
{
    const std::string small(256, 'a');
    PutFile(Wide(log + ".gz"), small);
    for (std::uint32_t k = 1; k <= kArchiveCount; ++k)
        PutFile(Wide(log + "." + std::to_string(k) + logging::kArchiveExtension), small);
}

// The log file at its limit, opened as the log holds it.
boost::shared_ptr<logging::receiver::log_file_t> FullLogFile(const std::string& path, const std::string& text)
{
    PutFile(Wide(path), text);
    return logging::OpenLogFileWithVariants(path);
}

logging::log_limits_t Limits()
{
    logging::log_limits_t limits;
    limits.maxSize = kFileSize;
    limits.archiveCount = kArchiveCount;
    return limits;
}

// The archive holds the file's bytes, the file is empty and the archives moved.
void CheckRotation(const std::string& path, const std::string& text)
{
    PutArchives(path);
    const auto receiver = FullLogFile(path, text);
    Check(logging::RotateIfTooLarge(*receiver, Limits()), "the full log file did not rotate");
    Check(receiver->GetSize() == 0, "the rotated log file is not empty");
    Check(test::ReadGzipFile(Wide(path + ".gz")) == text, "the archive does not hold the log file's bytes");
    Check(test::FileExists(Wide(path + ".1" + logging::kArchiveExtension)), "the older archives did not move");
}

timed_workload_t Rotation(const std::string& path, const std::string& text)
{
    return [=](std::uint64_t) {
        const auto receiver = FullLogFile(path, text);
        const stopwatch_t watch;
        const bool rotated = logging::RotateIfTooLarge(*receiver, Limits());
        const double seconds = watch.Seconds();
        Check(rotated && receiver->GetSize() == 0, "the log file did not rotate");
        return seconds;
    };
}

timed_workload_t ZlibAlone(const std::string& path, const std::string& text)
{
    return [=](std::uint64_t) {
        const stopwatch_t watch;
        const gzFile archive = ::gzopen(path.c_str(), kGzipMode);
        Check(archive != nullptr, "zlib cannot open its archive");
        const int written = ::gzwrite(archive, text.data(), static_cast<unsigned>(text.size()));
        const int closed = ::gzclose(archive);
        const double seconds = watch.Seconds();
        Check(written == static_cast<int>(text.size()) && closed == Z_OK, "zlib failed to write its archive");
        return seconds;
    };
}

}  // namespace

std::vector<row_t> RotationCase(const settings_t& settings)
{
    const test::scratch_folder_t folder;
    const std::string text = LogText(kFileSize);
    const std::string log = strings::WideToUtf8(folder.Join(L"Svc.ZorvoTools.log"));
    CheckRotation(log, text);
    const std::string zlibArchive = strings::WideToUtf8(folder.Join(L"zlib.gz"));
    // Both sides write to the disk, whose pace follows everything else the
    // machine writes: more runs than the other cases have.
    settings_t longer = settings;
    longer.minSideSeconds *= 4;
    const std::vector<double> rates = MeasureFixedInTurns(static_cast<double>(kFileSize) / kMiB,
                                                          {Rotation(log, text), ZlibAlone(zlibArchive, text)}, longer);
    return {RateRow("rotation", "rotation of a 15 MiB log file into a gzip archive / zlib alone, level 9", "MiB/s",
                    rates[0], rates[1])};
}

}  // namespace bench
