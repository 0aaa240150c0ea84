// Loading one container for strkit, with the path in the platform's own
// form (wide on Windows), and the reason for its message when it fails.
#pragma once

#include <filesystem>

#include "strdump/strdump.h"

namespace strkit {

// The container at `path`; when not loaded, `reason` says why, for
// "strkit: PATH: REASON".
strdump::LoadedContainer load(const std::filesystem::path& path);

}  // namespace strkit
