#include "run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "threads.h"

namespace strkit {

namespace {

#ifdef _WIN32
// A console shows UTF-8 right only through the wide calls: bytes written to
// it are read in its own code page. Empty when the stream is no console.
std::optional<bool> write_console(int fd, std::string_view text) {
  HANDLE handle = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return std::nullopt;
  // A piece at a time, each ending on a character's last byte, so that the
  // counts fit the calls' ints.
  constexpr std::size_t piece = 1 << 20;
  std::wstring wide;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), piece);
    while (size < text.size() && size + 3 > piece && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    const int length = static_cast<int>(size);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return false;
    text.remove_prefix(size);
  }
  return true;
}
#endif

bool write_fd(int fd, std::string_view text) {
#ifdef _WIN32
  if (const std::optional<bool> written = write_console(fd, text)) return *written;
#endif
  std::FILE* stream = fd == 1 ? stdout : stderr;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return false;
  return std::fflush(stream) == 0;
}

}  // namespace

bool write_out(std::string_view text) { return write_fd(1, text); }
void write_err(std::string_view text) { write_fd(2, text); }

bool err_is_terminal() {
#ifdef _WIN32
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

bool out_is_terminal() {
#ifdef _WIN32
  return _isatty(1) != 0;
#else
  return isatty(1) != 0;
#endif
}

std::string summary(const Tally& tally, std::string_view verb) {
  const std::size_t total = tally.done + tally.damaged + tally.unreadable + tally.not_written;
  return std::to_string(total) + (total == 1 ? " container: " : " containers: ") + std::to_string(tally.done) +
         " " + std::string(verb) + ", " + std::to_string(tally.damaged) + " damaged, " +
         std::to_string(tally.unreadable) + " unreadable" +
         (tally.not_written != 0 ? ", " + std::to_string(tally.not_written) + " not written" : "");
}

Tally run_files(const std::vector<Input>& inputs, unsigned threads,
                const std::function<FileResult(const Input&)>& work,
                const std::function<void(FileResult&)>& emit) {
  if (threads == 0) threads = std::max(1u, processors());
  if (threads > inputs.size()) threads = static_cast<unsigned>(std::max<std::size_t>(inputs.size(), 1));

  std::vector<std::optional<FileResult>> results(inputs.size());
  Sync sync;
  std::atomic<std::size_t> next{0};
  bool waiting = false;  // the emitting thread waits for a result: signal it
  const auto put_result = [&](std::size_t i, FileResult&& result) {
    sync.acquire();
    results[i] = std::move(result);
    if (waiting) sync.notify();
    sync.release();
  };
  auto worker = [&] {
    for (std::size_t i; (i = next++) < inputs.size();) put_result(i, work(inputs[i]));
  };
  // The threads the system gives: with none, this thread does all the work,
  // as it does its share below.
  Threads pool;
  for (unsigned t = 1; t < threads; ++t) {
    if (!pool.start(worker)) break;
  }

  const bool show_progress = err_is_terminal();
  const auto start = std::chrono::steady_clock::now();
  std::size_t progress_width = 0;  // of the progress line shown; 0: none
  auto last_shown = start;
  const auto show = [&](std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (!show_progress || now - start < std::chrono::seconds(1) || now - last_shown < std::chrono::milliseconds(100)) return;
    const std::string line = "\rstrkit: " + std::to_string(done) + " of " + std::to_string(inputs.size()) + " containers done";
    write_err(line);
    progress_width = line.size() - 1;
    last_shown = now;
  };
  Tally tally;
  // Blanked out rather than erased by an escape sequence, which a Windows
  // console would show as characters of its own.
  const auto clear_progress = [&] {
    if (progress_width == 0) return;
    std::string blank(progress_width + 2, ' ');
    blank.front() = blank.back() = '\r';
    write_err(blank);
    progress_width = 0;
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // This thread works too while the result it emits next is not there:
    // with many small files, handing each over would cost more than it saves.
    std::optional<FileResult> result;
    for (;;) {
      sync.acquire();
      if (results[i]) {
        result = std::move(results[i]);
        results[i].reset();
        sync.release();
        break;
      }
      sync.release();
      const std::size_t j = next++;
      if (j >= inputs.size()) break;
      if (j == i) {
        result = work(inputs[i]);
        break;
      }
      put_result(j, work(inputs[j]));
      show(i);
    }
    if (!result) {
      // Every file is taken: wait for the one that comes next.
      sync.acquire();
      waiting = true;
      while (!results[i]) {
        sync.wait();
        if (!results[i]) {
          sync.release();
          show(i);
          sync.acquire();
        }
      }
      waiting = false;
      result = std::move(results[i]);
      results[i].reset();
      sync.release();
    }
    // A container whose output could not be stored counts as that alone:
    // it was read, perhaps whole, but nothing was made of it.
    if (result->not_written) ++tally.not_written;
    else if (result->outcome == Outcome::done) ++tally.done;
    else if (result->outcome == Outcome::damaged) ++tally.damaged;
    else ++tally.unreadable;
    if (!result->err.empty() || !result->out.empty()) clear_progress();
    emit(*result);
    if (i + 1 < inputs.size()) show(i + 1);
  }
  clear_progress();
  pool.join();
  return tally;
}

}  // namespace strkit
