#include "base/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvane {

unsigned machine_threads() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void for_each_index(std::size_t count, const ParallelLimits& limits,
                    const std::function<std::uint64_t(std::size_t)>& bytes,
                    const std::function<void(std::size_t)>& work) {
  if (limits.threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i)
      work(i);
    return;
  }

  std::mutex lock;
  std::condition_variable room;
  std::size_t next = 0;
  std::uint64_t in_flight = 0;
  std::size_t running = 0;
  std::size_t failed_index = count;
  std::exception_ptr failure;
  // The bytes of the index at the head of the line, asked once.
  std::size_t asked = count;
  std::uint64_t need = 0;

  auto worker = [&] {
    std::unique_lock guard(lock);
    for (;;) {
      if (next >= count || failure) return;
      const std::size_t index = next;
      if (asked != index) {
        asked = index;
        need = bytes(index);
      }
      // The index at the head of the line waits for room; nobody overtakes it, so indices
      // start in order and a large piece is never starved by small ones.
      if (running > 0 && in_flight + need > limits.byte_budget) {
        room.wait(guard);
        continue;
      }
      const std::uint64_t held = need;
      ++next;
      ++running;
      in_flight += held;
      guard.unlock();
      std::exception_ptr thrown;
      try {
        work(index);
      } catch (...) {
        thrown = std::current_exception();
      }
      guard.lock();
      --running;
      in_flight -= held;
      if (thrown && index < failed_index) {
        failed_index = index;
        failure = thrown;
      }
      room.notify_all();
    }
  };

  const std::size_t helpers = std::min<std::size_t>(limits.threads, count) - 1;
  {
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t)
      threads.emplace_back(worker);
    worker();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zelvane
