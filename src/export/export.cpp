// Translation files of one container. Every writer takes the text in the
// byte notation, so a string that holds a line feed followed by something
// that looks like a listing line stays one entry: PO escapes it as \n, JSON
// as \n, CSV keeps it inside a quoted field.
#include "strdump/export.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "container/container_view.h"
#include "container/record_walk.h"
#include "common/no_memory.h"
#include "po/po.h"
#include "strdump/text.h"
#include "text/block_masks.h"
#include "text/notation_text.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

using Entry = ExportEntry;

constexpr char hex_digits[] = "0123456789ABCDEF";

// Upper-case hex of every byte of `raw` at `p`, sixteen at a time where
// SSE2 is at hand: the raw bytes ride along with every entry. When the bytes
// up to `readable_end` may be read, a short rest is done in one more step
// too, which writes up to 30 bytes past the end it returns.
char* put_hex(char* p, std::span<const std::uint8_t> raw, [[maybe_unused]] const std::uint8_t* readable_end = nullptr) {
  const std::uint8_t* in = raw.data();
  std::size_t n = raw.size();
#ifdef STRDUMP_SSE2
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i letter_gap = _mm_set1_epi8('A' - '0' - 10);
  const auto digits = [&](__m128i nibbles) {
    return _mm_add_epi8(_mm_add_epi8(nibbles, zero), _mm_and_si128(_mm_cmpgt_epi8(nibbles, nine), letter_gap));
  };
  const auto put_16 = [&](const std::uint8_t* from, char* to) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low_nibble));
    const __m128i low = digits(_mm_and_si128(v, low_nibble));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(high, low));
  };
  for (; n >= 16; n -= 16, in += 16, p += 32) put_16(in, p);
  if (n != 0 && readable_end != nullptr && readable_end - in >= 16) {
    put_16(in, p);
    return p + 2 * n;
  }
#endif
  for (; n != 0; --n, ++in) {
    *p++ = hex_digits[*in >> 4];
    *p++ = hex_digits[*in & 15];
  }
  return p;
}

void append_hex(std::string& out, std::span<const std::uint8_t> raw) {
  const std::size_t at = out.size();
  out.resize(at + 2 * raw.size());
  put_hex(out.data() + at, raw);
}

// How many decimal digits `value` has, without a loop: from its bit width,
// corrected by one comparison (powers[0] is 0, so that 0 has one digit).
std::size_t digit_count(std::uint64_t value) {
  static constexpr auto powers = [] {
    std::array<std::uint64_t, 20> p{};  // p[k] = 10^k, but p[0] = 0
    std::uint64_t power = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = power *= 10;
    return p;
  }();
  const auto t = static_cast<std::size_t>(std::bit_width(value | 1) * 1233 >> 12);
  return t - (value < powers[t] ? 1 : 0) + 1;
}

