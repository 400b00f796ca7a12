#include "framework/strings/case_table.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <mutex>

namespace strings {
namespace {

static_assert(sizeof(wchar_t) == 2, "the lower-case table has one entry per UTF-16 code unit");

constexpr std::size_t kCodeUnits = 0x10000;

// Upper-case code points first..last (every code point, or every second one
// from `first` on) whose lower-case form is the code point plus `delta`.
struct lower_range_t {
    std::uint16_t first;
    std::uint16_t last;
    std::uint16_t step;
    std::int32_t delta;
};

// The Unicode simple lower-case mappings that the table knows: 973 pairs.
// Title-case digraphs, the Ohm, Kelvin and Angstrom signs and Cherokee are
// deliberately missing and map to themselves.
constexpr lower_range_t kLowerRanges[] = {
    {0x0041, 0x005A, 1, 32},     {0x00C0, 0x00D6, 1, 32},   {0x00D8, 0x00DE, 1, 32},     {0x0100, 0x012E, 2, 1},
    {0x0132, 0x0136, 2, 1},      {0x0139, 0x0147, 2, 1},    {0x014A, 0x0176, 2, 1},      {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},      {0x0181, 0x0181, 1, 210},  {0x0182, 0x0184, 2, 1},      {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 1, 205},  {0x018B, 0x018B, 1, 1},      {0x018E, 0x018E, 1, 79},
    {0x018F, 0x018F, 1, 202},    {0x0190, 0x0190, 1, 203},  {0x0191, 0x0191, 1, 1},      {0x0193, 0x0193, 1, 205},
    {0x0194, 0x0194, 1, 207},    {0x0196, 0x0196, 1, 211},  {0x0197, 0x0197, 1, 209},    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211},    {0x019D, 0x019D, 1, 213},  {0x019F, 0x019F, 1, 214},    {0x01A0, 0x01A4, 2, 1},
    {0x01A6, 0x01A6, 1, 218},    {0x01A7, 0x01A7, 1, 1},    {0x01A9, 0x01A9, 1, 218},    {0x01AC, 0x01AC, 1, 1},
    {0x01AE, 0x01AE, 1, 218},    {0x01AF, 0x01AF, 1, 1},    {0x01B1, 0x01B2, 1, 217},    {0x01B3, 0x01B5, 2, 1},
    {0x01B7, 0x01B7, 1, 219},    {0x01B8, 0x01B8, 1, 1},    {0x01BC, 0x01BC, 1, 1},      {0x01C4, 0x01C4, 1, 2},
    {0x01C7, 0x01C7, 1, 2},      {0x01CA, 0x01CA, 1, 2},    {0x01CD, 0x01DB, 2, 1},      {0x01DE, 0x01EE, 2, 1},
    {0x01F1, 0x01F1, 1, 2},      {0x01F4, 0x01F4, 1, 1},    {0x01F6, 0x01F6, 1, -97},    {0x01F7, 0x01F7, 1, -56},
    {0x01F8, 0x021E, 2, 1},      {0x0220, 0x0220, 1, -130}, {0x0222, 0x0232, 2, 1},      {0x023A, 0x023A, 1, 10795},
    {0x023B, 0x023B, 1, 1},      {0x023D, 0x023D, 1, -163}, {0x023E, 0x023E, 1, 10792},  {0x0241, 0x0241, 1, 1},
    {0x0243, 0x0243, 1, -195},   {0x0244, 0x0244, 1, 69},   {0x0245, 0x0245, 1, 71},     {0x0246, 0x024E, 2, 1},
    {0x0370, 0x0372, 2, 1},      {0x0376, 0x0376, 1, 1},    {0x0386, 0x0386, 1, 38},     {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},     {0x038E, 0x038F, 1, 63},   {0x0391, 0x03A1, 1, 32},     {0x03A3, 0x03AB, 1, 32},
    {0x03CF, 0x03CF, 1, 8},      {0x03D8, 0x03EE, 2, 1},    {0x03F7, 0x03F7, 1, 1},      {0x03F9, 0x03F9, 1, -7},
    {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, 1, -130}, {0x0400, 0x040F, 1, 80},     {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},      {0x048A, 0x04BE, 2, 1},    {0x04C0, 0x04C0, 1, 15},     {0x04C1, 0x04CD, 2, 1},
    {0x04D0, 0x0522, 2, 1},      {0x0531, 0x0556, 1, 48},   {0x10A0, 0x10C5, 1, 7264},   {0x1E00, 0x1E94, 2, 1},
    {0x1EA0, 0x1EFE, 2, 1},      {0x1F08, 0x1F0F, 1, -8},   {0x1F18, 0x1F1D, 1, -8},     {0x1F28, 0x1F2F, 1, -8},
    {0x1F38, 0x1F3F, 1, -8},     {0x1F48, 0x1F4D, 1, -8},   {0x1F59, 0x1F5F, 2, -8},     {0x1F68, 0x1F6F, 1, -8},
    {0x1F88, 0x1F8F, 1, -8},     {0x1F98, 0x1F9F, 1, -8},   {0x1FA8, 0x1FAF, 1, -8},     {0x1FB8, 0x1FB9, 1, -8},
    {0x1FBA, 0x1FBB, 1, -74},    {0x1FBC, 0x1FBC, 1, -9},   {0x1FC8, 0x1FCB, 1, -86},    {0x1FCC, 0x1FCC, 1, -9},
    {0x1FD8, 0x1FD9, 1, -8},     {0x1FDA, 0x1FDB, 1, -100}, {0x1FE8, 0x1FE9, 1, -8},     {0x1FEA, 0x1FEB, 1, -112},
    {0x1FEC, 0x1FEC, 1, -7},     {0x1FF8, 0x1FF9, 1, -128}, {0x1FFA, 0x1FFB, 1, -126},   {0x1FFC, 0x1FFC, 1, -9},
    {0x2132, 0x2132, 1, 28},     {0x2160, 0x216F, 1, 16},   {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 1, 26},
    {0x2C00, 0x2C2E, 1, 48},     {0x2C60, 0x2C60, 1, 1},    {0x2C62, 0x2C62, 1, -10743}, {0x2C63, 0x2C63, 1, -3814},
    {0x2C64, 0x2C64, 1, -10727}, {0x2C67, 0x2C6B, 2, 1},    {0x2C6D, 0x2C6D, 1, -10780}, {0x2C6E, 0x2C6E, 1, -10749},
    {0x2C6F, 0x2C6F, 1, -10783}, {0x2C72, 0x2C72, 1, 1},    {0x2C75, 0x2C75, 1, 1},      {0x2C80, 0x2CE2, 2, 1},
    {0xA640, 0xA65E, 2, 1},      {0xA662, 0xA66C, 2, 1},    {0xA680, 0xA696, 2, 1},      {0xA722, 0xA72E, 2, 1},
    {0xA732, 0xA76E, 2, 1},      {0xA779, 0xA77B, 2, 1},    {0xA77D, 0xA77D, 1, -35332}, {0xA77E, 0xA786, 2, 1},
    {0xA78B, 0xA78B, 1, 1},      {0xFF21, 0xFF3A, 1, 32},
};

// Static storage without a constructor: zero-filled before any dynamic
// initialisation, so code in another file's static initialiser may call
// ToLower and finds the table not yet built rather than half-constructed.
wchar_t g_lowerTable[kCodeUnits];
std::atomic<bool> g_tableBuilt{false};

std::mutex& CaseLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

void InitCaseTables()
{
    if (g_tableBuilt.load(std::memory_order_acquire))
        return;
    const std::lock_guard<std::mutex> guard(CaseLock());
    if (g_tableBuilt.load(std::memory_order_relaxed))
        return;
    for (std::size_t unit = 0; unit < kCodeUnits; ++unit)
        g_lowerTable[unit] = static_cast<wchar_t>(unit);
    for (const lower_range_t& range : kLowerRanges) {
        for (std::int32_t upper = range.first; upper <= range.last; upper += range.step)
            g_lowerTable[upper] = static_cast<wchar_t>(upper + range.delta);
    }
    g_tableBuilt.store(true, std::memory_order_release);
}

std::wstring ToLower(const std::wstring& text)
{
    InitCaseTables();
    std::wstring lower(text);
    for (wchar_t& unit : lower)
        unit = g_lowerTable[static_cast<std::uint16_t>(unit)];
    return lower;
}

bool EqualsNoCase(const std::wstring& left, const std::wstring& right)
{
    return ::_wcsicmp(left.c_str(), right.c_str()) == 0;
}

bool less_no_case_t::operator()(const std::wstring& left, const std::wstring& right) const
{
    return ::_wcsicmp(left.c_str(), right.c_str()) < 0;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    if (prefix.size() > text.size())
        return false;
    return ::_wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (suffix.size() > text.size())
        return false;
    return ::_stricmp(text.c_str() + (text.size() - suffix.size()), suffix.c_str()) == 0;
}

bool SplitAtFirstNoCase(const std::wstring& text, const std::wstring& separator, std::wstring& before,
                        std::wstring& after)
{
    if (separator.size() > text.size())
        return false;
    for (std::size_t position = 0; position + separator.size() <= text.size(); ++position) {
        if (::_wcsnicmp(text.c_str() + position, separator.c_str(), separator.size()) != 0)
            continue;
        // Built before assigning: the caller may pass `text` itself as an output.
        std::wstring head = text.substr(0, position);
        std::wstring tail = text.substr(position + separator.size());
        before.swap(head);
        after.swap(tail);
        return true;
    }
    return false;
}

}  // namespace strings
