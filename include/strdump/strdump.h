// strdump as a library: the records of a string-table container, its damage,
// its listing, and the command's whole run, for programs that handle many
// containers in one process.
//
//   find_package(strdump REQUIRED)
//   target_link_libraries(app PRIVATE strdump::strdump)
//
// The headers need C++20 (std::span); the version is in strdump/version.h.
//
// Free functions over bytes held in memory, and small value types. Nothing
// here throws of its own: a container's damage and a file that cannot be
// loaded come back in the results. Memory exhaustion is the one exception:
// it reaches the program's new handler, or std::bad_alloc when it has none.
#pragma once

#include "strdump/version.h"
#if STRDUMP_CXX20

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

STRDUMP_NAMESPACE_BEGIN

// One record that the walk selects, in walk order: it is exactly one line of
// the listing. The walk itself hands on views into the container; a Record
// owns its bytes and its text, so that it outlives the container.
struct Record {
  std::uint32_t group = 0;   // the group entry it was reached from, from 0
  std::uint32_t record = 0;  // its place in the record table, from 0
  std::uint32_t offset = 0;  // its string's offset in the string pool
  std::int32_t length = 0;   // its string's byte length, always > 0
  std::string raw;           // the `length` pool bytes at `offset`, as stored
  // `raw` decoded from code page 932 and cut at its first U+0000: the line's
  // text as the listing shows it, except that a line feed stays one U+000A
  // (the listing stores it as CR LF).
  std::u16string text;
};

// What a damaged container cost: the facts of the command's "damaged
// container" message. All zero for a sound container.
struct Damage {
  bool no_header = false;              // shorter than its 32-byte header
  bool table_cut = false;              // the group table runs past the end of the file
  std::uint32_t cut_at_group = 0;      // its first entry outside the file, when table_cut
  std::uint64_t records_left_out = 0;  // records whose fields or strings lie outside the file
  std::uint32_t first_record = 0;      // the first of them: its place in the record table,
  std::uint32_t first_position = 0;    // its position in the file,
  std::string first_reason;            // and what lies outside ("lies past the end of the file")

  [[nodiscard]] bool any() const { return no_header || table_cut || records_left_out != 0; }
};

// The command's message for `damage`, without its "strdump: PATH: " prefix;
// empty for a sound container.
[[nodiscard]] std::string describe(const Damage& damage);

// Positions in a container are 32-bit: a larger one is refused, as the
// command refuses the file.
inline constexpr std::uint64_t max_container_size = 0xFFFFFFFFu;

struct ContainerRecords {
  std::vector<Record> records;  // every record that could be read, in walk order
  Damage damage;
  // Set when the container was refused whole, as the command refuses its
  // file (larger than max_container_size): the command's reason. No records
  // then. nullopt: not refused.
  std::optional<std::string> refusal;
};

// Walks a container held in memory. A damaged container still gives every
// record that could be read; nothing outside `container` is read.
[[nodiscard]] ContainerRecords read_container(std::span<const std::uint8_t> container);

struct ContainerListing {
  std::string bytes;  // the listing file's exact bytes, byte-order mark included
  Damage damage;
  std::optional<std::string> refusal;  // as in ContainerRecords; no bytes then
};

// The listing the command would write for `container`.
[[nodiscard]] ContainerListing render_container(std::span<const std::uint8_t> container);

enum class LoadOutcome {
  loaded,
  cannot_open,  // missing, unreadable, a directory, an empty path: see `error`
  refused,      // opened, but not a loadable container file: see `reason`
};

namespace detail {
struct LoadAccess;
}  // namespace detail

// A container file read whole. Only the library's loaders fill one; its
// bytes stay with it, and a moved-from container is empty.
struct LoadedContainer {
  LoadOutcome outcome = LoadOutcome::cannot_open;
  std::error_code error;  // cannot_open: the system's error number, in std::generic_category()
  std::string reason;     // why it was not loaded, as the command says it

  LoadedContainer() = default;
  // A moved-from container is empty: cannot_open, no bytes.
  LoadedContainer(LoadedContainer&& other) noexcept { take(other); }
  LoadedContainer& operator=(LoadedContainer&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  LoadedContainer(const LoadedContainer&) = delete;
  LoadedContainer& operator=(const LoadedContainer&) = delete;

  // The file's bytes when loaded; empty otherwise.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return data_ ? std::span<const std::uint8_t>(data_.get(), size_) : std::span<const std::uint8_t>();
  }

 private:
  friend struct detail::LoadAccess;
  void take(LoadedContainer& other) noexcept {
    outcome = std::exchange(other.outcome, LoadOutcome::cannot_open);
    error = std::exchange(other.error, std::error_code());
    reason = std::move(other.reason);
    other.reason.clear();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

// Reads the file at `path` whole, as the command does: on Windows, the path
// as the 8-bit string it is, in the system's code page. A null `path` cannot
// be opened (std::errc::invalid_argument).
[[nodiscard]] LoadedContainer load_container(const char* path);
// The same for a path in the platform's own form: on Windows its UTF-16
// name, so that a name in any script opens.
[[nodiscard]] LoadedContainer load_container(const std::filesystem::path& path);

// The command's run on `path`: writes `path`.txt, prints the command's
// messages on standard output and standard error, and returns its exit
// status (0 when the listing was written from a sound container, 1
// otherwise). A null `path` is a file that cannot be opened.
int dump(const char* path);
// The same for a path in the platform's own form; on Windows the messages
// name it in UTF-8.
int dump(const std::filesystem::path& path);

// dump(), its messages kept instead of printed: for a caller that shows them
// in its own way, or whose standard streams are not file descriptors 1 and 2.
struct DumpResult {
  int status = 0;   // as dump() returns it
  std::string out;  // what dump() prints on standard output
  std::string err;  // what dump() prints on standard error
};
[[nodiscard]] DumpResult dump_captured(const char* path);
[[nodiscard]] DumpResult dump_captured(const std::filesystem::path& path);

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::u16string_view text);

STRDUMP_NAMESPACE_END

#endif  // STRDUMP_CXX20
