// Pseudo builds: each listed string replaced by its record number, by a
// fill, or lengthened, and written back through apply_translations.
#include "strdump/pseudo.h"

#include <algorithm>
#include <set>

#include "strdump/export.h"
#include "strdump/records.h"
#include "strdump/text.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// Code page 932 bytes of the characters the pseudo texts are made of.
constexpr std::uint8_t lead_of_digits = 0x82;  // full-width 0 is 82 4F, 9 is 82 58
constexpr std::uint8_t trail_of_zero = 0x4F;
constexpr std::uint8_t number_sign[2] = {0x81, 0x94};  // full-width '#'
constexpr std::uint8_t wide_space[2] = {0x81, 0x40};   // U+3000

using Bytes = std::string;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool is_lead_byte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// A piece of a string: a run of the byte notation, or the text between.
struct Piece {
  std::size_t begin = 0, size = 0;
  bool run = false;
};

// The string's pieces as the notation shows them, with their bytes'
// places: a run spells its bytes, text is its characters' bytes.
std::vector<Piece> pieces_of(std::span<const std::uint8_t> raw) {
  const std::string text = to_notation(raw);
  constexpr std::string_view open = "\xE2\x9F\xA6", close = "\xE2\x9F\xA7";
  std::vector<Piece> out;
  std::size_t at = 0, byte = 0;
  while (at < text.size()) {
    if (text.compare(at, open.size(), open) == 0) {
      const std::size_t end = text.find(close, at);
      const std::size_t digits = end - at - open.size();
      out.push_back(Piece{byte, digits / 2, true});
      byte += digits / 2;
      at = end + close.size();
      continue;
    }
    std::size_t end = text.find(open, at);
    if (end == std::string::npos) end = text.size();
    // Text that the notation shows as itself encodes back to its bytes.
    const std::size_t size = encode_cp932(std::string_view(text).substr(at, end - at)).bytes.size();
    out.push_back(Piece{byte, size, false});
    byte += size;
    at = end;
  }
  return out;
}

void put_digit(Bytes& out, unsigned digit) {
  out += static_cast<char>(lead_of_digits);
  out += static_cast<char>(trail_of_zero + digit);
}

// `n` bytes of the fill's digits 1234567890..., from the `k`th on; an odd
// byte at the end is the next digit in ASCII.
void put_fill(Bytes& out, std::size_t n, std::size_t& k) {
  for (; n >= 2; n -= 2) put_digit(out, static_cast<unsigned>(++k % 10));
  if (n == 1) out += static_cast<char>('0' + ++k % 10);
}

// Full-width spaces up to `n` bytes; an odd byte is an ASCII space.
void put_pad(Bytes& out, std::size_t n) {
  for (; n >= 2; n -= 2) out.append(reinterpret_cast<const char*>(wide_space), 2);
  if (n == 1) out += ' ';
}

// The forms of a record's mark, longest first: "＃０１２", "＃１２", "１２".
std::vector<Bytes> id_forms(std::uint32_t record) {
  std::string digits = std::to_string(record);
  const std::string padded = std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
  const auto wide = [](std::string_view ascii, bool sign) {
    Bytes out;
    if (sign) out.append(reinterpret_cast<const char*>(number_sign), 2);
    for (const char c : ascii) put_digit(out, static_cast<unsigned>(c - '0'));
    return out;
  };
  std::vector<Bytes> forms{wide(padded, true), wide(digits, true), wide(digits, false)};
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

// The text pieces to write, each with the room it has: the pieces of text
// with keep_codes, else the whole string as one. A piece that follows a
// run ending in a lead byte starts with an ASCII space, which no lead byte
// pairs with, so that the run's bytes keep the meaning they had.
struct Slot {
  std::size_t begin = 0, size = 0;
  bool space_first = false;
  [[nodiscard]] std::size_t room() const { return size - (space_first ? 1 : 0); }
};

std::vector<Slot> slots_of(std::span<const std::uint8_t> raw, const std::vector<Piece>& pieces, bool keep_codes) {
  if (!keep_codes) return {Slot{0, raw.size(), false}};
  std::vector<Slot> slots;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].run) continue;
    const bool after_lead = k > 0 && pieces[k - 1].run && is_lead_byte(raw[pieces[k].begin - 1]);
    slots.push_back(Slot{pieces[k].begin, pieces[k].size, after_lead});
  }
  return slots;
}