// The decimal digits of `value` at `p`, straight into place: four numbers
// go into every entry. Below 10^8, all eight digits are worked out at once
// in the lanes of one 64-bit word and stored together, which writes up to
// seven bytes past the end it returns; larger values go two digits a step.
char* put_number(char* p, std::uint64_t value) {
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (value < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (value < 100) {
    std::memcpy(p, pairs + 2 * value, 2);
    return p + 2;
  }
  if (std::endian::native == std::endian::little && value < 100'000'000) {
    // Two lanes of four digits, then four of two, then eight of one, the
    // most significant digit in the lowest byte. The multiply-and-shift
    // pairs divide exactly in the ranges they meet (below 10^4 by 100,
    // below 100 by 10). The leading zeros are the low zero bytes.
    std::uint64_t x = value / 10'000 | value % 10'000 << 32;
    std::uint64_t q = (x * 10'486 >> 20) & 0x0000'007F'0000'007Fu;
    x = q | (x - q * 100) << 16;
    q = (x * 103 >> 10) & 0x000F'000F'000F'000Fu;
    x = q | (x - q * 10) << 8;
    const auto zeros = static_cast<unsigned>(std::countr_zero(x)) / 8;
    x = (x | 0x3030'3030'3030'3030u) >> (8 * zeros);
    std::memcpy(p, &x, 8);
    return p + 8 - zeros;
  }
  char* const end = p + digit_count(value);
  char* q = end;
  while (value >= 100) {
    const auto k = static_cast<std::size_t>(value % 100) * 2;
    value /= 100;
    q -= 2;
    std::memcpy(q, pairs + k, 2);
  }
  if (value >= 10) {
    std::memcpy(q - 2, pairs + value * 2, 2);
  } else {
    q[-1] = static_cast<char>('0' + value);
  }
  return end;
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[20 + 8];
  out.append(digits, static_cast<std::size_t>(put_number(digits, value) - digits));
}

char* put_chars(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// "0x%08X" at `p`, as the listing writes offsets.
char* put_offset(char* p, std::uint32_t offset) {
  *p++ = '0';
  *p++ = 'x';
  for (int k = 0; k < 8; ++k) *p++ = hex_digits[offset >> (28 - 4 * k) & 0xF];
  return p;
}

void append_offset(std::string& out, std::uint32_t offset) {
  char digits[10];
  out.append(digits, static_cast<std::size_t>(put_offset(digits, offset) - digits));
}

// Valid UTF-8 of `text`, each malformed byte as U+FFFD: a file name on a
// system whose names are bytes need not be UTF-8, and every format here is.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (b < 0x80) n = 1;
    else if ((b & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000;
    bool ok = n != 0 && i + n <= text.size();
    char32_t c = n == 0 ? 0 : static_cast<char32_t>(n == 1 ? b : b & (0x7Fu >> n));
    for (std::size_t k = 1; ok && k < n; ++k) {
      const auto t = static_cast<std::uint8_t>(text[i + k]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = c << 6 | static_cast<char32_t>(t & 0x3Fu);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) ok = false;
    if (ok) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// --- PO ---------------------------------------------------------------


// The header through the PO module, whose values cannot hold a line feed:
// a container's name or a language with one cannot add fields.
void append_po_header(std::string& out, ExportFormat format, const ExportOptions& options) {
  const bool po = format == ExportFormat::po;
  po::Catalogue header;
  header.header.emplace();
  header.header->fuzzy = !po;
  for (const auto& [name, value] : {
           std::pair<std::string_view, std::string>{"Project-Id-Version", valid_utf8(options.file)},
           {"POT-Creation-Date", valid_utf8(options.date)},
           {"PO-Revision-Date", po ? valid_utf8(options.date) : std::string("YEAR-MO-DA HO:MI+ZONE")},
           {"Last-Translator", {}},
           {"Language-Team", {}},
           {"Language", po ? valid_utf8(options.language) : std::string()},
           {"MIME-Version", "1.0"},
           {"Content-Type", "text/plain; charset=UTF-8"},
           {"Content-Transfer-Encoding", "8bit"},
           {"X-Generator", "strkit"},
       }) {
    po::set_field(header.fields, name, value);
  }
  out += po::write(header);
}

void append_po_entry(std::string& out, const Entry& e, std::string_view text) {
  out += "\n#. group ";
  append_number(out, e.group);
  out += ", offset ";
  append_offset(out, e.offset);
  out += ", length ";
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += "\n#. budget: ";
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += " bytes\n#. raw: ";
  append_hex(out, e.raw);
  // The key once more as a location: tools that drop msgctxt, such as a
  // round trip through CSV, keep locations.
  out += "\n#: ";
  out += record_key(e.record);
  out += '\n';
  if (is_c_format(text)) out += "#, c-format\n";
  out += "msgctxt \"";
  out += record_key(e.record);
  out += "\"\n";
  po::append_string(out, "", "msgid", text);
  out += "msgstr \"\"\n";
}

// --- JSON Lines -------------------------------------------------------

// Whether a byte needs an escape in a JSON string.
bool json_special(unsigned char b) { return b < 0x20 || b == '"' || b == '\\' || b == 0x7F; }

// How many bytes from `i` on need no escape, sixteen at a time where SSE2 is
// at hand: text is mostly plain.
std::size_t plain_json_run(std::string_view text, std::size_t i) {
  std::size_t j = i;
#ifdef STRDUMP_SSE2
  for (; j + 16 <= text.size(); j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // v <= 0x1F
    const __m128i special = _mm_or_si128(
        _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return j + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask))) - i;
  }
#endif
  while (j < text.size() && !json_special(static_cast<unsigned char>(text[j]))) ++j;
  return j - i;
}

// The same for a text in a buffer that goes on for at least 15 bytes after
// it: whole 16-byte loads only, the bytes past the text masked off.
std::size_t plain_json_run_in_buffer(std::string_view text) {
#ifdef STRDUMP_SSE2
  for (std::size_t j = 0; j < text.size(); j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + j));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);  // v <= 0x1F
    const __m128i special = _mm_or_si128(
        _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return std::min(text.size(), j + static_cast<std::size_t>(std::countr_zero(mask)));
  }
  return text.size();
#else
  return plain_json_run(text, 0);
#endif
}

// Whether `raw` holds any of `special` (ASCII bytes), read in place. Only
// an ASCII byte of its own shows in the notation as that byte (controls
// show as hex, and no other character's UTF-8 holds an ASCII byte), so a
// raw string without them has a text without them. Asked of the raw bytes
// rather than of the text just written, whose reading back would wait on
// its stores.
template <char... special>
bool may_hold(std::span<const std::uint8_t> raw, [[maybe_unused]] const std::uint8_t* readable_end) {
  std::size_t j = 0;
#ifdef STRDUMP_SSE2
  const std::size_t readable =
      readable_end != nullptr ? static_cast<std::size_t>(readable_end - raw.data()) : raw.size();
  for (; j < raw.size() && j + 16 <= readable; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + j));
    __m128i found = _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(v, _mm_set1_epi8(special)))), ...);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (raw.size() - j < 16) mask &= (1u << (raw.size() - j)) - 1;
    if (mask != 0) return true;
  }
