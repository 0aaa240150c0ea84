// Threads started once for a run, for work handed to them now and then:
// tasks that run while the caller goes on (post), and loops that the
// caller's thread shares (for_each). A pool the system gives no thread
// runs everything on the caller's.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include "threads.h"

namespace strkit {

class WorkPool {
 public:
  // `threads` beside the caller's own.
  explicit WorkPool(unsigned threads) {
    const auto work = [this] { serve(); };
    for (unsigned k = 0; k < threads && threads_.start(work); ++k) {
    }
  }
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;
  // Runs what was posted, then lets the threads go.
  ~WorkPool() {
    sync_.acquire();
    closing_ = true;
    sync_.notify();
    sync_.release();
    threads_.join();
    while (!tasks_.empty()) {
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

  unsigned threads() const { return static_cast<unsigned>(threads_.threads.size()); }

  // Runs `task` on one of the threads; on the caller's at once when there
  // are none.
  void post(std::function<void()> task) {
    if (threads_.empty()) {
      task();
      return;
    }
    sync_.acquire();
    tasks_.push_back(std::move(task));
    sync_.release();
    // One task, one thread woken: waking them all costs the caller dearly.
    sync_.signal.notify_one();
  }

  // Calls f(k) for every k below n, on the caller's thread and on the
  // pool's, and returns when all have returned.
  template <class F>
  void for_each(std::size_t n, F&& f) {
    struct Loop {
      std::atomic<std::size_t> next{0};
      std::atomic<unsigned> helping{0};
      Sync done;
    } loop;
    const auto work = [&] {
      for (std::size_t k; (k = loop.next.fetch_add(1)) < n;) f(k);
    };
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(threads(), n > 0 ? n - 1 : 0));
    loop.helping = helpers;
    for (unsigned k = 0; k < helpers; ++k) {
      post([&] {
        work();
        loop.done.acquire();
        --loop.helping;
        loop.done.notify();
        loop.done.release();
      });
    }
    work();
    loop.done.acquire();
    while (loop.helping != 0) loop.done.wait();
    loop.done.release();
  }

 private:
  void serve() {
    sync_.acquire();
    for (;;) {
      if (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        sync_.release();
        task();
        sync_.acquire();
        continue;
      }
      if (closing_) break;
      sync_.wait();
    }
    sync_.release();
  }

  Sync sync_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  Threads threads_;
};

}  // namespace strkit
