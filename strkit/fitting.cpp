/*
 * Turns the command line's fitting options into a checked request, opens what the request names,
 * and runs the result over one translation at a time. fit_request_of settles which options go
 * together, and open_fitting relies on that: it reads the width without a test whenever a font is
 * named. fit_translation then uses the same Fitting for each text, choosing the wrap's measure by
 * whether a font is open. Bad options come back as a message, a file that fails is printed at
 * once, and a text that cannot be wrapped is refused with a reason.
 */
#include "fitting.h"

#include "files.h"
#include "load.h"
#include "run.h"
#include "subcommand.h"

namespace strkit {
namespace {

// Decimal digits only, 1 to a million: no box is wider, and the bound keeps
// the arithmetic on it far from overflow.
std::optional<std::size_t> count_of(std::string_view text) {
  // Seven characters are the length of 1000000, so the sum below cannot pass 9999999. Leading
  // zeros count too: "0000012" is 12, but "00000012" is refused.
  if (text.empty() || text.size() > 7) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  if (value == 0 || value > 1000000) return std::nullopt;
  return value;
}

std::string limit_text(const Limit& limit, std::string_view unit) {
  return "at " + std::to_string(limit.value) + " " + std::string(unit);
}

}  // namespace

std::optional<Limit> parse_limit(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Without a colon, substr takes the whole text. "240:3" gives 240 and 3.
  const std::optional<std::size_t> value = count_of(text.substr(0, colon));
  if (!value) return std::nullopt;
  // A typed 0 is refused by count_of, so 0 lines can only mean that no line limit was given.
  if (colon == std::string_view::npos) return Limit{*value, 0};
  // A second colon lands in this part and is refused as a non-digit, so "10:2:3" is no limit;
  // "10:" fails as empty.
  const std::optional<std::size_t> lines = count_of(text.substr(colon + 1));
  if (!lines) return std::nullopt;
  return Limit{*value, *lines};
}

std::string fit_request_of(const std::string& wrap, const std::string& font, double size, const std::string& width,
                           const std::string& map, bool fullwidth, FitRequest& request) {
  // Starts from a blank request, but a refusal further down can leave it partly filled: it is to
  // be used only when the returned text is empty.
  request = FitRequest{};
  request.fullwidth = fullwidth;
  if (!map.empty()) request.map = to_path(map);
  if (!wrap.empty()) {
    request.wrap = parse_limit(wrap);
    if (!request.wrap) return "--wrap: '" + wrap + "' is not N or N:LINES (cells a line, and lines; each at least 1)";
  }
  if (font.empty()) {
    // An empty width and a size of 0 both stand for an option not given.
    if (!width.empty() || size != 0) return "--width and --size measure by a font: give --font FILE too";
    return {};
  }
  if (request.wrap) return "--wrap counts cells, --font measures pixels: give one of them";
  if (width.empty() || size == 0) return "--font needs --size PX (pixels to the em) and --width PX[:LINES]";
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(size > 0 && size <= 10000)) return "--size: give the font's size in pixels, more than 0";
  request.width = parse_limit(width);
  if (!request.width) return "--width: '" + width + "' is not PX or PX:LINES (pixels a line, and lines; each at least 1)";
  request.font = to_path(font);
  request.size = size;
  return {};
}

std::optional<Fitting> open_fitting(const FitRequest& request) {
  Fitting fitting;
  fitting.fullwidth = request.fullwidth;
  fitting.wrap = request.wrap;
  fitting.width = request.width;
  if (request.wrap) fitting.description = limit_text(*request.wrap, "cells");
  if (!request.map.empty()) {
    const strdump::LoadedContainer loaded = load(request.map);
    if (loaded.outcome != strdump::LoadOutcome::loaded) {
      write_err("strkit: " + display(request.map) + ": " + loaded.reason + "\n");
      return std::nullopt;
    }
    // A view into `loaded`, which therefore has to stay in scope until the map is parsed.
    const std::span<const std::uint8_t> bytes = loaded.bytes();
    strdump::CharMapRead read =
        strdump::read_char_map({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!read.ok) {
      write_err("strkit: " + display(request.map) + ": " + read.error + "\n");
      return std::nullopt;
    }
    fitting.map = std::move(read.map);
  }
  if (!request.font.empty()) {
    std::string error;
    fitting.font = Font::open(request.font, request.size, error);
    if (!fitting.font) {
      write_err("strkit: " + display(request.font) + ": " + error + "\n");
      return std::nullopt;
    }
    // Never replaces a text set for cells, since fit_request_of refuses a wrap together with a
    // font.
    fitting.description = limit_text(*request.width, "pixels");
  }
  return fitting;
}

Fitted fit_translation(std::string_view text, Fitting& fitting) {
  Fitted fitted;
  std::string current = fitting.fullwidth ? strdump::to_fullwidth(text) : std::string(text);
  if (fitting.wrap || fitting.font) {
    strdump::WrapOptions options;
    // Points into `fitting`, which outlives the wrap; null means characters are measured without a
    // map.
    options.map = fitting.map ? &*fitting.map : nullptr;
    if (fitting.font) {
      Font& font = *fitting.font;
      std::mutex& lock = *fitting.font_lock;
      options.advance = [&font, &lock](char32_t c) {
        const std::lock_guard<std::mutex> hold(lock);
        return font.advance(c);
      };
      options.width = static_cast<double>(fitting.width->value);
      options.max_lines = fitting.width->lines;
    } else {
      options.columns = fitting.wrap->value;
      options.max_lines = fitting.wrap->lines;
    }
    strdump::Wrapped wrapped = strdump::wrap_text(current, options);
    if (!wrapped.ok) {
      fitted.reason = "wrapping " + fitting.description + ": " + wrapped.reason;
      return fitted;
    }
    current = std::move(wrapped.text);
  }
  if (fitting.map) current = strdump::apply_char_map(current, *fitting.map);
  fitted.ok = true;
  fitted.text = std::move(current);
  return fitted;
}

}  // namespace strkit