#endif
  for (; j < raw.size(); ++j) {
    if (((raw[j] == static_cast<std::uint8_t>(special)) || ...)) return true;
  }
  return false;
}

// Whether the text of `raw` may need JSON's escapes: a quote, a backslash,
// TAB or LF.
bool may_need_escapes(std::span<const std::uint8_t> raw, const std::uint8_t* readable_end) {
  return may_hold<'"', '\\', '\t', '\n'>(raw, readable_end);
}

// `text` with JSON's escapes at `p`: at most six bytes per byte.
char* put_json_escaped(char* p, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t run = plain_json_run(text, i);
    p = put_chars(p, text.substr(i, run));
    i += run;
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i++]);
    switch (b) {
      case '"': p = put_chars(p, "\\\""); break;
      case '\\': p = put_chars(p, "\\\\"); break;
      case '\n': p = put_chars(p, "\\n"); break;
      case '\t': p = put_chars(p, "\\t"); break;
      case '\r': p = put_chars(p, "\\r"); break;
      default: {
        const char escape[6] = {'\\', 'u', '0', '0', hex_digits[b >> 4], hex_digits[b & 15]};
        p = put_chars(p, {escape, 6});
      }
    }
  }
  return p;
}

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + 2 + 6 * text.size());
  char* p = out.data() + at;
  *p++ = '"';
  p = put_json_escaped(p, text);
  *p++ = '"';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

// --- CSV --------------------------------------------------------------

// Whether a CSV cell gets the guard of ExportOptions::csv_guard.
bool csv_needs_guard(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r'").find(text.front()) != std::string_view::npos;
}

void append_csv_field(std::string& out, std::string_view text, bool guard) {
  const bool guarded = guard && csv_needs_guard(text);
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (guarded) out += '\'';
    out += text;
    return;
  }
  out += '"';
  if (guarded) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_csv_entry(std::string& out, std::string_view file_csv, const Entry& e, std::string_view text,
                      bool guard) {
  out += file_csv;
  out += ',';
  append_number(out, e.group);
  out += ',';
  append_number(out, e.record);
  out += ',';
  append_number(out, e.offset);
  out += ',';
  append_number(out, static_cast<std::uint64_t>(e.length));
  out += ',';
  append_csv_field(out, text, guard);
  out += ',';
  append_hex(out, e.raw);
  out += ",\r\n";
}

}  // namespace

std::string record_key(std::uint32_t record) {
  std::string key = "record:";
  append_number(key, record);
  return key;
}

