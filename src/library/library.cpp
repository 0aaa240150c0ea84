// The public interface (include/strdump/strdump.h) over the core. The core
// shares the public Damage, ContainerListing and LoadedContainer; only a
// Record, which owns what the walk's RecordView views, is made here.
#include "strdump/strdump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "container/load_file.h"
#include "dump/dump.h"
#include "strdump/records.h"
#include "text/decode.h"
#include "text/utf8.h"

STRDUMP_NAMESPACE_BEGIN

ContainerRecords read_container(std::span<const std::uint8_t> container) {
  ContainerRecords out;
  if (container.size() > max_container_size) {
    out.refusal = oversize_reason(container.size());
    return out;
  }
  out.damage = walk_records(container, [&out](const RecordView& selected) {
    Record record;
    record.group = selected.group;
    record.record = selected.record;
    record.offset = selected.offset;
    record.length = selected.length;
    record.raw.assign(reinterpret_cast<const char*>(selected.bytes.data()), selected.bytes.size());
    // The listing's reference decoder; its fast writer is tested against it.
    // A zero byte decodes to U+0000 alone and the text ends there, so the
    // bytes after it (perhaps most of a huge string) need no decoding.
    const auto* nul = static_cast<const std::uint8_t*>(
        std::memchr(selected.bytes.data(), 0, selected.bytes.size()));
    const std::size_t text_bytes =
        nul == nullptr ? selected.bytes.size() : static_cast<std::size_t>(nul - selected.bytes.data());
    decode_code_page(code_page_shift_jis, selected.bytes.first(text_bytes), record.text);
    record.text.resize(std::min(record.text.size(), record.text.find(u'\0')));
    out.records.push_back(std::move(record));
    return true;
  });
  return out;
}

LoadedContainer load_container(const char* path) { return load_file(path); }

LoadedContainer load_container(const std::filesystem::path& path) { return load_file(path); }

namespace {

template <class Path>
int dump_printed(const Path& path) {
  const int status = dump_strings(path);
  // In a long-lived process the messages must not wait in stdio's buffer
  // behind the caller's own output.
  std::fflush(stdout);
  return status;
}

template <class Path>
DumpResult dump_kept(const Path& path) {
  DumpResult result;
  RunMessages kept;
  result.status = dump_strings(path, &kept);
  result.out = std::move(kept.out);
  result.err = std::move(kept.err);
  return result;
}

}  // namespace

int dump(const char* path) { return dump_printed(path); }

int dump(const std::filesystem::path& path) { return dump_printed(path); }

DumpResult dump_captured(const char* path) {
  if (path == nullptr) {
    DumpResult result;
    result.status = exit_failure;
    result.out = "cannot open infile\n";
    return result;
  }
  return dump_kept(path);
}

DumpResult dump_captured(const std::filesystem::path& path) { return dump_kept(path); }

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

STRDUMP_NAMESPACE_END
