#pragma once
// The benchmark's output: one table for people and one JSON file for later
// comparison, holding the same figures.

#include "bench/harness.h"

#include <ostream>
#include <string>
#include <vector>

namespace bench {

struct run_info_t {
    std::string date;     // local "YYYY-MM-DD HH:MM"
    std::string machine;  // as given by the caller: the CPU and how the program ran
};

// The local date and time, as run_info_t holds it.
std::string LocalDateText();

// A Markdown table: case, unit, ours, reference, ratio.
void PrintTable(std::ostream& out, const std::vector<row_t>& rows);

// {"date", "machine", "rows": [{"id", "case", "unit", "ours", "reference", "ratio"}]};
// ratio is null where a row has none. Throws std::runtime_error when the file
// cannot be written.
void WriteJson(const std::string& path, const run_info_t& info, const std::vector<row_t>& rows);

// 1234567 -> "1.23 M": three significant digits with K or M.
std::string FigureText(double value);

}  // namespace bench
