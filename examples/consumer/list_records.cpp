// list_records CONTAINER: prints each listed string of the container as
// "GROUP/RECORD OFFSET LENGTH: TEXT" in UTF-8, then the damage, if any, on
// standard error. Exit status 1 when the container cannot be loaded or is
// damaged.
#include <cstdio>
#include <string>

#include <strdump/strdump.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: list_records CONTAINER\n", stderr);
    return 2;
  }
  const strdump::LoadedContainer input = strdump::load_container(argv[1]);
  if (input.outcome != strdump::LoadOutcome::loaded) {
    std::fprintf(stderr, "list_records: %s: %s\n", argv[1], input.reason.c_str());
    return 1;
  }
  const strdump::ContainerRecords contents = strdump::read_container(input.bytes());
  for (const strdump::Record& r : contents.records) {
    std::printf("%u/%u 0x%08X %d: %s\n", r.group, r.record, r.offset, r.length,
                strdump::to_utf8(r.text).c_str());
  }
  if (contents.damage.any()) {
    std::fprintf(stderr, "list_records: %s: %s\n", argv[1], strdump::describe(contents.damage).c_str());
    return 1;
  }
  return 0;
}
