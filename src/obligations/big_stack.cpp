#include "obligations/big_stack.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace zelvane::obligations {
namespace {

constexpr std::size_t kMinStack = 8u << 20;
constexpr std::size_t kMaxStack = 512u << 20;

// A thread with a large stack that runs the work handed to it, one piece at a time, until its
// owner drops it. Each thread that hands out work keeps one: starting a thread for every file
// read costs a stack mapping, and the new thread's allocator caches start cold.
class StackThread {
 public:
  explicit StackThread(std::size_t stack) : stack_(stack) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    if (pthread_attr_setstacksize(&attr, stack) == 0)
      started_ = pthread_create(&thread_, &attr, &StackThread::main, this) == 0;
    pthread_attr_destroy(&attr);
  }

  ~StackThread() {
    if (!started_) return;
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    pthread_join(thread_, nullptr);
  }

  StackThread(const StackThread&) = delete;
  StackThread& operator=(const StackThread&) = delete;

  bool started() const { return started_; }
  std::size_t stack() const { return stack_; }

  // Runs `work` on the thread and waits for it; what it throws is rethrown here.
  void run(const std::function<void()>& work) {
    std::unique_lock guard(lock_);
    work_ = &work;
    failure_ = nullptr;
    wake_.notify_all();
    done_.wait(guard, [&] { return work_ == nullptr; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  static void* main(void* arg) {
    static_cast<StackThread*>(arg)->serve();
    return nullptr;
  }

  void serve() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return work_ != nullptr || stopping_; });
      if (work_ == nullptr) return;
      const std::function<void()>* work = work_;
      guard.unlock();
      std::exception_ptr failure;
      try {
        (*work)();
      } catch (...) {
        failure = std::current_exception();
      }
      guard.lock();
      failure_ = failure;
      work_ = nullptr;
      done_.notify_all();
    }
  }

  std::size_t stack_;
  bool started_ = false;
  pthread_t thread_{};
  std::mutex lock_;
  std::condition_variable wake_, done_;
  const std::function<void()>* work_ = nullptr;
  std::exception_ptr failure_;
  bool stopping_ = false;
};

// The lowest address of the calling thread's stack, asked once per thread; null when the system
// does not say.
const char* stack_floor() {
  thread_local const char* floor = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return static_cast<const char*>(nullptr);
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return known ? static_cast<const char*>(low) : nullptr;
  }();
  return floor;
}

// Whether the calling thread's stack has `stack` bytes left below the current frame.
bool room_on_own_stack(std::size_t stack) {
  const char* floor = stack_floor();
  if (floor == nullptr) return false;
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const auto low = reinterpret_cast<std::uintptr_t>(floor);
  return here > low && here - low >= stack;
}

}  // namespace

std::size_t big_stack_size(std::size_t length) {
  std::size_t size = length > std::numeric_limits<std::size_t>::max() / 16384
                         ? std::numeric_limits<std::size_t>::max()
                         : length * 16384;
  if (size < kMinStack) size = kMinStack;
  if (size > kMaxStack) size = kMaxStack;
  return size;
}

void run_on_big_stack_void(std::size_t length, const std::function<void()>& work) {
  // The calling thread's helper, replaced by one with a larger stack when a text needs more.
  thread_local std::unique_ptr<StackThread> helper;
  std::size_t stack = big_stack_size(length);
  // A thread with that much stack left, as the helpers of for_each_index have, runs the work
  // itself.
  if (room_on_own_stack(stack)) {
    work();
    return;
  }
  if (!helper || helper->stack() < stack) {
    helper.reset();
    helper = std::make_unique<StackThread>(stack);
  }
  if (!helper->started()) {
    helper.reset();
    work();
    return;
  }
  helper->run(work);
}

}  // namespace zelvane::obligations
