/*
 * Writes and reads zip archives with zlib. On the writing side, bytes gather in a pending buffer,
 * are cut into chunks, deflated by worker threads or, without any, by the caller, and stored
 * strictly in queue order, so the sink sees one continuous stream. One mutex and one condition
 * variable tie the caller and the workers together. Calls run begin, write, end for each member,
 * then finish once, which alone reports errors met on the way. On the reading side, the directory
 * is parsed and bounded first, then single members are extracted and checked against their CRC.
 */
#include "zip.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include <zlib.h>

#include "threads.h"

namespace strkit {
namespace {

// Low byte first, as zip stores its numbers: 0x0403 becomes 03 04. Bits above the sixteenth are
// dropped.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The caller must have checked that at + 1 lies within `b`. The step through unsigned char keeps
// bytes from 0x80 up from being sign-extended and spoiling the upper bits.
std::uint32_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t get32(std::string_view b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

// 1980-01-01 00:00, the earliest date a zip can hold, for every member.
constexpr std::uint32_t dos_time = 0, dos_date = (1 << 5) | 1;
// Version 2.0 (deflate, data descriptors), made on MS-DOS attributes.
constexpr std::uint32_t version_needed = 20;
// Bit 3: sizes and CRC in the data descriptor after the data; bit 11: UTF-8 names.
constexpr std::uint32_t writer_flags = (1 << 3) | (1 << 11);

// Input bytes per chunk, deflated on its own and ended on a byte boundary
// (a sync flush), so that chunks deflated apart join into one stream.
constexpr std::size_t chunk_size = 256 * 1024;

// One piece of a member. Whoever deflates it has it alone until `done` is set under the mutex;
// from then on it belongs to the writing thread. `in` is kept after deflating because its length
// is needed to combine the CRCs.
struct Chunk {
  std::string in;
  std::vector<char> out;
  std::uint32_t crc = 0;
  bool done = false;
};

// A raw deflate stream of its own, reset for each chunk.
struct Deflater {
  z_stream z{};
  bool ready = false;
  // Negative window bits give bare deflate data without zlib's header and checksum, which is what
  // zip's method 8 holds; 15 is the 32 KiB window.
  explicit Deflater(int level) { ready = deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  // zlib's internal state points back to its z_stream, so a copied struct could not be used and
  // would free the same state twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void run(Chunk& c) {
    c.crc = static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(c.in.data()), static_cast<uInt>(c.in.size())));
    c.out.resize(deflateBound(&z, static_cast<uLong>(c.in.size())) + 64);
    // The reset forgets the previous chunk, so no match reaches back into other data. That is why
    // chunks can be deflated in any order by any thread.
    deflateReset(&z);
    z.next_in = reinterpret_cast<Bytef*>(c.in.data());
    z.avail_in = static_cast<uInt>(c.in.size());
    std::size_t written = 0;
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(c.out.data() + written);
      z.avail_out = static_cast<uInt>(c.out.size() - written);
      deflate(&z, Z_SYNC_FLUSH);
      written = c.out.size() - z.avail_out;
      // Used-up input is not enough: a full output buffer may mean that part of the flush is still
      // held inside zlib. Only room left over shows that the chunk ends on its byte boundary.
      if (z.avail_in == 0 && z.avail_out != 0) break;
      c.out.resize(c.out.size() * 2);
    }
    c.out.resize(written);
  }
};

// What the central directory repeats about a finished member, kept in memory until finish() writes
// it.
struct Central {
  std::string name;
  std::uint32_t crc = 0, compressed = 0, size = 0, offset = 0;
};

}  // namespace

struct ZipWriter::State {
  explicit State(int deflate_level) : level(deflate_level), own(deflate_level) {}
  Sink sink;
  std::uint64_t offset = 0;
  bool failed = false;
  std::string too_large;
  std::vector<Central> central;

  // The member being written.
  Central member;
  // 64 bits wide, so that end() can notice a member past 4 GiB before cutting the counts down to
  // the 32-bit fields.
  std::uint64_t member_size = 0, member_compressed = 0;
  std::uint32_t member_crc = 0;
  std::string pending;
  std::vector<std::unique_ptr<Chunk>> spare;

