// write_listing CONTAINER OUTPUT: writes OUTPUT, the listing that strdump
// writes for CONTAINER, a block of lines at a time: the records walked one
// by one, each line appended to a Buffer that is written out and reused
// whenever it holds 64 KiB. Exit status 1 when the container cannot be
// loaded or is damaged, or OUTPUT cannot be written.
#include <cstdio>
#include <filesystem>
#include <optional>

#include <strdump/buffer.h>
#include <strdump/listing.h>
#include <strdump/records.h>
#include <strdump/strdump.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: write_listing CONTAINER OUTPUT\n", stderr);
    return 2;
  }
  const strdump::LoadedContainer input = strdump::load_container(std::filesystem::path(argv[1]));
  if (input.outcome != strdump::LoadOutcome::loaded) {
    std::fprintf(stderr, "write_listing: %s: %s\n", argv[1], input.reason.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "write_listing: %s: cannot create\n", argv[2]);
    return 1;
  }
  strdump::Buffer lines;
  lines.append(strdump::listing_bom);
  bool written = true;
  strdump::RecordWalk walk(input.bytes());
  while (const std::optional<strdump::RecordView> record = walk.next()) {
    strdump::append_listing_line(lines, *record);
    if (lines.size() >= 65536) {
      written = written && std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
      lines.clear();
    }
  }
  written = written && std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
  written = std::fclose(out) == 0 && written;
  if (!written) {
    std::fprintf(stderr, "write_listing: %s: cannot write\n", argv[2]);
    return 1;
  }
  if (walk.damage().any()) {
    std::fprintf(stderr, "write_listing: %s: %s\n", argv[1], strdump::describe(walk.damage()).c_str());
    return 1;
  }
  return 0;
}
