#pragma once
// What the double tells its tests, and what tests tell it, through two text
// files beside the double's own DLL: the journal, one line per call, and the
// fault list, lines "<export name> <HRESULT in hex>" that make an export fail.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace netsetup_double {

// Appends one line (UTF-8) to "netsetupapi.journal".
void Record(const std::string& line);

// The HRESULT that "netsetupapi.faults" asks the export to return, or 0.
std::int32_t InjectedFault(const char* exportName);

std::string ToUtf8(const std::wstring& text);
std::string Hex32(std::uint32_t value);
std::string GuidText(const GUID& guid);
// "null" for a null instance, the braced GUID otherwise.
std::string InstanceText(const GUID* instance);
std::string BytesText(const void* data, std::size_t size);

}  // namespace netsetup_double