  // Chunks on their way, in order; workers take them from `next`.
  std::mutex mutex;
  // Shared by workers waiting for a chunk and the caller waiting for a finished one, hence
  // notify_all: a single wake-up could reach the wrong side. The mutex guards `queue`, `next`,
  // `stop` and the chunks' `done`; the other changing fields are touched by the caller's thread
  // alone.
  std::condition_variable signal;
  std::deque<std::unique_ptr<Chunk>> queue;
  std::size_t next = 0;  // the first chunk of `queue` that no worker has taken
  bool stop = false;
  Threads workers;
  std::function<void()> work;
  int level;
  Deflater own;  // this thread's, when there are no workers

  // After the first failure the sink is not called again, but `offset` goes on counting, so the
  // size checks still see the full length.
  void emit(std::string_view bytes) {
    if (!failed && !bytes.empty() && !sink(bytes)) failed = true;
    offset += bytes.size();
  }

  // The chunks at the queue's front that are done, in order; with `all`,
  // every one, waiting for them.
  void store_done(bool all) {
    for (;;) {
      std::unique_ptr<Chunk> c;
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (queue.empty()) return;
        if (!queue.front()->done) {
          if (!all) return;
          // Only this thread removes chunks, so the front cannot change during the wait.
          signal.wait(lock, [&] { return queue.front()->done; });
        }
        c = std::move(queue.front());
        queue.pop_front();
        // `next` is an index into the queue, so it moves down with the removal. A finished front
        // has been taken already, so `next` is at least 1 here. The lock ends with this block, and
        // a slow sink does not hold up the workers.
        --next;
      }
      // Joins the CRC of all bytes so far with that of the next chunk, using the chunk's
      // uncompressed length. This holds only when chunks are combined in member order.
      member_crc = static_cast<std::uint32_t>(crc32_combine(member_crc, c->crc, static_cast<z_off_t>(c->in.size())));
      member_compressed += c->out.size();
      emit(std::string_view(c->out.data(), c->out.size()));
      spare.push_back(std::move(c));
    }
  }

  // The pending bytes as a chunk of their own; `pending` takes a spare
  // chunk's storage, so that no chunk's memory is given back and asked
  // for again.
  void submit() {
    std::unique_ptr<Chunk> c;
    if (spare.empty()) {
      c = std::make_unique<Chunk>();
    } else {
      c = std::move(spare.back());
      spare.pop_back();
      c->in.clear();
      c->done = false;
    }
    c->in.swap(pending);
    member_size += c->in.size();
    if (workers.empty()) {
      own.run(*c);
      c->done = true;
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(c));
      // Counted as taken at once, since it is already deflated; store_done() below takes it
      // straight out again.
      ++next;
    } else {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(c));
      signal.notify_all();
    }
    // One chunk per worker on its way, and one more made meanwhile: memory
    // stays a few MiB.
    store_done(false);
    std::size_t waiting = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      waiting = queue.size();
    }
    // With three workers, a fifth chunk in the queue makes the caller wait for the front one, so
    // at most four remain on return. Without workers the queue is empty by now.
    if (waiting > workers.threads.size() + 1) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        signal.wait(lock, [&] { return queue.front()->done; });
      }
      store_done(false);
    }
  }

  void worker() {
    Deflater deflater(level);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      signal.wait(lock, [&] { return stop || next < queue.size(); });
      // `stop` alone does not end a worker: chunks still in the queue are deflated first.
      if (next >= queue.size()) return;
      // The queue holds pointers, so this reference stays valid while the deque changes, and the
      // chunk is not removed before `done` is set.
      Chunk& c = *queue[next++];
      lock.unlock();
      deflater.run(c);
      lock.lock();
      c.done = true;
      signal.notify_all();
    }
  }

  // Thirty fixed bytes, then the name. begin() has just recorded the current offset for the
  // directory, so nothing may be emitted in between.
  void local_header(const std::string& name) {
    std::string h;
    put32(h, 0x04034b50);
    put16(h, version_needed);
    put16(h, writer_flags);
    // Method 8, deflate, even at level 0, where zlib wraps the plain bytes in stored deflate
    // blocks.
    put16(h, 8);
    put16(h, dos_time);
    put16(h, dos_date);
    put32(h, 0);  // CRC and sizes: in the descriptor
    put32(h, 0);
    put32(h, 0);
    put16(h, static_cast<std::uint32_t>(name.size()));
    put16(h, 0);
    h += name;
    emit(h);
  }
};

