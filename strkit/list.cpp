#include "list.h"

#include <algorithm>
#include <vector>

#include "opened.h"
#include "strdump/buffer.h"
#include "strdump/export.h"
#include "strdump/listing.h"
#include "strdump/records.h"

namespace strkit {

namespace fs = std::filesystem;

namespace {

// Where the text starts in a listing line of `length` bytes: after
// "0x%08X, %3d, ".
std::size_t head_size(std::int32_t length) {
  std::size_t digits = 1;
  for (std::uint32_t rest = static_cast<std::uint32_t>(length) / 10; rest != 0; rest /= 10) ++digits;
  return 12 + std::max<std::size_t>(digits, 3) + 2;
}

// A control character that a terminal would obey rather than show: C0 but
// TAB and LF, DEL, and C1 (as UTF-8, C2 80 to C2 9F). Of its length in
// `text`, or 0.
std::size_t control_at(std::string_view text, std::size_t k) {
  const auto c = static_cast<unsigned char>(text[k]);
  if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return 1;
  if (c == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) <= 0x9F) return 2;
  return 0;
}

bool has_control(std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (control_at(text, k) != 0) return true;
  }
  return false;
}

// `text` with each run of control characters in the byte notation, as the
// export writes them: ESC [ 2 J shows as ⟦1B⟧[2J.
std::string controls_in_notation(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  bool in_run = false;
  for (std::size_t k = 0; k < text.size();) {
    const std::size_t size = control_at(text, k);
    if (size == 0) {
      if (in_run) out += "\xE2\x9F\xA7";
      in_run = false;
      out += text[k++];
      continue;
    }
    if (!in_run) out += "\xE2\x9F\xA6";
    in_run = true;
    // The byte that decoded to it: itself, or for C1 the code point's.
    const auto byte = static_cast<unsigned char>(size == 1 ? text[k] : text[k + 1]);
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
    k += size;
  }
  if (in_run) out += "\xE2\x9F\xA7";
  return out;
}

constexpr std::size_t list_block_size = std::size_t{1} << 16;

}  // namespace

FileResult list_file(const Input& input, ListFormat format, bool prefix,
                     const std::function<void(std::string_view)>* sink, bool terminal) {
  Opened opened = open_input(input);
  if (!opened.ok) return std::move(opened.result);
  FileResult result;
  const std::span<const std::uint8_t> bytes = opened.container.bytes();
  // The lines go into one block, written in place straight from the
  // records' bytes, and leave it when it is full: with a sink, they are
  // never held whole.
  strdump::Buffer block;
  block.reserve_more(2 * list_block_size);
  const auto flush = [&] {
    if (sink != nullptr) {
      (*sink)(block.view());
    } else {
      result.out += block.view();
    }
    block.clear();
  };
  strdump::Damage damage;
  if (format == ListFormat::text) {
    // The listing's lines in UTF-8.
    const std::string line_prefix = prefix ? display(input.path) + ":" : std::string();
    // With a prefix or for a terminal, each line is made apart first, to
    // be seen to: a line feed in the text, or a control character.
    const bool seen_to = !line_prefix.empty() || terminal;
    strdump::Buffer line;
    damage = strdump::walk_records(bytes, [&](const strdump::RecordView& record) {
      // No bytes decode to no text, and no text gets no line.
      if (record.bytes.empty()) return true;
      if (!seen_to) {
        strdump::append_listing_line_utf8(block, record);
        if (block.size() >= list_block_size) flush();
        return true;
      }
      line.clear();
      strdump::append_listing_line_utf8(line, record);
      const std::string_view made = line.view();
      const std::size_t text_at = head_size(record.length);
      std::string_view written = made.substr(text_at, made.size() - text_at - 1);
      std::string shown;
      if (terminal && has_control(written)) {
        shown = controls_in_notation(written);
        written = shown;
      }
      if (!shown.empty() || (!line_prefix.empty() && written.find('\n') != std::string_view::npos)) {
        // Every line the text makes starts with the prefix too, as grep -H
        // prints them: rare, as are control characters on a terminal, so
        // the line is rebuilt apart.
        std::string lines = line_prefix;
        lines += made.substr(0, text_at);
        for (const char c : written) {
          lines += c;
          if (c == '\n') lines += line_prefix;
        }
        lines += '\n';
        flush();
        if (sink != nullptr) {
          (*sink)(lines);
        } else {
          result.out += lines;
        }
        return true;
      }
      block.append(line_prefix);
      block.append(made);
      if (block.size() >= list_block_size) flush();
      return true;
    });
  } else {
    // The export's entries, a block at a time as the text's lines are.
    strdump::ExportOptions options;
    options.file = display(input.path);
    options.csv_header = false;
    options.csv_guard = format != ListFormat::csv_raw;
    strdump::Exporter exporter(format == ListFormat::jsonl ? strdump::ExportFormat::jsonl : strdump::ExportFormat::csv,
                               options);
    damage = strdump::walk_records(bytes, [&](const strdump::RecordView& record) {
      exporter.add(record, block);
      if (block.size() >= list_block_size) flush();
      return true;
    });
  }
  flush();
  note_damage(input, damage, result);
  return result;
}

int list_command(const ListArgs& args) {
  // A folder's search leaves out this run's own file inside it.
  std::vector<fs::path> outputs;
  if (!args.output.empty()) outputs.push_back(to_path(args.output));
  const std::vector<Input> inputs = inputs_of(args.common, outputs);
  if (inputs.empty()) return no_containers();

  const ListFormat format = args.format == "jsonl"     ? ListFormat::jsonl
                            : args.format == "csv"     ? ListFormat::csv
                            : args.format == "csv-raw" ? ListFormat::csv_raw
                                                       : ListFormat::text;
  const bool prefix = inputs.size() > 1;
  const fs::path output = to_path(args.output);
  OutputFile file;
  if (!args.output.empty()) {
    for (const Input& input : inputs) {
      std::error_code error;
      if (fs::equivalent(input.path, output, error)) {
        write_err("strkit: " + display(output) + ": refusing to write over the input itself\n");
        return exit_failure;
      }
    }
    if (const std::string failure = file.open(output); !failure.empty()) {
      write_err("strkit: " + display(output) + ": " + failure + "\n");
      return exit_failure;
    }
  }
  bool out_failed = false;
  // Standard output, or the file of -o.
  const std::function<void(std::string_view)> put = [&](std::string_view text) {
    if (text.empty() || out_failed) return;
    out_failed = args.output.empty() ? !write_out(text) : !file.write(text);
  };
  if (format == ListFormat::csv || format == ListFormat::csv_raw) put(csv_header_row);
  const auto emit = [&](FileResult& r) {
    write_err(r.err);
    put(r.out);
    r.out.clear();
    r.out.shrink_to_fit();
  };
  // One container: its lines go out as they are made, never held whole.
  const bool stream = inputs.size() == 1;
  const bool terminal = args.output.empty() && out_is_terminal();
  const Tally tally = run_files(inputs, args.common.threads, [&](const Input& input) {
    return list_file(input, format, prefix, stream ? &put : nullptr, terminal);
  }, emit);
  int status = finish(inputs, tally, "listed");
  if (!args.output.empty()) {
    const std::string failure = file.commit();
    if (!failure.empty()) {
      write_err("strkit: " + display(output) + ": " + failure + "\n");
      status = exit_failure;
    }
  } else if (out_failed) {
    write_err("strkit: standard output: cannot write\n");
    status = exit_failure;
  }
  return status;
}

}  // namespace strkit
