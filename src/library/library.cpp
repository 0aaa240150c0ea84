// The public interface (include/strdump/strdump.h) over the core. The only
// file of the library that sees both sides: the core's types stay internal.
#include "strdump/strdump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dump_strings.h"
#include "container/container_view.h"
#include "container/load_file.h"
#include "container/record_walk.h"
#include "text/decode.h"

namespace strdump {
namespace {

Damage public_damage(const WalkDamage& damage) {
  Damage out;
  out.no_header = damage.no_header;
  out.table_cut = damage.table_cut;
  out.cut_at_group = damage.cut_at_group;
  out.records_left_out = damage.records_left_out;
  out.first_record = damage.first_record;
  out.first_position = damage.first_position;
  if (damage.first_reason != nullptr) out.first_reason = damage.first_reason;
  return out;
}

}  // namespace

std::string describe(const Damage& damage) {
  if (!damage.any()) return {};
  WalkDamage walk;
  walk.no_header = damage.no_header;
  walk.table_cut = damage.table_cut;
  walk.cut_at_group = damage.cut_at_group;
  walk.records_left_out = damage.records_left_out;
  walk.first_record = damage.first_record;
  walk.first_position = damage.first_position;
  walk.first_reason = damage.first_reason.c_str();
  return describe_damage(walk);
}

ContainerRecords read_container(std::span<const std::uint8_t> container) {
  ContainerRecords out;
  const WalkDamage damage = walk_records(ContainerView{container}, [&out](const SelectedRecord& selected) {
    Record record;
    record.group = selected.group;
    record.record = selected.index;
    record.offset = selected.offset;
    record.length = selected.length;
    record.raw.assign(reinterpret_cast<const char*>(selected.bytes.data()), selected.bytes.size());
    // The listing's reference decoder; its fast writer is tested against it.
    decode_code_page(code_page_shift_jis, selected.bytes, record.text);
    record.text.resize(std::min(record.text.size(), record.text.find(u'\0')));
    out.records.push_back(std::move(record));
    return true;
  });
  out.damage = public_damage(damage);
  return out;
}

ContainerListing render_container(std::span<const std::uint8_t> container) {
  RenderedListing rendered = render_listing(container);
  return ContainerListing{std::move(rendered.bytes), public_damage(rendered.damage)};
}

LoadedContainer load_container(const char* path) {
  LoadedFile file = load_file(path);
  LoadedContainer out;
  switch (file.status) {
    case LoadStatus::loaded:
      out.outcome = LoadOutcome::loaded;
      out.data = std::move(file.data);
      out.size = file.size;
      break;
    case LoadStatus::cannot_open:
      out.outcome = LoadOutcome::cannot_open;
      out.error = file.error;
      out.reason = std::strerror(out.error);
      break;
    case LoadStatus::refused:
      out.outcome = LoadOutcome::refused;
      out.reason = std::move(file.reason);
      break;
  }
  return out;
}

int dump(const char* path) {
  const int status = dump_strings(path);
  // In a long-lived process the messages must not wait in stdio's buffer
  // behind the caller's own output.
  std::fflush(stdout);
  return status;
}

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
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace strdump
