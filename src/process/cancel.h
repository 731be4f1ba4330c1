// The cancellation record of one MCP tool call, the per-thread slot that tells code which call
// it works for, and the registration of the child processes a call starts. Outside a tool call
// the slot is empty: nothing is ever cancelled and registering a child does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zelvane::process {

class ChildRegistration;

/// The cancellation record of one tool call: the ids of its registered children and whether it
/// was cancelled. Shared between the server, the call's threads and live registrations.
class CancelToken {
 public:
  /// Marks the call cancelled (for good), then ends the process tree of every registered child
  /// (`kill_tree`), holding the record's lock meanwhile. Registrations stay in place.
  void cancel();
  /// True once `cancel` has been called. Takes no lock.
  bool cancelled() const { return cancelled_.load(); }
  /// The registered child ids, in registration order (an id may appear more than once).
  std::vector<uint32_t> children() const;

 private:
  friend class ChildRegistration;
  friend ChildRegistration register_child_pid(uint32_t pid);

  mutable std::mutex mutex_;
  std::vector<uint32_t> children_;
  std::atomic<bool> cancelled_{false};
};

/// Keeps a child's id in its call's record while it lives; going away removes the id (every
/// occurrence of it). Holds nothing when the child was started outside a call.
class ChildRegistration {
 public:
  ChildRegistration() = default;
  ChildRegistration(std::shared_ptr<CancelToken> token, uint32_t pid)
      : token_(std::move(token)), pid_(pid) {}
  ChildRegistration(ChildRegistration&& other) noexcept
      : token_(std::move(other.token_)), pid_(other.pid_) {}
  ChildRegistration& operator=(ChildRegistration&& other) noexcept;
  ChildRegistration(const ChildRegistration&) = delete;
  ChildRegistration& operator=(const ChildRegistration&) = delete;
  ~ChildRegistration() { release(); }

  /// True when a call's record holds the id.
  bool registered() const { return token_ != nullptr; }

 private:
  void release();
  std::shared_ptr<CancelToken> token_;
  uint32_t pid_ = 0;
};

/// True when the calling thread works for a tool call that was cancelled; false when it was
/// not, or when the thread works for no call. Takes no lock.
bool current_call_cancelled();

/// Registers a child just started with the calling thread's call and returns the guard to keep
/// until the child has been waited for. When the call is already cancelled, the child's tree is
/// ended at once. Without a current call it registers nothing. Never fails.
ChildRegistration register_child_pid(uint32_t pid);

/// The token in the calling thread's slot (none outside a call).
std::shared_ptr<CancelToken> current_token();

/// Puts `token` into the calling thread's slot, replacing what was there.
void install_current_token(std::shared_ptr<CancelToken> token);

/// Puts `value` (a token or none) into the calling thread's slot; returns what was there.
std::shared_ptr<CancelToken> replace_current_token(std::shared_ptr<CancelToken> value);

/// Installs a token in the calling thread's slot for the life of the scope, then puts back
/// what was there.
class CurrentTokenScope {
 public:
  explicit CurrentTokenScope(std::shared_ptr<CancelToken> token)
      : saved_(replace_current_token(std::move(token))) {}
  ~CurrentTokenScope() { replace_current_token(std::move(saved_)); }
  CurrentTokenScope(const CurrentTokenScope&) = delete;
  CurrentTokenScope& operator=(const CurrentTokenScope&) = delete;

 private:
  std::shared_ptr<CancelToken> saved_;
};

/// Starts a thread that works for the calling thread's call: it runs `body` with the caller's
/// token in its own slot, so its cancellation checks and the children it starts belong to the
/// call. Outside a call the thread simply runs `body`. Throws what std::thread throws.
template <typename Body>
std::thread start_call_thread(Body&& body) {
  return std::thread([token = current_token(), body = std::forward<Body>(body)]() mutable {
    const CurrentTokenScope scope(std::move(token));
    body();
  });
}

}  // namespace zelvane::process