bool is_c_format(std::string_view text) {
  bool any = false;
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while ((i = text.find('%', i)) != std::string_view::npos) {
    ++i;
    if (at(i) == '%') {
      ++i;
      continue;
    }
    // No space flag: "100% sure" is prose, not "% s".
    while (at(i) != '\0' && std::string_view("-+#0'").find(at(i)) != std::string_view::npos) ++i;
    if (at(i) == '*') ++i;
    else while (digit(at(i))) ++i;
    if (at(i) == '.') {
      ++i;
      if (at(i) == '*') ++i;
      else while (digit(at(i))) ++i;
    }
    if (at(i) == 'h' || at(i) == 'l') {
      const char size = at(i++);
      if (at(i) == size) ++i;
    } else if (at(i) != '\0' && std::string_view("Ljzt").find(at(i)) != std::string_view::npos) {
      ++i;
    }
    if (at(i) == '\0' || std::string_view("diouxXeEfFgGaAcsp").find(at(i)) == std::string_view::npos) return false;
    ++i;
    any = true;
  }
  return any;
}

Exporter::Exporter(ExportFormat format, const ExportOptions& options) : format_(format), options_(options) {
  const std::string file = valid_utf8(options.file);
  if (format == ExportFormat::jsonl) {
    entry_head_ = "{\"file\":";
    append_json_string(entry_head_, file);
    entry_head_ += ",\"group\":";
  }
  if (format == ExportFormat::csv) append_csv_field(file_field_, file, options.csv_guard);
}

void Exporter::start(std::string& out) const {
  switch (format_) {
    case ExportFormat::po:
    case ExportFormat::pot:
      append_po_header(out, format_, options_);
      break;
    case ExportFormat::jsonl:
      break;
    case ExportFormat::csv:
      if (options_.csv_header) out += "\xEF\xBB\xBF" "file,group,record,offset,length,text,raw,translation\r\n";
      break;
  }
}

char* Exporter::room(std::unique_ptr<char[]>& buffer, std::size_t& capacity, std::uint64_t bytes) {
  if (bytes > capacity) {
    if (bytes > std::numeric_limits<std::size_t>::max() / 2) no_memory();
    const auto size = std::max(static_cast<std::size_t>(bytes), std::size_t{4096});
    buffer.reset(new char[size]);
    capacity = size;
  }
  return buffer.get();
}

namespace {

// Room for a JSON Lines entry of `n` raw bytes: the fields besides text and
// raw take at most 4 x 20 digits and 64 bytes, and the number and hex
// writers write up to 32 bytes past their ends; escapes at most double the
// text, which holds no controls but TAB and LF.
std::uint64_t jsonl_room(std::size_t head, std::uint64_t n) { return head + 192 + 2 * notation_room(n) + 2 * n; }

// Room for a PO entry written in place: the fields besides text and raw
// take at most 4 x 20 digits, 8 hex digits and 120 bytes, and the writers'
// overrun 32 more.
std::uint64_t po_room(std::uint64_t n) { return 288 + 2 * n + notation_room(n); }

// Whether a PO entry is written in place: its text needs no escape, no
// split after a line feed and no look for printf directives (its raw bytes
// hold no quote, backslash, TAB, LF or '%'). append_po_entry writes any
// other.
bool po_in_place(const ExportEntry& e) { return !may_hold<'"', '\\', '\t', '\n', '%'>(e.raw, e.readable_end); }

}  // namespace

// A JSON Lines entry is written in place, straight from the record's bytes:
// its text goes where it belongs, and only a text that needs escapes is
// written once more.
char* Exporter::put_jsonl(const ExportEntry& e, char* const start) {
  char* p = put_chars(start, entry_head_);
  p = put_number(p, e.group);
  p = put_chars(p, ",\"record\":");
  p = put_number(p, e.record);
  p = put_chars(p, ",\"offset\":");
  p = put_number(p, e.offset);
  p = put_chars(p, ",\"length\":");
  p = put_number(p, static_cast<std::uint64_t>(e.length));
  p = put_chars(p, ",\"text\":\"");
  char* const text = p;
  p = put_notation(e.raw, e.readable_end, text);
  // The scan for escapes reads whole 16-byte loads: the bytes it reads past
  // the text are set, not left as the room was.
  std::memset(p, 0, 16);
  const std::string_view written(text, static_cast<std::size_t>(p - text));
  const std::size_t plain =
      may_need_escapes(e.raw, e.readable_end) ? plain_json_run_in_buffer(written) : written.size();
  if (plain != written.size()) {
    const std::string_view rest = written.substr(plain);
    char* const copy = room(text_, text_capacity_, rest.size());
    std::memcpy(copy, rest.data(), rest.size());
    p = put_json_escaped(text + plain, {copy, rest.size()});
  }
  p = put_chars(p, "\",\"raw\":\"");
  p = put_hex(p, e.raw, e.readable_end);
  return put_chars(p, "\",\"translation\":\"\"}\n");
}

