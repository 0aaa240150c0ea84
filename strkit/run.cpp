#include "run.h"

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
// A console shows UTF-8 right only through the wide calls.
bool write_console(int fd, std::string_view text) {
  HANDLE handle = GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  DWORD written = 0;
  WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  return true;
}
#endif

bool write_fd(int fd, std::string_view text) {
#ifdef _WIN32
  if (write_console(fd, text)) return true;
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

std::string summary(const Tally& tally, std::string_view verb) {
  const std::size_t total = tally.done + tally.damaged + tally.unreadable;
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
  Threads pool;
  for (unsigned t = 1; t < threads; ++t) pool.start(worker);

  const bool show_progress = err_is_terminal();
  const auto start = std::chrono::steady_clock::now();
  bool progress_shown = false;
  auto last_shown = start;
  const auto show = [&](std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (!show_progress || now - start < std::chrono::seconds(1) || now - last_shown < std::chrono::milliseconds(100)) return;
    write_err("\rstrkit: " + std::to_string(done) + " of " + std::to_string(inputs.size()) + " containers done");
    progress_shown = true;
    last_shown = now;
  };
  Tally tally;
  const auto clear_progress = [&] {
    if (progress_shown) write_err("\r\x1b[K");
    progress_shown = false;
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
    if (result->outcome == Outcome::done) ++tally.done;
    else if (result->outcome == Outcome::damaged) ++tally.damaged;
    else ++tally.unreadable;
    if (result->not_written) ++tally.not_written;
    if (!result->err.empty() || !result->out.empty()) clear_progress();
    emit(*result);
    if (i + 1 < inputs.size()) show(i + 1);
  }
  clear_progress();
  pool.join();
  return tally;
}

}  // namespace strkit
