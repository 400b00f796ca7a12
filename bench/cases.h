#pragma once
// The benchmark's cases. Each case measures our code and its reference in one
// go and returns its rows; the program runs them in the order of Cases().

#include "bench/harness.h"

#include <string>
#include <vector>

namespace bench {

using case_function_t = std::vector<row_t> (*)(const settings_t& settings);

struct bench_case_t {
    // Chosen with --only; also the start of each row's id.
    const char* id;
    case_function_t run;
};

// strings::Format against fmt::format.
std::vector<row_t> FormatterCase(const settings_t& settings);
// A log line through a section into a receiver that only counts bytes,
// against spdlog with a sink that formats the same line and counts bytes.
std::vector<row_t> LogLineCase(const settings_t& settings);
// The process log to its log file against spdlog's file sink, flushing after
// every line and buffered; alone and with four threads.
std::vector<row_t> LogFileCase(const settings_t& settings);
// The process log to its log file with four threads against one: how much
// of the single thread's rate the threads keep.
std::vector<row_t> LogFileThreadsCase(const settings_t& settings);
// A full log file rotated into a gzip archive, against zlib alone.
std::vector<row_t> RotationCase(const settings_t& settings);
// The network model's adapter listing against plain registry reads of the
// same keys and values.
std::vector<row_t> AdapterListingCase(const settings_t& settings);
// The same listing of adapters without a PCI slot number at 64 and 256
// adapters, with the growth exponent between them.
std::vector<row_t> AdapterListingNoSlotCase(const settings_t& settings);

// Every case, in table order.
const std::vector<bench_case_t>& Cases();

}  // namespace bench
