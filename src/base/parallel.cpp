#include "base/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace zelvane {
namespace {

// The stack each helper thread starts with: address space only, of which the system backs the
// pages a thread touches, so work on a helper may recurse deeply without a thread of its own.
constexpr std::size_t kHelperStackBytes = std::size_t{1} << 30;

// How long a helper that ran out of work stays awake before it sleeps. The stages of a run
// offer their loops one after another with little in between, and a helper woken from sleep
// takes tens of microseconds to start: on a small tree that is as long as the work it comes for.
constexpr std::chrono::microseconds kStayAwake{200};

// One for_each_index call's offer of its loop to the helper threads.
struct Offer {
  const std::function<void()>* loop = nullptr;
  std::size_t wanted = 0;  // helpers still to take the loop up
  std::size_t joined = 0;  // helpers running it now
  std::condition_variable left;
};

// The helper threads of the process. They are started as the offers need them and kept, waiting,
// for the next offer: a thread started for every call costs its stack mapping, a fresh allocator
// arena and cold caches, and its exit a flush of every core's view of the address space.
class HelperPool {
 public:
  static HelperPool& instance() {
    // Never destroyed: its threads wait on it until the process ends.
    static HelperPool* pool = new HelperPool;
    return *pool;
  }

  // Offers `loop` to `helpers` threads, starting threads for what the free ones cannot cover.
  void offer(Offer& offer, std::size_t helpers) {
    std::lock_guard guard(lock_);
    offer.wanted = helpers;
    open_.push_back(&offer);
    any_open_.store(true, std::memory_order_relaxed);
    promised_ += helpers;
    while (free_ < promised_) {
      if (!start_thread()) {
        // What cannot be started is taken back; the caller's own loop does that share.
        const std::size_t short_by = std::min(promised_ - free_, offer.wanted);
        offer.wanted -= short_by;
        promised_ -= short_by;
        if (offer.wanted == 0) open_.pop_back();
        any_open_.store(!open_.empty(), std::memory_order_relaxed);
        break;
      }
    }
    for (std::size_t i = 0; i < offer.wanted; ++i)
      wake_.notify_one();
  }

  // Takes back what no helper has taken up yet and waits for the helpers that did.
  void withdraw(Offer& offer) {
    std::unique_lock guard(lock_);
    if (offer.wanted > 0) {
      std::erase(open_, &offer);
      any_open_.store(!open_.empty(), std::memory_order_relaxed);
      promised_ -= offer.wanted;
      offer.wanted = 0;
    }
    offer.left.wait(guard, [&] { return offer.joined == 0; });
  }

 private:
  HelperPool() = default;

  bool start_thread() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    // A system that cannot give the large stack still gets a helper with the default one.
    bool started = pthread_attr_setstacksize(&attr, kHelperStackBytes) == 0 &&
                   pthread_create(&thread, &attr, &HelperPool::main, this) == 0;
    pthread_attr_destroy(&attr);
    if (!started) started = pthread_create(&thread, nullptr, &HelperPool::main, this) == 0;
    if (started) ++free_;
    return started;
  }

  static void* main(void* pool) {
    static_cast<HelperPool*>(pool)->serve();
    return nullptr;
  }

  void serve() {
    // A helper outlives the call that started it, so it does not keep a signal mask its starter
    // held for a moment: it takes signals as a thread the program starts does.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::unique_lock guard(lock_);
    for (;;) {
      if (open_.empty()) {
        guard.unlock();
        stay_awake();
        guard.lock();
      }
      wake_.wait(guard, [&] { return !open_.empty(); });
      Offer* offer = open_.front();
      if (--offer->wanted == 0) open_.pop_front();
      any_open_.store(!open_.empty(), std::memory_order_relaxed);
      --promised_;
      --free_;
      ++offer->joined;
      guard.unlock();
      (*offer->loop)();
      guard.lock();
      ++free_;
      if (--offer->joined == 0) offer->left.notify_all();
    }
  }

  // Waits, yielding the core to anything else that wants it, until an offer is open or
  // `kStayAwake` has passed; the offer itself is taken under the lock.
  void stay_awake() const {
    const auto until = std::chrono::steady_clock::now() + kStayAwake;
    while (!any_open_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Offer*> open_;             // the offers still wanting helpers, oldest first
  std::atomic<bool> any_open_ = false;  // whether `open_` holds an offer, read without the lock
  std::size_t promised_ = 0;            // the helpers the open offers still want
  std::size_t free_ = 0;                // the threads started and not running an offer
};

}  // namespace

unsigned machine_threads() {
  // The cores this process may run on, which a container or `taskset` may hold below the
  // machine's.
  static const unsigned threads = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
  }();
  return std::max(1u, threads);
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

  const std::function<void()> loop = [&] {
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

  // The calling thread runs the loop too, so a call made from inside another call's work never
  // waits on helpers that are all busy.
  Offer offer{.loop = &loop};
  HelperPool& pool = HelperPool::instance();
  pool.offer(offer, std::min<std::size_t>(limits.threads, count) - 1);
  loop();
  pool.withdraw(offer);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zelvane
