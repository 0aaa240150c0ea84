// A lock, a signal and threads, the standard library's on every system
// (on Windows through MinGW's posix thread model).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace strkit {

struct Sync {
  std::mutex mutex;
  std::condition_variable signal;
  void acquire() { mutex.lock(); }
  void release() { mutex.unlock(); }
  void notify() { signal.notify_all(); }
  // Waits, holding the lock, for a signal or a fifth of a second.
  void wait() {
    std::unique_lock<std::mutex> held(mutex, std::adopt_lock);
    signal.wait_for(held, std::chrono::milliseconds(200));
    held.release();  // still locked, by the caller
  }
};
inline unsigned processors() { return std::thread::hardware_concurrency(); }
// start() is false when the system gives no thread (out of memory, or of
// threads): the caller then does the work on the threads it has.
struct Threads {
  std::vector<std::thread> threads;
  template <class F>
  bool start(F& f) {
    try {
      threads.emplace_back(f);
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  bool empty() const { return threads.empty(); }
  void join() {
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

}  // namespace strkit
