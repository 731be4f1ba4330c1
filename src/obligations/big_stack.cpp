#include "obligations/big_stack.h"

#include <pthread.h>

#include <limits>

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
  Job job{&work, nullptr};
  pthread_attr_t attr;
  bool started = false;
  pthread_t thread;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, big_stack_size(length)) == 0)
      started = pthread_create(&thread, &attr, run_job, &job) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace zelvane::obligations