// The string with each slot's bytes replaced by what `write(slot, out)`
// puts there, exactly slot.room() bytes after the space it may start with;
// the bytes outside the slots (the runs) stay.
template <typename Write>
Bytes rewrite(std::span<const std::uint8_t> raw, const std::vector<Slot>& slots, Write&& write) {
  Bytes out;
  out.reserve(raw.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const Slot& s = slots[k];
    out.append(reinterpret_cast<const char*>(raw.data() + at), s.begin - at);
    if (s.space_first) out += ' ';
    write(k, s.room(), out);
    at = s.begin + s.size;
  }
  out.append(reinterpret_cast<const char*>(raw.data() + at), raw.size() - at);
  return out;
}

Bytes id_text(std::span<const std::uint8_t> raw, std::uint32_t record, const std::vector<Slot>& slots) {
  // The longest form that some slot holds whole, in the first slot that
  // holds it; else the digits cut to the widest slot.
  const std::vector<Bytes> forms = id_forms(record);
  std::size_t chosen = slots.size();
  Bytes mark;
  for (const Bytes& form : forms) {
    for (std::size_t k = 0; k < slots.size() && chosen == slots.size(); ++k) {
      if (slots[k].room() >= form.size()) chosen = k;
    }
    if (chosen != slots.size()) {
      mark = form;
      break;
    }
  }
  if (chosen == slots.size() && !slots.empty()) {
    chosen = 0;
    for (std::size_t k = 1; k < slots.size(); ++k) {
      if (slots[k].room() > slots[chosen].room()) chosen = k;
    }
    mark = forms.back().substr(0, slots[chosen].room() / 2 * 2);
  }
  return rewrite(raw, slots, [&](std::size_t k, std::size_t room, Bytes& out) {
    const std::size_t used = k == chosen ? mark.size() : 0;
    if (used != 0) out += mark;
    put_pad(out, room - used);
  });
}

Bytes fill_text(std::span<const std::uint8_t> raw, const std::vector<Slot>& slots) {
  std::size_t counter = 0;
  return rewrite(raw, slots, [&](std::size_t, std::size_t room, Bytes& out) { put_fill(out, room, counter); });
}

// The string with `extra` bytes of fill after its text, before the run of
// control codes that ends it.
Bytes grown_text(std::span<const std::uint8_t> raw, const std::vector<Piece>& pieces, std::size_t extra) {
  std::size_t insert = 0;
  for (const Piece& p : pieces) {
    if (!p.run) insert = p.begin + p.size;
  }
  Bytes out(reinterpret_cast<const char*>(raw.data()), insert);
  std::size_t counter = 0;
  put_fill(out, extra, counter);
  out.append(reinterpret_cast<const char*>(raw.data() + insert), raw.size() - insert);
  return out;
}

struct Made {
  std::vector<Translation> translations;
  std::vector<Refusal> over_limit;  // grow: past what 32-bit positions address, never built
  Damage damage;
};

Made make(std::span<const std::uint8_t> container, const PseudoOptions& options) {
  Made made;
  // What the appended strings take, each with its NUL: those that would
  // pass the 32-bit limit are never built (apply would refuse them anyway).
  std::uint64_t size = container.size();
  // A walk whose record index wraps around meets a record again: it is
  // written once.
  std::set<std::uint32_t> seen;
  made.damage = walk_records(container, [&](const RecordView& r) {
    if (!seen.insert(r.record).second) return true;
    Bytes text;
    // The pieces are wanted where the codes stay.
    const bool codes_stay = options.keep_codes || options.mode == PseudoMode::grow;
    const std::vector<Piece> pieces = codes_stay ? pieces_of(r.bytes) : std::vector<Piece>{};
    switch (options.mode) {
      case PseudoMode::id: text = id_text(r.bytes, r.record, slots_of(r.bytes, pieces, options.keep_codes)); break;
      case PseudoMode::fill: text = fill_text(r.bytes, slots_of(r.bytes, pieces, options.keep_codes)); break;
      case PseudoMode::grow: {
        const std::uint64_t n = r.bytes.size();
        const std::uint64_t extra = (n * options.grow_percent + 99) / 100;
        if (size + n + extra + 1 > max_container_size || n + extra > 0x7FFFFFFF) {
          made.over_limit.push_back(Refusal{r.record, record_key(r.record) + " at " + hex_offset(r.offset) + ": grown to " +
                                                          std::to_string(n + extra) +
                                                          " bytes, it would reach past what 32-bit positions address"});
          return true;
        }
        size += n + extra + 1;
        text = grown_text(r.bytes, pieces, static_cast<std::size_t>(extra));
        break;
      }
    }
    const std::string_view old_bytes(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    if (text == old_bytes) return true;
    made.translations.push_back(Translation{r.record, to_notation(as_bytes(text)), std::nullopt, false});
    return true;
  });
  return made;
}

// apply's reason without its advice on apply's options, which a pseudo
// build does not have; its grow mode is what moves a string.
std::string without_apply_hints(std::string message) {
  const auto replace = [&](std::string_view from, std::string_view to) {
    if (const std::size_t at = message.find(from); at != std::string::npos) message.replace(at, from.size(), to);
  };
  replace("; use --grow to move it", "; the mode grow moves it");
  replace(" (--allow-code-changes applies it anyway)", "");
  return message;
}

bool valid(const PseudoOptions& options) {
  return options.mode != PseudoMode::grow || (options.grow_percent >= 1 && options.grow_percent <= max_grow_percent);
}

}  // namespace

