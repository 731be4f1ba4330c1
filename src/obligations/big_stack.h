// Running one reader on a thread of its own whose stack grows with the text it reads, so that
// deeply nested sources do not overflow the caller's stack.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace zelvane::obligations {

/// The stack for a text of `length` bytes: 16 KiB per byte, at least 8 MiB, at most 512 MiB.
std::size_t big_stack_size(std::size_t length);

/// Runs `work` with at least `big_stack_size(length)` of stack and waits for it: on the calling
/// thread when its own stack has that much left (the helpers of `for_each_index` have), else on a
/// thread that the calling thread keeps for all such work, replaced by a larger one when a text
/// needs more; on the calling thread when no such thread can be started. What `work` throws is
/// rethrown here.
void run_on_big_stack_void(std::size_t length, const std::function<void()>& work);

/// `run_on_big_stack_void` for work that returns a value.
template <typename Work>
auto run_on_big_stack(std::size_t length, Work&& work) -> decltype(work()) {
  std::optional<decltype(work())> result;
  run_on_big_stack_void(length, [&] { result.emplace(work()); });
  return std::move(*result);
}

}  // namespace zelvane::obligations
