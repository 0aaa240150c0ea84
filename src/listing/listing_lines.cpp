// The listing's lines appended to a caller's Buffer (strdump/listing.h),
// written in place by the listing's own line writers.
#include "strdump/listing.h"

#include <cstdint>
#include <functional>
#include <span>

#include "common/buffer_access.h"
#include "listing/listing_file.h"
#include "text/listing_text.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// The end of the container that holds the record's bytes, which the
// decoder may read up to; nullptr (their own end) when they lie elsewhere.
const std::uint8_t* readable_end(const RecordView& record) {
  const std::uint8_t* const begin = record.container.data();
  const std::uint8_t* const end = begin + record.container.size();
  const std::uint8_t* const bytes = record.bytes.data();
  const std::less_equal<const std::uint8_t*> at_or_before;
  if (begin == nullptr || !at_or_before(begin, bytes) || !at_or_before(bytes + record.bytes.size(), end)) {
    return nullptr;
  }
  return end;
}

// "0x%08X, %3d, " in ASCII at `o`; returns the end, at most 27 bytes on.
char* put_utf8_line_head(char* o, std::uint32_t offset, std::int32_t length) {
  static constexpr char digits[] = "0123456789ABCDEF";
  o[0] = '0';
  o[1] = 'x';
  for (int k = 0; k < 8; ++k) o[2 + k] = digits[offset >> (28 - 4 * k) & 0xF];
  o[10] = ',';
  o[11] = ' ';
  o += 12;
  char reversed[12];
  int n = 0;
  std::uint32_t magnitude = length < 0 ? 0u - static_cast<std::uint32_t>(length) : static_cast<std::uint32_t>(length);
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (length < 0) reversed[n++] = '-';
  for (int pad = n; pad < 3; ++pad) *o++ = ' ';
  while (n != 0) *o++ = reversed[--n];
  o[0] = ',';
  o[1] = ' ';
  return o + 2;
}

// The most bytes a UTF-8 line of a text of `text_bytes` bytes takes: the
// head (at most 27), three per text byte, LF, and what the text writer may
// write past its end.
constexpr std::uint64_t utf8_line_room(std::uint64_t text_bytes) {
  return 28 + 3 * text_bytes + listing_text_overrun;
}

}  // namespace

void append_listing_line(Buffer& out, const RecordView& record) {
  // No bytes decode to no text, and no text gets no line.
  if (record.bytes.empty()) return;
  auto* const p = reinterpret_cast<std::uint8_t*>(detail::BufferAccess::room(out, line_room(record.bytes.size())));
  const std::uint8_t* const end = put_listing_line(p, record, readable_end(record));
  detail::BufferAccess::set_end(out, reinterpret_cast<const char*>(end));
}

void append_listing_line_utf8(Buffer& out, const RecordView& record) {
  if (record.bytes.empty()) return;
  char* o = detail::BufferAccess::room(out, utf8_line_room(record.bytes.size()));
  o = put_utf8_line_head(o, record.offset, record.length);
  o = reinterpret_cast<char*>(
      put_utf8_text(record.bytes, readable_end(record), reinterpret_cast<std::uint8_t*>(o)));
  *o++ = '\n';
  detail::BufferAccess::set_end(out, o);
}

STRDUMP_NAMESPACE_END