ZipWriter::ZipWriter(Sink sink, unsigned threads, int level) : state_(std::make_unique<State>(level)) {
  state_->sink = std::move(sink);
  state_->work = [s = state_.get()] { s->worker(); };
  // The caller's thread makes the bytes, up to seven others deflate them
  // and sum their CRC: compressed, that costs several times what a sheet's
  // rows do.
  const unsigned helpers = std::min(threads, 8u);
  // Counting starts at 1 because the caller is one of the threads: 4 gives three workers, 0 or 1
  // none. If a start fails, the writer goes on with those it has, and with none submit() deflates
  // by itself.
  for (unsigned k = 1; k < helpers; ++k) {
    if (!state_->workers.start(state_->work)) break;
  }
}

ZipWriter::~ZipWriter() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->signal.notify_all();
  }
  // The workers use the State through a plain pointer, so they must have ended before it is
  // destroyed.
  state_->workers.join();
}

void ZipWriter::add(std::string_view name, std::string_view bytes) {
  begin(name);
  write(bytes);
  end();
}

void ZipWriter::begin(std::string_view name) {
  State& s = *state_;
  s.member = Central{std::string(name), 0, 0, 0, static_cast<std::uint32_t>(s.offset)};
  // Only noted here; writing goes on with a truncated offset, and finish() returns the message.
  if (s.offset > 0xFFFFFFFFu) s.too_large = "the archive grew past 4 GiB, too large for a zip without zip64";
  s.member_size = s.member_compressed = 0;
  s.member_crc = 0;
  s.pending.clear();
  s.local_header(s.member.name);
}

void ZipWriter::write(std::string_view bytes) {
  State& s = *state_;
  while (!bytes.empty()) {
    // After a submit, `pending` holds a recycled chunk's storage or, from a new chunk, none at
    // all.
    if (s.pending.capacity() < chunk_size) s.pending.reserve(chunk_size);
    const std::size_t take = std::min(bytes.size(), chunk_size - s.pending.size());
    s.pending.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // `pending` is thus always shorter than a chunk between calls. Starting empty, 600 KiB send
    // off two chunks of 256 KiB and leave 88 KiB pending.
    if (s.pending.size() == chunk_size) s.submit();
  }
}

void ZipWriter::write_block(std::string& bytes) {
  State& s = *state_;
  // Pending bytes must go first to keep the order, and a block longer than a chunk must be cut;
  // both take the copying path.
  if (!s.pending.empty() || bytes.size() > chunk_size) {
    write(bytes);
    bytes.clear();
    return;
  }
  s.pending.swap(bytes);
  s.submit();
  // submit() has left a chunk's emptied storage in `pending`. This swap hands it to the caller and
  // gives `pending` its own buffer back.
  bytes.swap(s.pending);
  bytes.clear();
}

void ZipWriter::end() {
  State& s = *state_;
  if (!s.pending.empty()) s.submit();
  // Everything must be stored before the final block, and the member's CRC and compressed size are
  // complete only after this.
  s.store_done(true);
  // The final block: empty, fixed Huffman codes.
  s.emit(std::string_view("\x03\x00", 2));
  // Those two bytes hold ten bits: 1 for the last block, the fixed-code type, and seven zeros for
  // end of block. An empty member therefore has a compressed size of 2.
  s.member_compressed += 2;
  if (s.member_size > 0xFFFFFFFFu || s.member_compressed > 0xFFFFFFFFu) {
    s.too_large = s.member.name + " reached 4 GiB, too large for a zip without zip64";
  }
  s.member.crc = s.member_crc;
  s.member.size = static_cast<std::uint32_t>(s.member_size);
  s.member.compressed = static_cast<std::uint32_t>(s.member_compressed);
  std::string d;
  put32(d, 0x08074b50);
  put32(d, s.member.crc);
  put32(d, s.member.compressed);
  put32(d, s.member.size);
  s.emit(d);
  s.central.push_back(std::move(s.member));
}

