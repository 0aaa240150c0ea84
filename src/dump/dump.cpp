// The command's run, and the listing of a container held in memory: the one
// walk of records into a Listing that both are made of.
#include "dump/dump.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/error_text.h"
#include "container/load_file.h"
#include "listing/listing.h"
#include "strdump/records.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

void report(std::string_view what, std::string_view reason, RunMessages* kept) {
  if (kept != nullptr) {
    kept->err.append("strdump: ").append(what).append(": ").append(reason).append("\n");
    return;
  }
  std::fprintf(stderr, "strdump: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(reason.size()), reason.data());
}

Damage walk_into(std::span<const std::uint8_t> container, Listing& out) {
  const std::uint8_t* const end = container.data() + container.size();
  return walk_records(container, [&out, end](const RecordView& record) { return out.write_line(record, end); });
}

// The run once the input is loaded or not: `shown` names the input in the
// messages, `listing_name` its listing, and create(reason) creates the
// listing beside it.
template <class Create>
int run(LoadedContainer input, std::string_view shown, const std::string& listing_name, Create create,
        RunMessages* kept) {
  if (input.outcome == LoadOutcome::cannot_open) {
    if (kept != nullptr) {
      kept->out += "cannot open infile\n";
    } else {
      std::fputs("cannot open infile\n", stdout);
    }
    return exit_failure;
  }
  if (input.outcome == LoadOutcome::refused) {
    report(shown, input.reason, kept);
    return exit_failure;
  }

  std::string reason;
  Listing out = create(reason);
  if (!out.is_open()) {
    report(listing_name, reason, kept);
    return exit_failure;
  }

  const Damage damage = walk_into(input.bytes(), out);
  input = LoadedContainer();
  if (!out.close()) {
    report(listing_name, std::string("cannot write: ") + error_text(out.error()), kept);
    return exit_failure;
  }
  if (damage.any()) {
    report(shown, describe(damage), kept);
    return exit_failure;
  }
  return exit_ok;
}

}  // namespace

void out_of_memory() {
  // Standard error is unbuffered: this stores the notice without allocating.
  std::fputs("strdump: out of memory\n", stderr);
  std::_Exit(exit_out_of_memory);
}

ContainerListing render_container(std::span<const std::uint8_t> container) {
  ContainerListing result;
  if (container.size() > max_container_size) {
    result.refusal = oversize_reason(container.size());
    return result;
  }
  Listing out;
  result.damage = walk_into(container, out);
  result.bytes.assign(out.bytes());
  return result;
}

int dump_strings(const char* path, RunMessages* kept) {
  LoadedContainer input = load_file(path);
  // A loaded path is not empty, so it has a listing name on every platform.
  const std::string listing_name = input.outcome == LoadOutcome::loaded ? listing_file_name(path) : std::string();
  return run(std::move(input), path == nullptr ? std::string_view() : std::string_view(path), listing_name,
             [path](std::string& reason) { return create_listing_of(std::string_view(path), reason); }, kept);
}

int dump_strings(const std::filesystem::path& path, RunMessages* kept) {
#ifdef _WIN32
  // Converted by hand: an unpaired surrogate becomes U+FFFD rather than an exception.
  const std::wstring& name = path.native();
  const std::string shown = to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size()));
  LoadedContainer input = load_file(path);
  return run(std::move(input), shown, shown + ".txt",
             [&path](std::string& reason) { return create_listing_of(path, reason); }, kept);
#else
  return dump_strings(path.c_str(), kept);
#endif
}

STRDUMP_NAMESPACE_END
