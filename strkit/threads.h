// A lock, a signal and threads: std's where it has them; Windows' own
// where the toolchain's C++ runtime has none (MinGW's win32 thread model).
#pragma once

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace strkit {

#ifdef _WIN32
struct Sync {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE signal = CONDITION_VARIABLE_INIT;
  void acquire() { AcquireSRWLockExclusive(&lock); }
  void release() { ReleaseSRWLockExclusive(&lock); }
  void notify() { WakeAllConditionVariable(&signal); }
  // Waits, holding the lock, for a signal or a fifth of a second.
  void wait() { SleepConditionVariableSRW(&signal, &lock, 200, 0); }
};
inline unsigned processors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<unsigned>(info.dwNumberOfProcessors);
}
// start() is false when the system gives no thread (out of memory, or of
// threads): the caller then does the work on the threads it has.
struct Threads {
  std::vector<HANDLE> handles;
  template <class F>
  bool start(F& f) {
    handles.reserve(handles.size() + 1);  // so that a started thread is always kept
    const HANDLE h =
        CreateThread(nullptr, 0, [](LPVOID p) -> DWORD { (*static_cast<F*>(p))(); return 0; }, &f, 0, nullptr);
    if (h == nullptr) return false;
    handles.push_back(h);
    return true;
  }
  bool empty() const { return handles.empty(); }
  void join() {
    for (HANDLE h : handles) {
      WaitForSingleObject(h, INFINITE);
      CloseHandle(h);
    }
    handles.clear();
  }
};
#else
struct Sync {
  std::mutex mutex;
  std::condition_variable signal;
  void acquire() { mutex.lock(); }
  void release() { mutex.unlock(); }
  void notify() { signal.notify_all(); }
  void wait() {
    std::unique_lock<std::mutex> held(mutex, std::adopt_lock);
    signal.wait_for(held, std::chrono::milliseconds(200));
    held.release();  // still locked, by the caller
  }
};
inline unsigned processors() { return std::thread::hardware_concurrency(); }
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
#endif

}  // namespace strkit
