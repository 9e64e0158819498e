// The main class taken from a jar's manifest when the settings name none:
// from the jar of --main-jar (which also goes onto ClassPath), or from the
// first --package when it is a jar and the launcher still has the shipped
// placeholder as its main class.
#pragma once

#include <string>
#include <vector>

#include "pack/launcher_file.h"
#include "pack/settings.h"

namespace corvid::pack {

// Applies --main-jar (empty when not given) and the first package to
// contents after the settings were applied; notes says where a main class
// came from. False, error naming the jar and what to pass instead, for a
// jar that can't be read or has no Main-Class.
bool TakeMainClassFromJar(const std::string& mainJar, const std::vector<std::string>& packages,
                          const std::vector<Setting>& settings, LauncherContents& contents,
                          std::vector<std::string>& notes, std::string& error);

}  // namespace corvid::pack
