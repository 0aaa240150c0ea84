/*
 * Runs another program with given text on its standard input, passes its standard output to a
 * callback block by block, and stops it when a time limit passes. Input and output must move at
 * the same time, because a program waiting on a full output pipe stops reading its input. On POSIX
 * systems one thread polls both pipes; on Windows two threads each serve one. In both, the parent
 * closes its copies of the child's pipe ends right after the start, or the end of the output would
 * not be seen. The last overload gathers the blocks into one string.
 */
#include "child_process.h"

#include <algorithm>
#include <chrono>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// POSIX leaves this declaration to the program. It is passed on so that the child gets the same
// environment.
extern char** environ;
#endif

namespace strkit {

// Splits at spaces and tabs. Either kind of quote keeps blanks and joins with what touches it, so
// a"b c"d is the one word "ab cd". There are no escapes: a backslash is an ordinary character. On
// an unclosed quote or an empty line, error is set and words is empty.
Words split_words(std::string_view line) {
  Words split;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) split.words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    // Set before the quotes are looked at, so that "" alone still makes an empty word.
    in_word = true;
    if (c == '\'' || c == '"') {
      const std::size_t close = line.find(c, i + 1);
      if (close == std::string_view::npos) {
        split.error = std::string("the ") + (c == '"' ? "double" : "single") + " quote at column " +
                      std::to_string(i + 1) + " is not closed";
        split.words.clear();
        return split;
      }
      // In a 'b c' the quotes stand at 2 and 6, so three characters from 3 are taken. Setting i to
      // the closing quote lets the loop's own step pass it.
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
      continue;
    }
    word += c;
  }
  if (in_word) split.words.push_back(std::move(word));
  if (split.words.empty()) split.error = "no program named";
  return split;
}

#ifndef _WIN32

