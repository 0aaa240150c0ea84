/*
 * Takes a container from path to exit status: load its bytes, open the listing, walk the records
 * into it, close it, then report. The in-memory variant shares the same walk but collects the
 * bytes in a result. Messages go to the standard streams, or into the caller's RunMessages when
 * one is given.
 */
#include "app/dump_strings.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/error_text.h"
#include "container/container_view.h"
#include "container/load_file.h"
#include "listing/listing.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

void report(std::string_view what, std::string_view reason, RunMessages* kept) {
  if (kept != nullptr) {
    kept->err.append("strdump: ").append(what).append(": ").append(reason).append("\n");
    return;
  }
  // A string_view need not end in a null byte, so each length is passed as the precision, which
  // printf takes as an int.
  std::fprintf(stderr, "strdump: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason.size()), reason.data());
}

Damage walk_into(std::span<const std::uint8_t> container, Listing& out) {
  const std::uint8_t* const end = container.data() + container.size();
  return walk_records(ContainerView{container}, [&out, end](const SelectedRecord& record) {
    return out.write_line(record, end);
  });
}

}  // namespace

void out_of_memory() {
  // Standard error is unbuffered: this stores the notice without allocating.
  std::fputs("strdump: out of memory\n", stderr);
  std::_Exit(exit_out_of_memory);
}

ContainerListing render_listing(std::span<const std::uint8_t> container) {
  Listing out;
  ContainerListing result;
  result.damage = walk_into(container, out);
  result.bytes.assign(out.bytes());
  return result;
}

int dump_strings(const char* path, RunMessages* kept) {
  LoadedContainer input = load_file(path);
  if (input.outcome == LoadOutcome::cannot_open) {
    if (kept != nullptr) {
      kept->out += "cannot open infile\n";
    } else {
      std::fputs("cannot open infile\n", stdout);
    }
    return exit_failure;
  }
  if (input.outcome == LoadOutcome::refused) {
    report(path, input.reason, kept);
    return exit_failure;
  }

  // A loaded path is not empty, so it has a listing name on every platform.
  const std::string listing_name = listing_file_name(path);
  std::string reason;
  // Created only once the container is loaded, so a failed load returns before any listing is
  // opened.
  Listing out = create_listing_of(path, reason);
  if (!out.is_open()) {
    report(listing_name, reason, kept);
    return exit_failure;
  }

  const Damage damage = walk_into(input.bytes(), out);
  // The walk was the last reader of these bytes, so the container's memory is given up before the
  // listing is closed.
  input = LoadedContainer();
  if (!out.close()) {
    report(listing_name, std::string("cannot write: ") + error_text(out.error()), kept);
    return exit_failure;
  }
  // Checked after the close: a damaged container still gets its listing, and a write failure is
  // reported in place of the damage.
  if (damage.any()) {
    report(path, describe(damage), kept);
    return exit_failure;
  }
  return exit_ok;
}

STRDUMP_NAMESPACE_END
