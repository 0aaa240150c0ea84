// Line wrapping: a paragraph cut into pieces that never break, with the
// breaks between them, then filled greedily, line by line.
#include <algorithm>
#include <vector>

#include "fit/units.h"
#include "strdump/fit.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

bool is_space(char32_t c) { return c == U' ' || c == U'\u3000'; }

// Kana, CJK ideographs and punctuation, half-width katakana and the
// full-width signs; the full-width forms of ASCII (FF01-FF5E) are Latin, so
// that a word written in them stays whole.
bool is_japanese(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF5F && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFE6) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// No line starts with these.
bool is_closing(char32_t c) {
  switch (c) {
    case U'\u3001': case U'\u3002': case U'\uFF0C': case U'\uFF0E': case U'\u300D': case U'\u300F':
    case U'\uFF09': case U'\uFF01': case U'\uFF1F': case U'\uFF61': case U'\uFF63': case U'\uFF64':
    case U')': case U',': case U'.': case U'!': case U'?':
      return true;
    default:
      return false;
  }
}

// No line ends with these.
bool is_opening(char32_t c) {
  return c == U'\u300C' || c == U'\u300E' || c == U'\uFF08' || c == U'\uFF62' || c == U'(';
}

bool breaks_between(char32_t before, char32_t after) {
  return (is_japanese(before) || is_japanese(after)) && !is_closing(after) && !is_opening(before);
}

// A piece that never breaks, or a run of spaces between two.
struct Item {
  bool glue = false;
  std::size_t begin = 0, end = 0;
  double measure = 0;
};

struct Measure {
  const WrapOptions& options;

  double of(std::string_view text, const Unit& u) const {
    if (u.kind == Unit::run) {
      return !options.advance && options.count_codes ? static_cast<double>(run_bytes(text.substr(u.begin, u.end - u.begin)))
                                                     : 0.0;
    }
    if (options.map != nullptr && u.kind == Unit::character) {
      if (const std::string* to = find_in_char_map(*options.map, u.cp)) {
        if (!options.advance) return static_cast<double>(line_cells(*to, true));
        // A code drawn in its place stands for the character itself.
        if (to->find("\xE2\x9F\xA6") != std::string::npos) return options.advance(u.cp);
        return line_width(*to, options.advance);
      }
    }
    return options.advance ? options.advance(u.cp) : static_cast<double>(character_cells(u.cp));
  }
};

// The pieces and breaks of text[begin, end), a paragraph without a line feed.
std::vector<Item> items_of(std::string_view text, std::size_t begin, std::size_t end, const Measure& measure) {
  std::vector<Item> items;
  bool open = false;        // a piece is being read
  Item piece;
  char32_t last = 0;        // the piece's last character; 0 when it has none
  std::size_t runs = 0;     // where runs of the notation after it start
  double runs_measure = 0;
  bool any_runs = false;
  const auto close_piece = [&](std::size_t at) {
    piece.end = at;
    items.push_back(piece);
    open = false;
    last = 0;
  };
  for (std::size_t i = begin; i < end;) {
    const Unit u = next_unit(text.substr(0, end), i);
    const double m = measure.of(text, u);
    if (u.kind == Unit::run) {
      if (!any_runs) runs = u.begin, runs_measure = 0, any_runs = true;
      runs_measure += m;
      continue;
    }
    if (u.kind == Unit::character && is_space(u.cp)) {
      // Runs before a space stay with what they follow.
      if (any_runs && !open) piece = Item{false, runs, 0, 0}, open = true;
      if (open) {
        piece.measure += any_runs ? runs_measure : 0;
        close_piece(u.begin);
      }
      any_runs = false;
      if (!items.empty() && items.back().glue && items.back().end == u.begin) {
        items.back().end = u.end;
        items.back().measure += m;
      } else {
        items.push_back(Item{true, u.begin, u.end, m});
      }
      continue;
    }
    const std::size_t start = any_runs ? runs : u.begin;
    if (open && last != 0 && breaks_between(last, u.cp)) close_piece(start);
    if (open) {
      piece.measure += (any_runs ? runs_measure : 0) + m;
    } else {
      piece = Item{false, start, 0, (any_runs ? runs_measure : 0) + m};
      open = true;
    }
    any_runs = false;
    last = u.cp;
  }
  if (any_runs && !open) piece = Item{false, runs, 0, 0}, open = true;
  if (open) {
    piece.measure += any_runs ? runs_measure : 0;
    close_piece(end);
  }
  return items;
}

}  // namespace

Wrapped wrap_text(std::string_view text, const WrapOptions& options) {
  Wrapped result;
  const bool limited = options.advance ? true : options.columns != 0;
  const double limit = options.advance ? options.width : static_cast<double>(options.columns);
  // Pixel widths are sums of fractions: a line that fits exactly must not
  // fail by a rounding error.
  const double slack = options.advance ? 1e-9 * (limit < 1 ? 1 : limit) : 0;
  const Measure measure{options};
  std::size_t lines = 0;
  std::string& out = result.text;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t begin = 0;;) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    ++lines;
    if (!limited) {
      out.append(text.substr(begin, end - begin));
    } else {
      double used = 0;
      bool has_piece = false;
      const Item* glue = nullptr;  // the spaces since the last piece on this line
      const std::vector<Item> items = items_of(text, begin, end, measure);  // `glue` points into it
      // Spaces that open a paragraph are its indent: they never break, and
      // are named with the first piece when the two do not fit.
      std::size_t indent = std::string_view::npos;
      const auto refuse = [&](std::size_t from, std::size_t to) {
        // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) of "'" + string + "'".
        result.reason.assign(1, '\'').append(text.substr(from, to - from)).append("' is longer than a line");
        result.text.clear();
        return result;
      };
      for (const Item& item : items) {
        if (item.glue) {
          if (has_piece) {
            glue = &item;
          } else {
            out.append(text.substr(item.begin, item.end - item.begin));
            used += item.measure;
            indent = item.begin;
          }
          continue;
        }
        const double g = glue != nullptr ? glue->measure : 0;
        if (has_piece && used + g + item.measure > limit + slack) {
          out += '\n';  // in place of the spaces, if any
          ++lines;
          used = 0;
        } else if (glue != nullptr) {
          out.append(text.substr(glue->begin, glue->end - glue->begin));
          used += g;
        }
        glue = nullptr;
        if (used + item.measure > limit + slack) return refuse(has_piece ? item.begin : std::min(indent, item.begin), item.end);
        out.append(text.substr(item.begin, item.end - item.begin));
        used += item.measure;
        has_piece = true;
      }
      if (!has_piece && used > limit + slack) return refuse(begin, end);  // a line of spaces alone
      if (glue != nullptr) {
        // Spaces that end a paragraph: a line feed when they go past the end.
        if (used + glue->measure > limit + slack) {
          out += '\n';
          ++lines;
        } else {
          out.append(text.substr(glue->begin, glue->end - glue->begin));
        }
      }
    }
    if (end == text.size()) break;
    out += '\n';
    begin = end + 1;
  }
  if (options.max_lines != 0 && lines > options.max_lines) {
    result.reason = std::to_string(lines) + " lines, at most " + std::to_string(options.max_lines);
    result.text.clear();
    return result;
  }
  result.ok = true;
  return result;
}

STRDUMP_NAMESPACE_END
