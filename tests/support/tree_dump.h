#pragma once
// A registry tree as text, for before-and-after comparisons: every key's path
// and security (owner, group and DACL as SDDL), every value's name, type and
// bytes, in a fixed order. Saved hive files cannot serve: they carry each key's
// last write time, which even an undone change moves.

#include <windows.h>

#include <string>

namespace test {

// One line per key and per value. A key that cannot be opened shows as one
// line with its open status in place of its contents.
std::string DumpTree(HKEY root, const std::wstring& subPath = std::wstring());

}  // namespace test
