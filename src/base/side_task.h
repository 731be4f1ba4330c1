// Work done on a thread of its own while the caller goes on: freeing what is no longer read,
// filling a table read later. Where no thread can be started, the work is done at once instead.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace zelvane {

/// One piece of work run beside the caller, joined by `wait` or, at the latest, when the task is
/// destroyed, so that nothing it touches is left running after its scope.
class SideTask {
 public:
  /// Starts `work` on a thread of its own when `beside` is set and a thread can be started;
  /// otherwise runs it here, before returning. Work that frees what it holds should move it into
  /// a local of its own, so that it is freed on the thread that runs it.
  template <typename Work>
  explicit SideTask(Work work, bool beside = true) {
    // Shared with the thread, so that the work is still here to run should no thread start.
    const auto shared = std::make_shared<Work>(std::move(work));
    if (beside && start([this, shared] { run(*shared); })) return;
    run(*shared);
  }
  ~SideTask() = default;
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  /// Waits for the work to end and rethrows what it threw, once.
  void wait();

 private:
  // Starts `body` on a thread of its own; false when none could be started.
  bool start(std::function<void()> body);

  template <typename Work>
  void run(Work& work) noexcept {
    try {
      work();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  std::exception_ptr failure_;
  // Declared last, so that it is joined before the failure it may still write is destroyed.
  std::optional<std::jthread> thread_;
};

}  // namespace zelvane
