#include "obligations/in_order_merge.h"

#include <utility>

namespace zelvane::obligations {

InOrderMerge::InOrderMerge(std::size_t count, std::function<void(std::size_t)> merge)
    : merge_(std::move(merge)), ready_(count, 0) {}

void InOrderMerge::read(std::size_t index) {
  std::unique_lock guard(lock_);
  ready_[index] = 1;
  // The thread merging sees this piece when it gets to it; after a failure nothing merges.
  if (merging_ || failure_) return;
  merging_ = true;
  while (next_ < ready_.size() && ready_[next_]) {
    const std::size_t due = next_++;
    guard.unlock();
    std::exception_ptr thrown;
    try {
      merge_(due);
    } catch (...) {
      thrown = std::current_exception();
    }
    guard.lock();
    if (thrown) {
      failure_ = thrown;
      break;
    }
  }
  merging_ = false;
}

void InOrderMerge::finish() {
  std::lock_guard guard(lock_);
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace zelvane::obligations