// An archive with one empty member named "a" has 31 bytes of local header, 2 of data and 16 of
// descriptor, so its directory starts at 49; with 47 bytes of directory and 22 of end record it is
// 118 bytes long.
std::string ZipWriter::finish() {
  State& s = *state_;
  const std::uint64_t start = s.offset;
  std::string dir;
  for (const Central& c : s.central) {
    put32(dir, 0x02014b50);
    put16(dir, version_needed);
    put16(dir, version_needed);
    put16(dir, writer_flags);
    put16(dir, 8);
    put16(dir, dos_time);
    put16(dir, dos_date);
    put32(dir, c.crc);
    put32(dir, c.compressed);
    put32(dir, c.size);
    put16(dir, static_cast<std::uint32_t>(c.name.size()));
    put16(dir, 0);  // extra
    put16(dir, 0);  // comment
    put16(dir, 0);  // disk
    put16(dir, 0);  // internal attributes
    put32(dir, 0);  // external attributes
    put32(dir, c.offset);
    dir += c.name;
  }
  if (start + dir.size() > 0xFFFFFFFFu) s.too_large = "the archive reached 4 GiB, too large for a zip without zip64";
  // Taken before the end record is appended to the same string, as it must count the directory
  // entries alone.
  const auto directory_size = static_cast<std::uint32_t>(dir.size());
  put32(dir, 0x06054b50);
  put16(dir, 0);
  put16(dir, 0);
  put16(dir, static_cast<std::uint32_t>(s.central.size()));
  put16(dir, static_cast<std::uint32_t>(s.central.size()));
  put32(dir, directory_size);
  put32(dir, static_cast<std::uint32_t>(start));
  put16(dir, 0);
  s.emit(dir);
  if (!s.too_large.empty()) return s.too_large;
  if (s.failed) return "cannot write";
  return {};
}

// --- reading ------------------------------------------------------------

