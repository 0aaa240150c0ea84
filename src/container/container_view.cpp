/*
 * Decodes a container's fields in place from its bytes. The header is read first and handed back
 * to the record and pool getters, which need it to work out positions. Each getter asks holds()
 * before touching the bytes and answers nullopt when they are not there.
 */
#include "container/container_view.h"

namespace strdump {

// Lowest byte first: 78 56 34 12 gives 0x12345678. It checks nothing itself, so the caller must
// have made sure that four bytes are there.
std::uint32_t ContainerView::u32_at(std::uint32_t position) const {
  const std::uint8_t* p = bytes.data() + position;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::optional<ContainerHeader> ContainerView::header() const {
  if (!holds(0, header_size)) return std::nullopt;
  return ContainerHeader{static_cast<std::int32_t>(u32_at(8)), u32_at(12), u32_at(16)};
}

std::optional<std::uint8_t> ContainerView::group_entry(std::uint32_t k) const {
  const std::uint32_t position = group_entry_position(k);
  if (!holds(position, 1)) return std::nullopt;
  return bytes[position];
}

std::optional<std::int32_t> ContainerView::record_length(const ContainerHeader& h,
                                                         std::uint32_t i) const {
  const std::uint32_t position = record_position(h, i) + 4;
  if (!holds(position, 4)) return std::nullopt;
  // The same 32 bits taken as signed: FF FF FF FF becomes -1, and callers skip lengths of zero or
  // less.
  return static_cast<std::int32_t>(u32_at(position));
}

std::optional<std::uint32_t> ContainerView::record_offset(const ContainerHeader& h,
                                                          std::uint32_t i) const {
  const std::uint32_t position = record_position(h, i) + 8;
  if (!holds(position, 4)) return std::nullopt;
  return u32_at(position);
}

std::optional<std::uint8_t> ContainerView::pool_byte(const ContainerHeader& h,
                                                     std::uint32_t offset) const {
  const std::uint32_t position = pool_start(h) + offset;
  if (!holds(position, 1)) return std::nullopt;
  return bytes[position];
}

std::optional<std::span<const std::uint8_t>> ContainerView::pool_span(const ContainerHeader& h,
                                                                      std::uint32_t offset,
                                                                      std::uint32_t length) const {
  const std::uint32_t position = pool_start(h) + offset;
  // All or nothing: a string that runs past the end is not shortened here.
  if (!holds(position, length)) return std::nullopt;
  return bytes.subspan(position, length);
}

}  // namespace strdump