std::optional<PseudoOptions> parse_pseudo_mode(std::string_view mode) {
  PseudoOptions options;
  if (mode == "id") return options;
  if (mode == "fill") {
    options.mode = PseudoMode::fill;
    return options;
  }
  constexpr std::string_view grow = "grow=";
  if (!mode.starts_with(grow)) return std::nullopt;
  mode.remove_prefix(grow.size());
  if (mode.ends_with('%')) mode.remove_suffix(1);
  if (mode.empty() || mode.size() > 4) return std::nullopt;
  std::uint32_t percent = 0;
  for (const char c : mode) {
    if (c < '0' || c > '9') return std::nullopt;
    percent = percent * 10 + static_cast<std::uint32_t>(c - '0');
  }
  options.mode = PseudoMode::grow;
  options.grow_percent = percent;
  if (!valid(options)) return std::nullopt;
  return options;
}

std::vector<Translation> pseudo_translations(std::span<const std::uint8_t> container, const PseudoOptions& options) {
  if (!valid(options)) return {};
  return make(container, options).translations;
}

PseudoBuild pseudo_build(std::span<const std::uint8_t> container, const PseudoOptions& options) {
  PseudoBuild build;
  if (!valid(options)) {
    build.error = "a growth of " + std::to_string(options.grow_percent) + " % is outside 1 to " +
                  std::to_string(max_grow_percent) + " %";
    return build;
  }
  if (container.size() > max_container_size) {
    build.error = "the container is larger than 32-bit positions can address";
    return build;
  }
  Made made = make(container, options);
  build.damage = made.damage;
  build.skipped = std::move(made.over_limit);
  std::vector<Translation> translations = std::move(made.translations);
  // Control codes are checked by apply wherever the pseudo text keeps them.
  const ApplyOptions apply{options.mode == PseudoMode::grow, 0,
                           options.mode != PseudoMode::grow && !options.keep_codes};
  // apply refuses a whole run for one refusal: the refused records keep
  // their bytes and the rest is applied again. Whether a record is refused
  // depends on the container alone, not on the other translations, so the
  // second round is the last; the bound is a guard.
  for (int round = 0; round < 4; ++round) {
    Applied applied = apply_translations(container, translations, apply);
    if (applied.ok) {
      build.ok = true;
      build.bytes = std::move(applied.bytes);
      build.changes = std::move(applied.changes);
      build.grown_by = applied.grown_by;
      std::stable_sort(build.skipped.begin(), build.skipped.end(),
                       [](const Refusal& a, const Refusal& b) { return a.record < b.record; });
      return build;
    }
    std::set<std::uint32_t> refused;
    for (const Refusal& r : applied.refusals) refused.insert(r.record);
    const std::size_t before = translations.size();
    std::erase_if(translations, [&](const Translation& t) { return refused.count(t.record) != 0; });
    if (applied.refusals.empty() || before - translations.size() != refused.size()) {
      // A refusal of no record of the build: the container itself.
      build.error = applied.refusals.empty() ? "the container was not written" : applied.refusals.front().message;
      return build;
    }
    for (Refusal& r : applied.refusals) {
      r.message = without_apply_hints(std::move(r.message));
      build.skipped.push_back(std::move(r));
    }
  }
  build.error = "the records refused kept changing";
  return build;
}

STRDUMP_NAMESPACE_END