ZipDirectory read_zip_directory(std::string_view b) {
  ZipDirectory d;
  // Drops the members read so far, so a failed read gives an error and no partial list.
  const auto fail = [&](std::string why) {
    d.members.clear();
    d.error = "not a readable zip archive (as .xlsx files are): " + why;
    return d;
  };
  if (b.size() < 22) return fail("too short");
  // The end record: the last one within the largest comment's reach.
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = b.size() > 22 + 0xFFFF ? b.size() - 22 - 0xFFFF : 0;
  // Counts down from size - 22 to `lowest`, both included. Starting one higher and decrementing
  // inside the test lets the unsigned index reach 0 without wrapping.
  for (std::size_t at = b.size() - 22 + 1; at-- > lowest;) {
    if (get32(b, at) == 0x06054b50 && at + 22 + get16(b, at + 20) <= b.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return fail("no end of central directory record");
  const std::uint32_t disk = get16(b, end + 4), dir_disk = get16(b, end + 6);
  const std::uint32_t here = get16(b, end + 8), total = get16(b, end + 10);
  const std::uint32_t dir_size = get32(b, end + 12), dir_offset = get32(b, end + 16);
  // A field of all ones says that the real value is in a zip64 record.
  if (here == 0xFFFF || total == 0xFFFF || dir_size == 0xFFFFFFFFu || dir_offset == 0xFFFFFFFFu) {
    return fail("zip64, which a spreadsheet of this size never needs");
  }
  if (disk != 0 || dir_disk != 0 || here != total) return fail("split over several disks");
  if (static_cast<std::uint64_t>(dir_offset) + dir_size > end) return fail("its central directory lies past its end");
  // Each entry takes at least 46 bytes. Checked before the reserve below, so a false count claims
  // no memory.
  if (static_cast<std::uint64_t>(total) * 46 > dir_size) return fail("more members than its central directory holds");
  std::size_t at = dir_offset;
  const std::size_t dir_end = static_cast<std::size_t>(dir_offset) + dir_size;
  d.members.reserve(total);
  for (std::uint32_t k = 0; k < total; ++k) {
    if (at + 46 > dir_end || get32(b, at) != 0x02014b50) return fail("a damaged central directory");
    ZipMember m;
    m.flags = static_cast<std::uint16_t>(get16(b, at + 8));
    m.method = static_cast<std::uint16_t>(get16(b, at + 10));
    m.crc = get32(b, at + 16);
    m.compressed_size = get32(b, at + 20);
    m.size = get32(b, at + 24);
    const std::size_t name_size = get16(b, at + 28), extra = get16(b, at + 30), comment = get16(b, at + 32);
    m.local_header = get32(b, at + 42);
    if (at + 46 + name_size + extra + comment > dir_end) return fail("a damaged central directory");
    m.name = std::string(b.substr(at + 46, name_size));
    at += 46 + name_size + extra + comment;
    if (m.compressed_size == 0xFFFFFFFFu || m.size == 0xFFFFFFFFu || m.local_header == 0xFFFFFFFFu) {
      return fail("zip64, which a spreadsheet of this size never needs");
    }
    if (m.flags & 1) return fail(m.name + " is encrypted");
    // The member's own header and its data, within the file.
    const std::uint64_t local = m.local_header;
    if (local + 30 > dir_offset || get32(b, local) != 0x04034b50) return fail(m.name + ": its local header is missing");
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the data's start must be computed from these. The sum is 64-bit and cannot wrap.
    const std::uint64_t data = local + 30 + get16(b, local + 26) + get16(b, local + 28);
    if (data + m.compressed_size > dir_offset) return fail(m.name + ": its data reach past the file's end");
    d.members.push_back(std::move(m));
  }
  return d;
}

// The pointer leads into `directory` and lasts only as long as its members stay unchanged. Of
// members with equal names the first is returned.
const ZipMember* find_member(const ZipDirectory& directory, std::string_view name) {
  for (const ZipMember& m : directory.members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

ZipExtract extract_member(std::string_view zip, const ZipMember& m, std::uint32_t cap) {
  ZipExtract x;
  const auto fail = [&](const std::string& why) {
    x.bytes.clear();
    x.error = m.name + ": " + why;
    return x;
  };
  // read_zip_directory checked these bounds; a member made by hand is checked again.
  const std::uint64_t local = m.local_header;
  if (local + 30 > zip.size()) return fail("its local header lies past the file's end");
  const std::uint64_t data = local + 30 + get16(zip, local + 26) + get16(zip, local + 28);
  if (data + m.compressed_size > zip.size()) return fail("its data reach past the file's end");
  if (m.size > cap) {
    return fail("declares " + std::to_string(m.size) + " bytes, more than the " + std::to_string(cap) +
                " that are read of a member");
  }
  const std::string_view in = zip.substr(static_cast<std::size_t>(data), m.compressed_size);
  if (m.method == 0) {
    if (m.compressed_size != m.size) return fail("stored, yet its sizes differ");
    x.bytes.assign(in);
  } else if (m.method == 8) {
    // Deflate inflates at most 1032 to 1: a member that declares more is
    // not what its data hold.
    if (m.size / 1032 > m.compressed_size + 1) return fail("declares more bytes than its data can inflate to");
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return fail("cannot inflate: out of memory");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    // Grown as the data inflate, never past the declared size (and one
    // byte more, to see an overrun): a false size costs no memory.
    std::size_t room = std::min<std::size_t>(std::size_t{m.size} + 1, 65536 + 4 * std::size_t{in.size()});
    // With 1000 compressed bytes that declare 1000000, the buffer starts at 69536 and doubles to
    // 556288, then stops at 1000001. The extra byte also gives an empty member a buffer that is
    // not empty.
    x.bytes.resize(room);
    std::size_t written = 0;
    int status = Z_OK;
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(x.bytes.data() + written);
      z.avail_out = static_cast<uInt>(x.bytes.size() - written);
      status = inflate(&z, Z_NO_FLUSH);
      written = x.bytes.size() - z.avail_out;
      if (status != Z_OK || written > m.size) break;
      // Asked before the input, because zlib may still hold output when the input is used up. If
      // it holds none, the next call returns Z_BUF_ERROR and ends the loop.
      if (z.avail_out == 0) {
        room = std::min<std::size_t>(std::size_t{m.size} + 1, 2 * x.bytes.size());
        if (room == x.bytes.size()) break;
        x.bytes.resize(room);
      } else if (z.avail_in == 0) {
        break;
      }
    }
    // Released before the checks, which return from several places.
    inflateEnd(&z);
    if (written > m.size) return fail("inflates past its declared " + std::to_string(m.size) + " bytes");
    if (status != Z_STREAM_END) {
      // Z_OK or Z_BUF_ERROR means that the input ran out before the stream's end; other codes mean
      // broken data.
      return fail(status == Z_OK || status == Z_BUF_ERROR ? "its data end early" : "its data do not inflate");
    }
    if (written != m.size) return fail("inflates to fewer bytes than it declares");
    // Cuts off the unused room, at least the one byte kept for seeing an overrun, so that the CRC
    // covers the member alone.
    x.bytes.resize(written);
  } else {
    return fail("compressed by method " + std::to_string(m.method) + ", which is neither stored nor deflated");
  }
  const auto crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(x.bytes.data()), static_cast<uInt>(x.bytes.size())));
  if (crc != m.crc) return fail("its CRC does not match: the file is damaged");
  return x;
}

}  // namespace strkit
