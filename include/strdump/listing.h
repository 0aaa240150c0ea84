// The listing's lines one record at a time, appended to a Buffer: for a
// caller that walks the records itself (strdump/records.h) and writes the
// lines where it wants them, a block at a time. render_container() in
// strdump/strdump.h gives a whole listing in memory.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <string_view>

#include "strdump/buffer.h"
#include "strdump/records.h"
#include "strdump/strdump.h"

STRDUMP_NAMESPACE_BEGIN

// The listing file's first bytes: UTF-16LE's byte-order mark.
inline constexpr std::string_view listing_bom = "\xFF\xFE";

// Appends the listing file's line of `record`, "0x%08X, %3d, %s" of its
// offset, its length and its text up to the first U+0000, in UTF-16LE and
// ending in CR LF, a line feed in the text stored as CR LF. The decoder may
// read (not use) bytes after the record's up to the end of
// record.container, when the record's bytes lie in it. A record without
// bytes has no text and gets no line.
void append_listing_line(Buffer& out, const RecordView& record);

// The same line in UTF-8, ending in LF, a line feed in the text staying LF.
void append_listing_line_utf8(Buffer& out, const RecordView& record);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
