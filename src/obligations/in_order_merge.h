// Merging pieces of work read side by side in the order of their indices, as each comes in:
// the merge of one read late waits, the merge of the others runs beside the reading.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace zelvane::obligations {

/// Calls `merge(i)` for i = 0, 1, ... in order, each once `read(i)` told that piece i is ready,
/// on the thread whose `read` let it run: no two merges run at once, and each sees the ones
/// before it done. A merge that throws stops those after it; `finish` rethrows what it threw.
class InOrderMerge {
 public:
  InOrderMerge(std::size_t count, std::function<void(std::size_t)> merge);

  /// Marks piece `index` ready, then merges it and the ready pieces after it in turn when its
  /// merge is the next one due and no other thread is merging.
  void read(std::size_t index);

  /// Once every piece was read: rethrows the failure of a merge; otherwise every piece was merged.
  void finish();

 private:
  std::function<void(std::size_t)> merge_;
  std::mutex lock_;
  std::vector<char> ready_;
  std::size_t next_ = 0;
  bool merging_ = false;
  std::exception_ptr failure_;
};

}  // namespace zelvane::obligations
