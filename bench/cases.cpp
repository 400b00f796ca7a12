/*
 * Holds each case's id and function in the order they run; the static table is built on the first
 * call and returned thereafter.
 */
#include "bench/cases.h"

namespace bench {

const std::vector<bench_case_t>& Cases()
{
    static const std::vector<bench_case_t> cases = {
        {"log-file", LogFileCase},
        {"log-file-threads", LogFileThreadsCase},
        {"rotation", RotationCase},
        {"log-line", LogLineCase},
        {"format", FormatterCase},
        {"adapter-listing", AdapterListingCase},
        {"adapter-listing-no-slot", AdapterListingNoSlotCase},
    };
    return cases;
}

}  // namespace bench
