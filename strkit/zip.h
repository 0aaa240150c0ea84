// Zip archives as spreadsheets keep their parts: written front to back, each
// member a deflate stream made by zlib, and read back from memory with every
// size they declare checked against the file and bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace strkit {

// Writes an archive to `sink` (which returns false once storing failed).
// A member's bytes are deflated at zlib's `level` (0: stored blocks, fast;
// 1 to 9: compressed) in chunks, each on its own, by up to `threads`
// threads, which also sum their CRC: the bytes written depend on the
// members alone, never on the threads or the clock (every member is dated
// 1980-01-01).
// Sizes and CRC follow each member's data (a data descriptor), so that a
// member is never held whole; no member or archive may reach 4 GiB.
class ZipWriter {
 public:
  using Sink = std::function<bool(std::string_view)>;
  explicit ZipWriter(Sink sink, unsigned threads = 1, int level = 1);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // A member whole.
  void add(std::string_view name, std::string_view bytes);
  // A member in pieces: begin(), write() as often as needed, end().
  void begin(std::string_view name);
  void write(std::string_view bytes);
  // The same for a block of the caller's, taken without a copy as a chunk
  // of its own (when nothing is pending); `bytes` comes back empty, with
  // storage for the next block.
  void write_block(std::string& bytes);
  void end();
  // The central directory. Empty on success, else why the archive is not
  // whole ("cannot write", "... too large for a zip without zip64").
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One member as the central directory gives it.
struct ZipMember {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t size = 0;
  std::uint32_t local_header = 0;  // its local header's offset in the file
};

struct ZipDirectory {
  std::vector<ZipMember> members;
  std::string error;  // not empty when the file is no zip archive that can be read
};

// The members of the archive `bytes`, every one's header and data checked
// to lie within the file. Zip64 and encrypted members are refused.
ZipDirectory read_zip_directory(std::string_view bytes);

// The largest member that is inflated: a sheet of a few million strings.
inline constexpr std::uint32_t zip_member_cap = std::uint32_t{1} << 30;

struct ZipExtract {
  std::string bytes;
  std::string error;  // not empty when the member cannot be read
};

// `member`'s bytes. Refused: a member declared larger than `cap`, or larger
// than its compressed size can inflate to; data that inflates past its
// declared size or short of it; a CRC that does not match.
ZipExtract extract_member(std::string_view zip, const ZipMember& member, std::uint32_t cap = zip_member_cap);

// The member named `name` (exactly), or nullptr.
const ZipMember* find_member(const ZipDirectory& directory, std::string_view name);

}  // namespace strkit
