#include "load.h"

namespace strkit {

// The library's loader, by the path's own form (wide on Windows); strkit's
// messages say what failed.
strdump::LoadedContainer load(const std::filesystem::path& path) {
  strdump::LoadedContainer loaded = strdump::load_container(path);
  if (loaded.outcome == strdump::LoadOutcome::cannot_open) loaded.reason = "cannot open: " + loaded.reason;
  return loaded;
}

}  // namespace strkit
