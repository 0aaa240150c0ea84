// JSON Lines entries: one object a line, written in place straight from the
// record's bytes; only a text that needs escapes is written once more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/entry.h"
#include "text/notation_text.h"
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Every entry's start, up to the group's value, for the container `file`
// (valid UTF-8).
[[nodiscard]] std::string jsonl_entry_head(std::string_view file);

// Room for an entry of `n` raw bytes after a head of `head` bytes: the
// fields besides text and raw take at most 4 x 20 digits and 64 bytes, and
// the number and hex writers write up to 32 bytes past their ends; escapes
// at most double the text, which holds no controls but TAB and LF.
inline std::uint64_t jsonl_room(std::size_t head, std::uint64_t n) {
  return head + 192 + 2 * notation_room(n) + 2 * n;
}

// Writes the entry at `start`, which has jsonl_room() bytes, and returns
// its end; `copy` holds a text that needs escapes while they are written.
[[nodiscard]] char* put_jsonl_entry(std::string_view head, const EntryData& e, char* start, Scratch& copy);

// Puts the "shared_with" field into the entry that ends at `end` (with
// "}\n"); returns the new end, at most 64 bytes further.
[[nodiscard]] char* put_jsonl_shared_with(char* end, std::uint32_t record);

STRDUMP_NAMESPACE_END