namespace {

// Owns one descriptor, with -1 for none, so closing twice does no harm and early returns close
// what is open. It must not be copied, as both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() { close_now(); }
  void close_now() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Both ends close on exec, and the child keeps only the copies made by dup2, which do not carry
// the flag. Otherwise the child would hold the write end of its own input and not see that input
// end.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  read_end.fd = ends[0];
  write_end.fd = ends[1];
  for (const int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return true;
}

// A negative number addresses a process group, and run_child makes the child's group number equal
// to its pid. Call it before waitpid has collected the child, since the number may be reused after
// that.
void stop_group(pid_t pid) {
  // Its group holds the processes it started; the program itself too, in
  // case it left the group.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

// Needs at least one word, the program. The input pieces are views that must stay valid for the
// whole call. Output goes only to take, on the calling thread; without a timeout it waits as long
// as the program runs.
ChildRun run_child(const std::vector<std::string>& words, const std::vector<std::string_view>& input,
                   std::optional<double> timeout_seconds, const OutputSink& take) {
  ChildRun run;
  // A program that stops reading its input must not take strkit with it.
  static const bool pipe_signal_ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    // The initialiser runs once, but its effect holds for the whole process: from here on a write
    // to a closed pipe fails with EPIPE instead of ending strkit.
    return true;
  }();
  (void)pipe_signal_ignored;

  Fd in_read, in_write, out_read, out_write;
  if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write)) {
    run.error = std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Standard input and output are replaced; standard error is inherited as it is.
  posix_spawn_file_actions_adddup2(&actions, in_read.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  // A group of its own, so that a timeout stops what it started too; and
  // SIGPIPE as it would be for any program, not ignored as here.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // The cast only satisfies the signature: posix_spawnp does not change the strings. The pointers
  // lead into words, which outlives the call.
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Looks the program up in PATH. It returns the error number itself and does not report through
  // errno.
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With no reader left on this side, a write after the child has closed its input gives EPIPE
  // rather than filling a pipe that nobody empties.
  in_read.close_now();
  out_write.close_now();
  if (failed != 0) {
    run.error = std::strerror(failed);
    return run;
  }
  run.started = true;
  ::fcntl(in_write.fd, F_SETFL, ::fcntl(in_write.fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(out_read.fd, F_SETFL, ::fcntl(out_read.fd, F_GETFL) | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
  // Larger pipes, where the system allows them: fewer turns between the
  // two sides for a large batch. Advice: the default size works too.
  for (const int fd : {in_write.fd, out_read.fd}) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif

  using clock = std::chrono::steady_clock;
  // One limit for the whole run, the wait for the exit included, on a clock that changes of the
  // system time do not move.
  const auto deadline =
      timeout_seconds ? clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(*timeout_seconds))
                      : clock::time_point::max();
  const auto remaining_ms = [&]() -> int {
    if (!timeout_seconds) return -1;
    // The added millisecond rounds up: with 0.4 ms left the cast gives 0, and poll would return at
    // once again and again until the deadline. The upper bound keeps the value within int; a
    // longer wait just takes more turns of the loop.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(left, 0, 1000 * 1000));
  };
  // The piece being written and how much of it is.
  std::size_t piece = 0, written = 0;
  // Passes over finished and empty pieces, so that afterwards either all input is done or there is
  // at least one byte to write.
  const auto skip_empty = [&] {
    while (piece < input.size() && written == input[piece].size()) ++piece, written = 0;
  };
  skip_empty();
  // No input at all: closing now lets the child see the end of its input at once.
  if (piece == input.size()) in_write.close_now();
  std::vector<char> block(std::size_t{1} << 18);
  // Lasts until the output closes, not until the input is written. A child that closes its output
  // early does not get the rest of its input.
  while (out_read.fd >= 0) {
    if (timeout_seconds && clock::now() >= deadline) {
      run.timed_out = true;
      break;
    }
    pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {in_write.fd, POLLOUT, 0}};
    // The input's entry stands second so that it can be left out once that pipe is closed.
    const int ready = ::poll(fds, in_write.fd >= 0 ? 2 : 1, remaining_ms());
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (in_write.fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const std::string_view rest = input[piece].substr(written);
      // The pipe does not block, so it may take only part of this; written remembers how far it
      // got, and the next turn goes on from there.
      const ssize_t n = ::write(in_write.fd, rest.data(), std::min<std::size_t>(rest.size(), 1 << 20));
      if (n > 0) written += static_cast<std::size_t>(n);
      skip_empty();
      // EPIPE: it stopped reading, which is its own affair.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || piece == input.size()) in_write.close_now();
    }
    // POLLHUP counts as well: when the child has closed its output and nothing is left in the
    // pipe, it may be reported without POLLIN, and only a read of 0 bytes ends the loop.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(out_read.fd, block.data(), block.size());
      if (n > 0) take(std::string_view(block.data(), static_cast<std::size_t>(n)));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) out_read.close_now();
    }
  }
  in_write.close_now();
  out_read.close_now();

  int status = 0;
  if (!run.timed_out) {
    // Its output closed; it should end at once, but it has till the deadline.
#if defined(__linux__) && defined(SYS_pidfd_open)
    // Where the system gives the process a descriptor, its end is waited
    // for without a pause: a run of many short batches would otherwise
    // spend its time asleep.
    if (timeout_seconds) {
      Fd ended;
      // The descriptor becomes readable when the process ends. If the system call fails it is -1,
      // the loop is skipped and the polling below does the waiting alone.
      ended.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      while (ended.fd >= 0 && clock::now() < deadline) {
        pollfd fd{ended.fd, POLLIN, 0};
        if (::poll(&fd, 1, remaining_ms()) > 0) break;
      }
    }
#endif
    // The pause doubles from 50 microseconds through 6400 to the cap of 10000, so a quick exit is
    // noticed quickly and a slow one costs little.
    auto pause = std::chrono::microseconds(50);
    for (;;) {
      const pid_t done = ::waitpid(pid, &status, timeout_seconds ? WNOHANG : 0);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) break;
      if (timeout_seconds && clock::now() >= deadline) {
        run.timed_out = true;
        break;
      }
      if (done == 0) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
      }
    }
    if (!run.timed_out) {
      // A program ended by a signal has no exit status of its own: exited is then false and status
      // is -1.
      run.exited = WIFEXITED(status);
      run.status = run.exited ? WEXITSTATUS(status) : -1;
      return run;
    }
  }
  // Reached only after a timeout, from either wait. The child must still be collected after the
  // kill, or it would stay behind as a zombie.
  stop_group(pid);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

