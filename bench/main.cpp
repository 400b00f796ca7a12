// The benchmark program: runs every case (or those chosen with --only), then
// prints one table and, with --json, writes the same figures to a file.
//
//   zorvo_bench [--only id[,id...]] [--quick] [--json file] [--machine text] [--list]

#include "bench/cases.h"
#include "bench/report.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ParseOptions fills this. An empty only list selects every case, an empty json means no file is
// written, and machine keeps its default text unless --machine is given.
struct options_t {
    std::vector<std::string> only;
    bool quick = false;
    bool list = false;
    std::string json;
    std::string machine = "not described";
};

// Empty pieces are dropped, so "a,,b," gives a and b, and "," gives no ids, which Chosen then
// treats as every case.
std::vector<std::string> SplitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty())
            parts.push_back(part);
    }
    return parts;
}

// Returns false for any unknown argument, or for a value option in last place, so a bare "--only"
// is rejected. A repeated option replaces the earlier value.
bool ParseOptions(int argc, char** argv, options_t& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick")
            options.quick = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--only" && hasValue)
            options.only = SplitAtCommas(argv[++i]);
        else if (arg == "--json" && hasValue)
            options.json = argv[++i];
        else if (arg == "--machine" && hasValue)
            options.machine = argv[++i];
        else
            return false;
    }
    return true;
}

// Ids must match exactly, including case.
bool Chosen(const options_t& options, const char* id)
{
    if (options.only.empty())
        return true;
    for (const std::string& wanted : options.only) {
        if (wanted == id)
            return true;
    }
    return false;
}

// Runs one case; a case that fails reports why and adds no rows.
bool RunCase(const bench::bench_case_t& benchCase, const bench::settings_t& settings, std::vector<bench::row_t>& rows)
{
    // Printed without a newline, so the time or the failure finishes the same line. The flush
    // shows the id before a long case starts.
    std::cerr << "bench: " << benchCase.id << "..." << std::flush;
    const bench::stopwatch_t watch;
    try {
        const std::vector<bench::row_t> caseRows = benchCase.run(settings);
        rows.insert(rows.end(), caseRows.begin(), caseRows.end());
        std::cerr << " " << std::lround(watch.Seconds()) << " s\n";
        return true;
    } catch (const std::exception& e) {
        std::cerr << " failed: " << e.what() << "\n";
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    options_t options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << "usage: zorvo_bench [--only id[,id...]] [--quick] [--json file] [--machine text] [--list]\n";
        // Exit code 2 marks a usage error, apart from 1 for a failed case or JSON file.
        return 2;
    }
    if (options.list) {
        for (const auto& benchCase : bench::Cases())
            std::cout << benchCase.id << "\n";
        return 0;
    }
    const bench::settings_t settings = options.quick ? bench::QuickSettings() : bench::settings_t();
    const bench::run_info_t info = {bench::LocalDateText(), options.machine};
    const bench::stopwatch_t watch;
    std::vector<bench::row_t> rows;
    bool allRan = true;
    // RunCase comes first in the &&, so one failure does not skip later cases, and the exit code
    // becomes 1 if any chosen case failed.
    for (const auto& benchCase : bench::Cases()) {
        if (Chosen(options, benchCase.id))
            allRan = RunCase(benchCase, settings, rows) && allRan;
    }
    std::cerr << "bench: all cases in " << std::lround(watch.Seconds()) << " s\n";
    std::cout << "\n"
              << info.date << ", " << info.machine << "\n"
              << "ratio: our time per operation / the reference's (below 1: ours is faster)\n\n";
    // Printed even after failures, with rows only from the cases that ran.
    bench::PrintTable(std::cout, rows);
    if (!options.json.empty()) {
        try {
            bench::WriteJson(options.json, info, rows);
        } catch (const std::exception& e) {
            std::cerr << "bench: " << e.what() << "\n";
            // A JSON failure returns 1 here, before allRan is looked at.
            return 1;
        }
    }
    return allRan ? 0 : 1;
}
