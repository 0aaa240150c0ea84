// How a container's export entries reach its file: made on this thread for
// a small container, and for a large one shared with a second thread, the
// blocks stored in order either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "files.h"
#include "strdump/buffer.h"
#include "strdump/export.h"

namespace strkit {

// The size at which a block of entries is handed on to be stored.
constexpr std::size_t export_block_size = std::size_t{1} << 20;

// Adds the entries of every record of `container` that the walk selects to
// `out`, a block at a time; `exporter` makes them (with `format` and
// `options`, a helper thread makes its own). `block` holds what comes
// before (the file's start) and, on return, what is still to be written
// after the stored blocks. Returns what the walk met.
strdump::Damage write_entries(std::span<const std::uint8_t> container, strdump::Exporter& exporter,
                              strdump::ExportFormat format, const strdump::ExportOptions& options,
                              strdump::Buffer& block, OutputFile& out);

}  // namespace strkit