#else

namespace {

// The empty text is handled first because MultiByteToWideChar fails on a length of zero. The first
// call only measures, the second fills.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string message_of(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (text != nullptr) {
    // With -1 as length the count includes the final null, hence n - 1 for the string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    out.assign(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    LocalFree(text);
  }
  // System messages end in a full stop and a line end, which would break up a line that the
  // message is put into.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out.empty() ? "error " + std::to_string(error) : out;
}

// One argument as the C runtime's parser (CommandLineToArgvW) reads it
// back: quoted when it holds blanks or quotes, backslashes doubled only
// before a quote.
void append_argument(std::wstring& line, const std::wstring& arg) {
  // An empty argument has to go on to the quoted form, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++backslashes;
    if (i == arg.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // One backslash before a quote becomes three: two for itself and one that escapes the quote.
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

// Windows calls mark a missing handle in two ways, as null or as INVALID_HANDLE_VALUE; neither is
// closed.
struct Handle {
  HANDLE h = nullptr;
  ~Handle() { close_now(); }
  void close_now() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Like Drain, it lives on run_child's stack while a thread uses it, so run_child may not return
// before that thread has ended.
struct Feed {
  HANDLE pipe;
  const std::vector<std::string_view>* input;
};

// Blocking writes on a thread of their own. A failed write means that the program no longer reads,
// and the rest is dropped. Closing the pipe tells the program that its input is over.
DWORD WINAPI feed(void* arg) {
  Feed& f = *static_cast<Feed*>(arg);
  for (const std::string_view piece : *f.input) {
    std::size_t written = 0;
    bool broken = false;
    while (written < piece.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(piece.size() - written, 65536));
      if (!WriteFile(f.pipe, piece.data() + written, chunk, &n, nullptr)) {
        broken = true;
        break;
      }
      written += n;
    }
    if (broken) break;
  }
  CloseHandle(f.pipe);
  return 0;
}

struct Drain {
  HANDLE pipe;
  const OutputSink* take;
};

// Calls take on this thread, not on the caller's, unless run_child could not create the thread.
// Each block is overwritten by the next read, so take must use or copy it before returning.
DWORD WINAPI drain(void* arg) {
  Drain& d = *static_cast<Drain*>(arg);
  char block[65536];
  DWORD n = 0;
  while (ReadFile(d.pipe, block, sizeof block, &n, nullptr) && n != 0) (*d.take)(std::string_view(block, n));
  return 0;
}

}  // namespace

ChildRun run_child(const std::vector<std::string>& words, const std::vector<std::string_view>& input,
                   std::optional<double> timeout_seconds, const OutputSink& take) {
  ChildRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle in_read, in_write, out_read, out_write, err;
  if (!CreatePipe(&in_read.h, &in_write.h, &inherit, 0) || !CreatePipe(&out_read.h, &out_write.h, &inherit, 0)) {
    run.error = message_of(GetLastError());
    return run;
  }
  // Both pipes were created inheritable. The parent's ends are taken out again, or the child would
  // keep its own input open.
  SetHandleInformation(in_write.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  // Standard error passed on as strkit's: an inheritable copy of it.
  const HANDLE own_err = GetStdHandle(STD_ERROR_HANDLE);
  if (own_err != nullptr && own_err != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), own_err, GetCurrentProcess(), &err.h, 0, TRUE, DUPLICATE_SAME_ACCESS);
  }

  // The program's name is read up to its closing quote, without escapes.
  std::wstring line = L"\"" + wide(words[0]) + L"\"";
  for (std::size_t k = 1; k < words.size(); ++k) {
    line += L' ';
    append_argument(line, wide(words[k]));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = err.h;
  PROCESS_INFORMATION process{};
  // Suspended until it is in its job, so that nothing it starts escapes.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                      &process)) {
    run.error = message_of(GetLastError());
    return run;
  }
  run.started = true;
  Handle process_handle{process.hProcess}, thread_handle{process.hThread};
  Handle job{CreateJobObjectW(nullptr, nullptr)};
  bool in_job = false;
  if (job.h != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the job ends whatever is still in it, so processes the program left running stop
    // when run_child returns, not only on a timeout.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    in_job = AssignProcessToJobObject(job.h, process.hProcess) != 0;
  }
  ResumeThread(process.hThread);
  in_read.close_now();
  out_write.close_now();
  err.close_now();

  Feed feeding{in_write.h, &input};
  in_write.h = nullptr;  // the feeding thread closes it
  Drain draining{out_read.h, &take};
  Handle feeder{CreateThread(nullptr, 0, feed, &feeding, 0, nullptr)};
  Handle drainer{CreateThread(nullptr, 0, drain, &draining, 0, nullptr)};
  // Without the feeding thread nobody else would close this end, and the program would wait for
  // input.
  if (feeder.h == nullptr) CloseHandle(feeding.pipe);
  if (drainer.h == nullptr) drain(&draining);

  const auto start = GetTickCount64();
  const auto left = [&]() -> DWORD {
    if (!timeout_seconds) return INFINITE;
    const auto limit = static_cast<ULONGLONG>(*timeout_seconds * 1000.0);
    const ULONGLONG spent = GetTickCount64() - start;
    // The cap keeps a very long limit from reaching INFINITE, which is 0xFFFFFFFF.
    return spent >= limit ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(limit - spent, 0x7FFFFFFF));
  };
  // The end of the output and the exit share one limit: of 10 seconds, output that ends after 7
  // leaves 3 for the exit.
  bool in_time = drainer.h == nullptr || WaitForSingleObject(drainer.h, left()) == WAIT_OBJECT_0;
  in_time = in_time && WaitForSingleObject(process.hProcess, left()) == WAIT_OBJECT_0;
  if (!in_time) {
    run.timed_out = true;
    if (in_job) TerminateJobObject(job.h, 1);
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  // What it started may still hold the pipes when it was not in a job.
  if (drainer.h != nullptr && WaitForSingleObject(drainer.h, 2000) != WAIT_OBJECT_0) {
    // Makes the blocked read fail, so that the thread ends. The wait after it is needed because
    // the thread still uses draining and take.
    CancelSynchronousIo(drainer.h);
    WaitForSingleObject(drainer.h, INFINITE);
  }
  if (feeder.h != nullptr && WaitForSingleObject(feeder.h, 2000) != WAIT_OBJECT_0) {
    CancelSynchronousIo(feeder.h);
    WaitForSingleObject(feeder.h, INFINITE);
  }
  out_read.close_now();
  if (!run.timed_out) {
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    run.exited = true;
    // A crash arrives here as an exit code too: 0xC0000005 becomes a negative number in an int.
    run.status = static_cast<int>(code);
  }
  return run;
}

#endif

ChildRun run_child(const std::vector<std::string>& words, std::string_view input,
                   std::optional<double> timeout_seconds) {
  std::string output;
  ChildRun run = run_child(words, std::vector<std::string_view>{input}, timeout_seconds,
                           [&](std::string_view block) { output += block; });
  // Set after a timeout as well, so the output that came before it is kept.
  run.output = std::move(output);
  return run;
}

}  // namespace strkit
