#pragma once
// A DRIVERS hive with the synthetic adapter's driver staged by the converter
// itself. Staging locks the configuration's Properties key to SYSTEM, which
// the Wine user is not; a handle taken before the staging keeps its rights,
// and gives the key back to everyone afterwards.

#include "support/hive_fixture.h"
#include "support/offline_image.h"

#include <windows.h>

#include <string>

namespace test {

extern const wchar_t kNetConfigurationKey[];

// Stages the image's INF into the hive and unlocks the Properties key.
void StageUnlocked(const hive_fixture_t& drivers, const offline_image_t& image);

// Gives a key locked by staging back to everyone through a handle opened
// before the lock.
void Unlock(HKEY held);

}  // namespace test
