#include "app/dump_strings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "container/container_view.h"
#include "container/load_file.h"
#include "listing/listing.h"

namespace strdump {
namespace {

void report(std::string_view what, std::string_view reason) {
  std::fprintf(stderr, "strdump: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason.size()), reason.data());
}

WalkDamage walk_into(std::span<const std::uint8_t> container, ListingOutput& out) {
  const std::uint8_t* const end = container.data() + container.size();
  return walk_records(ContainerView{container}, [&out, end](const SelectedRecord& record) {
    return write_listing_line(out, record, end);
  });
}

}  // namespace

void out_of_memory() {
  static constexpr char notice[] = "strdump: out of memory\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, notice, sizeof notice - 1);
  std::_Exit(exit_out_of_memory);
}

RenderedListing render_listing(std::span<const std::uint8_t> container) {
  ListingOutput out = memory_listing();
  RenderedListing result;
  result.damage = walk_into(container, out);
  result.bytes.assign(out.pending());
  return result;
}

int dump_strings(const char* path) {
  LoadedFile input = load_file(path);
  if (input.status == LoadStatus::cannot_open) {
    std::fputs("cannot open infile\n", stdout);
    return exit_failure;
  }
  if (input.status == LoadStatus::refused) {
    report(path, input.reason);
    return exit_failure;
  }

  // Where file names are UTF-16 the listing is created under the name's
  // characters; where they are bytes, under the path's own bytes, which keep
  // the listing beside the input. Decoding still decides whether there is a
  // name at all. Messages name the listing by the path's bytes on both.
  const std::optional<WideText> name = make_listing_name(path);
  if (!name) {
    report(path, "cannot make the listing's name");
    return exit_failure;
  }
  const std::string listing_name = listing_file_name(path);
  ListingOutput out;
#ifdef _WIN32
  if (!in_directory_of_input(path, *name)) {
    report(listing_name, "cannot create: its name, read as code page 936, is not in the input's directory");
    return exit_failure;
  }
  const bool opened = open_listing(*name, out);
#else
  const bool opened = open_listing(listing_name, out);
#endif
  if (!opened) {
    report(listing_name, std::string("cannot create: ") + std::strerror(out.error));
    return exit_failure;
  }

  const WalkDamage damage = walk_into(input.bytes(), out);
  input = LoadedFile{};
  if (!close_listing(out)) {
    report(listing_name, std::string("cannot write: ") + std::strerror(out.error));
    return exit_failure;
  }
  if (damage.any()) {
    report(path, describe_damage(damage));
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace strdump
