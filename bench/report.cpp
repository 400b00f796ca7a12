/*
 * Turns result rows into a Markdown table whose columns are as wide as their longest cell, and
 * into a JSON file with the same fields. The table shows figures through FigureText, while the
 * JSON keeps %.6g numbers. A missing ratio prints as "-" in the table and as null in JSON.
 */
#include "bench/report.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench {
namespace {

constexpr std::size_t kColumns = 5;
using cells_t = std::array<std::string, kColumns>;

std::string Printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string RatioText(const boost::optional<double>& ratio)
{
    return ratio ? Printed("%.2f", *ratio) : std::string("-");
}

cells_t CellsOf(const row_t& row)
{
    return {row.title, row.unit, FigureText(row.ours), FigureText(row.reference), RatioText(row.ratio)};
}

void PrintLine(std::ostream& out, const cells_t& cells, const std::array<std::size_t, kColumns>& widths)
{
    out << '|';
    for (std::size_t i = 0; i < kColumns; ++i) {
        // Text left, figures right.
        const std::string padding(widths[i] - cells[i].size(), ' ');
        // Only the first column is left-aligned.
        out << ' ' << (i == 0 ? cells[i] + padding : padding + cells[i]) << " |";
    }
    out << '\n';
}

std::string JsonText(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string JsonNumber(double value)
{
    return Printed("%.6g", value);
}

std::string JsonRow(const row_t& row)
{
    return "{\"id\": " + JsonText(row.id) + ", \"case\": " + JsonText(row.title) + ", \"unit\": " + JsonText(row.unit) +
           ", \"ours\": " + JsonNumber(row.ours) + ", \"reference\": " + JsonNumber(row.reference) +
           ", \"ratio\": " + (row.ratio ? JsonNumber(*row.ratio) : "null") + "}";
}

}  // namespace

std::string LocalDateText()
{
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute);
    return text;
}

std::string FigureText(double value)
{
    const char* suffix = "";
    // 1234567 becomes 1.234567 " M" and then "1.23 M"; 54321 gives "54.3 K". Values under 10000
    // are not scaled, so 5000 prints as "5000".
    if (value >= 1e6) {
        value /= 1e6;
        suffix = " M";
    } else if (value >= 1e4) {
        value /= 1e3;
        suffix = " K";
    }
    const char* format = value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f";
    return Printed(format, value) + suffix;
}

void PrintTable(std::ostream& out, const std::vector<row_t>& rows)
{
    const cells_t header = {"case", "unit", "ours", "reference", "ratio"};
    std::vector<cells_t> lines;
    lines.reserve(rows.size());
    for (const row_t& row : rows)
        lines.push_back(CellsOf(row));
    std::array<std::size_t, kColumns> widths{};
    for (std::size_t i = 0; i < kColumns; ++i) {
        widths[i] = header[i].size();
        for (const cells_t& line : lines)
            widths[i] = std::max(widths[i], line[i].size());
    }
    PrintLine(out, header, widths);
    out << '|';
    for (std::size_t i = 0; i < kColumns; ++i)
        out << (i == 0 ? " :" : " ") << std::string(widths[i] - 1, '-') << (i == 0 ? " |" : ": |");
    out << '\n';
    for (const cells_t& line : lines)
        PrintLine(out, line, widths);
}

void WriteJson(const std::string& path, const run_info_t& info, const std::vector<row_t>& rows)
{
    // Binary mode keeps "\n" from being turned into CR LF; trunc replaces any earlier file.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << "{\n  \"date\": " << JsonText(info.date) << ",\n  \"machine\": " << JsonText(info.machine)
         << ",\n  \"rows\": [";
    // Every row but the first is preceded by a comma.
    for (std::size_t i = 0; i < rows.size(); ++i)
        file << (i ? ",\n    " : "\n    ") << JsonRow(rows[i]);
    file << "\n  ]\n}\n";
    // Closing before the test makes a failed final flush, or an open that already failed, reach
    // the throw.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace bench
