#include "dump.h"

#include <algorithm>

#include "container/container_view.h"
#include "container/record_walk.h"
#include "listing/listing.h"
#include "listing/listing_file.h"
#include "opened.h"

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
    const std::uint8_t* const end = bytes.data() + bytes.size();
    const std::size_t block_size =
        std::min<std::size_t>(dump_block_size, 4 * bytes.size()) + static_cast<std::size_t>(strdump::line_room(0));
    OutputBlock block;
    block.reserve_more(block_size);
    const auto storage = [&block] {
      return std::span(reinterpret_cast<std::uint8_t*>(block.data()), block.capacity());
    };
    strdump::Listing lines{storage()};
    damage = strdump::walk_records(strdump::ContainerView{bytes}, [&](const strdump::SelectedRecord& record) {
      const std::uint64_t room = strdump::line_room(record.bytes.size());
      if (room > lines.room_left()) {
        block.set_end(block.data() + lines.bytes().size());
        out.write_behind(block);
        block.reserve_more(std::max<std::uint64_t>(block_size, room));
        lines = strdump::Listing::continuing(storage());
      }
      lines.write_line(record, end);
      return true;
    });
    block.set_end(block.data() + lines.bytes().size());
    out.write(block.bytes());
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
