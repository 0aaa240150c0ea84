/*
 * Loads one container and turns whatever goes wrong with it or its output into text appended to a
 * FileResult, whose outcome and not_written the run's tally reads.
 */
#include "opened.h"

#include "load.h"

namespace strkit {

std::string message(const Input& input, std::string_view reason) {
  return "strkit: " + display(input.path) + ": " + std::string(reason) + "\n";
}

Opened open_input(const Input& input) {
  Opened opened;
  opened.container = load(input.path);
  opened.ok = opened.container.outcome == strdump::LoadOutcome::loaded;
  if (!opened.ok) {
    opened.result.outcome = Outcome::unreadable;
    opened.result.err = message(input, opened.container.reason);
  }
  return opened;
}

void note_damage(const Input& input, const strdump::Damage& damage, FileResult& result) {
  if (!damage.any()) return;
  result.outcome = Outcome::damaged;
  result.err += message(input, strdump::describe(damage));
}

void note_not_written(const std::filesystem::path& target, const std::string& failure, FileResult& result) {
  if (failure.empty()) return;
  result.err += "strkit: " + display(target) + ": " + failure + "\n";
  // The outcome stays as it was: run_files tests this flag first, so a damaged container that also
  // failed to store counts once.
  result.not_written = true;
}

}  // namespace strkit