char* Exporter::put_po(const ExportEntry& e, char* const start) {
  const auto length = static_cast<std::uint64_t>(e.length);
  char* p = put_chars(start, "\n#. group ");
  p = put_number(p, e.group);
  p = put_chars(p, ", offset ");
  p = put_offset(p, e.offset);
  p = put_chars(p, ", length ");
  p = put_number(p, length);
  p = put_chars(p, "\n#. budget: ");
  p = put_number(p, length);
  p = put_chars(p, " bytes\n#. raw: ");
  p = put_hex(p, e.raw, e.readable_end);
  p = put_chars(p, "\n#: record:");
  p = put_number(p, e.record);
  p = put_chars(p, "\nmsgctxt \"record:");
  p = put_number(p, e.record);
  p = put_chars(p, "\"\nmsgid \"");
  p = put_notation(e.raw, e.readable_end, p);
  return put_chars(p, "\"\nmsgstr \"\"\n");
}

std::uint64_t Exporter::room_in_place(const ExportEntry& e) const {
  switch (format_) {
    case ExportFormat::jsonl:
      return jsonl_room(entry_head_.size(), e.raw.size());
    case ExportFormat::po:
    case ExportFormat::pot:
      return po_in_place(e) ? po_room(e.raw.size()) : 0;
    case ExportFormat::csv:
      break;
  }
  return 0;
}

char* Exporter::put(const ExportEntry& e, char* p) {
  return format_ == ExportFormat::jsonl ? put_jsonl(e, p) : put_po(e, p);
}

std::string_view Exporter::entry(const ExportEntry& e) {
  if (const std::uint64_t size = room_in_place(e); size != 0) {
    char* const start = room(entry_, entry_capacity_, size);
    return {start, static_cast<std::size_t>(put(e, start) - start)};
  }
  char* const text = room(text_, text_capacity_, notation_room(e.raw.size()));
  const std::string_view notation(text, static_cast<std::size_t>(put_notation(e.raw, e.readable_end, text) - text));
  other_entry_.clear();
  if (format_ == ExportFormat::csv) {
    append_csv_entry(other_entry_, file_field_, e, notation, options_.csv_guard);
  } else {
    append_po_entry(other_entry_, e, notation);
  }
  return other_entry_;
}

void Exporter::add(const ExportEntry& e, std::string& out) { out += entry(e); }

RecordsExport export_records(std::span<const Record> records, ExportFormat format, const ExportOptions& options) {
  RecordsExport out;
  // The entries write the length as a count of the raw bytes that follow.
  for (const Record& r : records) {
    if (r.length < 0 || static_cast<std::uint64_t>(r.length) != r.raw.size()) {
      out.refusal = "record " + std::to_string(r.record) + ": length " + std::to_string(r.length) + " is not the " +
                    std::to_string(r.raw.size()) + " bytes of raw";
      return out;
    }
  }
  Exporter exporter(format, options);
  exporter.start(out.bytes);
  for (const Record& r : records) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(r.raw.data());
    exporter.add(ExportEntry{r.group, r.record, r.offset, r.length, {raw, r.raw.size()}}, out.bytes);
  }
  return out;
}

ContainerExport export_container(std::span<const std::uint8_t> container, ExportFormat format,
                                 const ExportOptions& options) {
  Exporter exporter(format, options);
  ContainerExport result;
  // Raw hex and text, about three bytes per string byte, and the fields: one
  // block grown rarely rather than copied at every doubling.
  result.bytes.reserve(container.size() * 4);
  exporter.start(result.bytes);
  result.damage = walk_records(ContainerView{container}, [&](const SelectedRecord& r) {
    exporter.add(ExportEntry{r.group, r.record, r.offset, r.length, r.bytes, container.data() + container.size()},
                 result.bytes);
    return true;
  });
  return result;
}

STRDUMP_NAMESPACE_END
