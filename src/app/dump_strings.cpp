#include "app/dump_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "container/container_view.h"
#include "container/load_file.h"
#include "listing/listing.h"

namespace strdump {
namespace {

void report(std::string_view what, std::string_view reason, RunMessages* kept) {
  if (kept != nullptr) {
    kept->err.append("strdump: ").append(what).append(": ").append(reason).append("\n");
    return;
  }
  std::fprintf(stderr, "strdump: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason.size()), reason.data());
}

WalkDamage walk_into(std::span<const std::uint8_t> container, Listing& out) {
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

RenderedListing render_listing(std::span<const std::uint8_t> container) {
  Listing out;
  RenderedListing result;
  result.damage = walk_into(container, out);
  result.bytes.assign(out.bytes());
  return result;
}

int dump_strings(const char* path, RunMessages* kept) {
  LoadedFile input = load_file(path);
  if (input.status == LoadStatus::cannot_open) {
    if (kept != nullptr) {
      kept->out += "cannot open infile\n";
    } else {
      std::fputs("cannot open infile\n", stdout);
    }
    return exit_failure;
  }
  if (input.status == LoadStatus::refused) {
    report(path, input.reason, kept);
    return exit_failure;
  }

  // A loaded path is not empty, so it has a listing name on every platform.
  const std::string listing_name = listing_file_name(path);
  std::string reason;
  Listing out = create_listing_of(path, reason);
  if (!out.is_open()) {
    report(listing_name, reason, kept);
    return exit_failure;
  }

  const WalkDamage damage = walk_into(input.bytes(), out);
  input = LoadedFile{};
  if (!out.close()) {
    report(listing_name, std::string("cannot write: ") + std::strerror(out.error()), kept);
    return exit_failure;
  }
  if (damage.any()) {
    report(path, describe_damage(damage), kept);
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace strdump
