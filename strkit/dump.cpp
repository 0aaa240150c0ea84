#include "dump.h"

#include <algorithm>

#include "opened.h"
#include "strdump/buffer.h"
#include "strdump/listing.h"
#include "strdump/records.h"

namespace strkit {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t dump_block_size = std::size_t{1} << 20;

}  // namespace

FileResult dump_file(const Input& input) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  fs::path target = input.path;
  target += ".txt";
  OutputFile out;
  std::string failure = out.open(target, input.path);
  strdump::Damage damage;
  if (failure.empty()) {
    // The lines as strdump makes them, a block at a time, each full block
    // stored while the next is made. A small container's listing is one
    // block, sized to what it likely needs.
    const std::span<const std::uint8_t> bytes = opened.container.bytes();
    strdump::Buffer block;
    block.reserve_more(std::min<std::size_t>(2 * dump_block_size, 4 * bytes.size() + 4096));
    block.append(strdump::listing_bom);
    damage = strdump::walk_records(bytes, [&](const strdump::RecordView& record) {
      strdump::append_listing_line(block, record);
      if (block.size() >= dump_block_size) out.write_behind(block);
      return true;
    });
    out.write(block.view());
    failure = out.commit();
  }
  note_not_written(target, failure, result);
  note_damage(input, damage, result);
  return result;
}

int dump_command(const Common& args) {
  const std::vector<Input> inputs = inputs_of(args, {});
  if (inputs.empty()) return no_containers();
  const Tally tally = run_files(inputs, args.threads, dump_file, [](FileResult& r) { write_err(r.err); });
  return finish(inputs, tally, "listed");
}

}  // namespace strkit
