// What the listing's files share with the platform's calls
// (listing_file_*.cpp); not part of the listing's interface.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "listing/listing.h"
#include "text/listing_text.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Bytes a line of `text_bytes` text bytes can take: "0x", 8 digits, ", ", at
// most 11 for the length, ", " (25 units); at most two units per text byte,
// since only a line feed, one byte, becomes two; then CR LF; and what the
// text writer may write past its end. In 64 bits, which no text of a
// container (at most 2^32 bytes) can overflow.
constexpr std::uint64_t line_room(std::uint64_t text_bytes) {
  return 2 * (25 + 2 * text_bytes + 2) + listing_text_overrun;
}

// The capacity a block of `capacity` bytes holding `used` needs for `extra`
// more: `capacity` when they fit, else the larger of what they need, twice
// `capacity` (no more than `max_size`) and `first`. nullopt when what they
// need is more than `max_size`, the most the platform can allocate.
std::optional<std::uint64_t> block_capacity(std::uint64_t used, std::uint64_t extra,
                                            std::uint64_t capacity, std::uint64_t first,
                                            std::uint64_t max_size);

// Pieces 1 to 5 of a line, "0x%08X, %3d, " of `offset` and `length`, as
// UTF-16LE at `p`; returns the end, at most 50 bytes on.
std::uint8_t* put_line_head(std::uint8_t* p, std::uint32_t offset, std::int32_t length);

// The whole line of `record` at `p`, which has line_room(record.bytes.size())
// bytes of room; returns its end. `readable_end` as in Listing::write_line.
std::uint8_t* put_listing_line(std::uint8_t* p, const RecordView& record, const std::uint8_t* readable_end);

// A listing that owns `fd` and stores its byte-order mark at once; when
// `fd` is negative (the open failed with `open_error`) or the store fails, it
// is not open and error() says why.
Listing start_listing(int fd, int open_error, std::size_t flush_size);

// Writes all `size` bytes through `write_some`, the system's write: the
// number of bytes stored, or a negative number with errno set. An
// interrupted write is retried. A write that stores nothing is taken for a
// full disk (ENOSPC), as the Windows C runtime reports one, so that it
// cannot loop forever. False with `error` set when it cannot.
template <class WriteSome>
bool store_all(const std::uint8_t* data, std::size_t size, int& error, WriteSome write_some) {
  while (size != 0) {
    const auto wrote = write_some(data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (wrote == 0) {
      error = ENOSPC;
      return false;
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// The system's calls, one file per platform.
// Writes all `size` bytes to `fd`; false with `error` set when it cannot.
bool store_bytes(int fd, const std::uint8_t* data, std::size_t size, int& error);
// Closes `fd`; 0, or the system's error number.
int close_file(int fd);

STRDUMP_NAMESPACE_END
