// The pool that runs the cases of a recording or a replay side by side: a fixed number of
// threads take the next case from a shared counter and put its result in that case's slot, so
// the results come back in case order whatever order the runs end in. Every worker works for
// the calling thread's tool call, so cancelling the call reaches every run.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "process/cancel.h"

namespace zelvane::app_record {

/// The number of case workers: the machine's available parallelism (4 when unknown), at most 8.
inline unsigned case_worker_count() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 4 : (cores < 8 ? cores : 8);
}

/// The result of one case: its value, or what its run threw.
template <typename Result>
struct CaseSlot {
  std::optional<Result> value;
  std::exception_ptr error;

  /// The value; rethrows the run's failure.
  Result& get() {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

/// Runs `run(i)` for every i in [0, count) on `workers` threads (all started, whatever `count`)
/// and returns the slots in index order once every thread has ended. A failure of one case is
/// kept in its slot; the other cases still run.
template <typename Result, typename Run>
std::vector<CaseSlot<Result>> run_case_workers(std::size_t count, unsigned workers, Run&& run) {
  std::vector<CaseSlot<Result>> slots(count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      try {
        slots[i].value.emplace(run(i));
      } catch (...) {
        slots[i].error = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned w = 0; w < workers; ++w)
    threads.push_back(process::start_call_thread(work));
  for (std::thread& thread : threads)
    thread.join();
  return slots;
}

/// The same on the calling thread alone, one case after the other.
template <typename Result, typename Run>
std::vector<CaseSlot<Result>> run_cases_in_order(std::size_t count, Run&& run) {
  std::vector<CaseSlot<Result>> slots(count);
  for (std::size_t i = 0; i < count; ++i) {
    try {
      slots[i].value.emplace(run(i));
    } catch (...) {
      slots[i].error = std::current_exception();
    }
  }
  return slots;
}

}  // namespace zelvane::app_record
