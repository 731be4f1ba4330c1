/*
 * Starts and joins the task's thread, turning a failed start into false so that the caller can run
 * the work itself.
 */
#include "base/side_task.h"

#include <system_error>

namespace zelvane {

bool SideTask::start(std::function<void()> body) {
  try {
    thread_.emplace(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void SideTask::wait() {
  if (thread_) {
    thread_->join();
    thread_.reset();
  }
  // Read after the join, when the thread can no longer write it.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace zelvane
