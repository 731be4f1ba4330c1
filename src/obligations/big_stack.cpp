#include "obligations/big_stack.h"

#include <pthread.h>

#include <condition_variable>
#include <limits>
#include <mutex>

namespace zelvane::obligations {
namespace {

constexpr std::size_t kMinStack = 8u << 20;
constexpr std::size_t kMaxStack = 512u << 20;

struct Job {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  try {
    (*job->work)();
  } catch (...) {
    job->failure = std::current_exception();
  }
  return nullptr;
}

// Starts a thread with `stack` bytes of stack running `body(arg)`; false when none can start.
bool start_thread(pthread_t& thread, std::size_t stack, void* (*body)(void*), void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool started = pthread_attr_setstacksize(&attr, stack) == 0 &&
                 pthread_create(&thread, &attr, body, arg) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

// A thread with the largest stack, kept for the thread that hands it work: a scan reads many
// files one after the other on each of its threads, and starting a thread for each file costs
// more than many small files take to read. It ends when the thread that owns it ends.
class StackKeeper {
 public:
  StackKeeper() { started_ = start_thread(thread_, kMaxStack, &StackKeeper::loop, this); }

  StackKeeper(const StackKeeper&) = delete;
  StackKeeper& operator=(const StackKeeper&) = delete;

  ~StackKeeper() {
    if (!started_) return;
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    pthread_join(thread_, nullptr);
  }

  // Runs `work` on the kept thread and waits for it; false when there is no such thread.
  bool run(const std::function<void()>& work) {
    if (!started_) return false;
    Job job{&work, nullptr};
    std::unique_lock<std::mutex> hold(lock_);
    job_ = &job;
    wake_.notify_all();
    wake_.wait(hold, [&] { return job_ == nullptr; });
    hold.unlock();
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
  }

 private:
  static void* loop(void* arg) {
    auto* keeper = static_cast<StackKeeper*>(arg);
    std::unique_lock<std::mutex> hold(keeper->lock_);
    for (;;) {
      keeper->wake_.wait(hold, [&] { return keeper->job_ != nullptr || keeper->stopping_; });
      if (keeper->job_ == nullptr) return nullptr;
      Job* job = keeper->job_;
      hold.unlock();
      run_job(job);
      hold.lock();
      keeper->job_ = nullptr;
      keeper->wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  Job* job_ = nullptr;
  bool stopping_ = false;
  bool started_ = false;
  pthread_t thread_{};
};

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
  thread_local StackKeeper keeper;
  if (keeper.run(work)) return;
  Job job{&work, nullptr};
  pthread_t thread;
  if (!start_thread(thread, big_stack_size(length), run_job, &job)) {
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace zelvane::obligations
