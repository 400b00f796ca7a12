#pragma once
// Numbered generations of a file: "log.gz" ages into "log.1.log.gz",
// "log.2.log.gz" and so on, the oldest being deleted past a limit.

#include <string>

namespace fs {

// The name of age k. Age 0 is the name itself; a name that ends with the
// extension (without regard to case) gets ".<k>" in front of it.
std::string BuildAgedFileName(const std::string& name, const std::string& extension, unsigned k);

// Throws when AgeFiles could not move or delete one of the existing files
// (held without delete sharing, or a reparse point); changes nothing.
void CheckAgeFiles(const std::string& name, const std::string& extension, unsigned limit);

// Moves each existing file of age k to age k + 1, oldest first; the file of
// age `limit` is deleted. Every file is checked first, so a failure there
// leaves all of them as they were.
void AgeFiles(const std::string& name, const std::string& extension, unsigned limit);

}  // namespace fs
