#include "process/cancel.h"

#include "process/kill_tree.h"

namespace zelvane::process {
namespace {

thread_local std::shared_ptr<CancelToken> current_slot;

}  // namespace

void CancelToken::cancel() {
  // The flag is set before the lock is taken, and register_child_pid reads it after releasing
  // the lock: a child registered during a cancellation is killed by one side or the other.
  cancelled_.store(true);
  const std::lock_guard lock(mutex_);
  for (const uint32_t pid : children_)
    kill_tree(pid);
}

std::vector<uint32_t> CancelToken::children() const {
  const std::lock_guard lock(mutex_);
  return children_;
}

ChildRegistration& ChildRegistration::operator=(ChildRegistration&& other) noexcept {
  if (this != &other) {
    release();
    token_ = std::move(other.token_);
    pid_ = other.pid_;
  }
  return *this;
}

void ChildRegistration::release() {
  if (!token_) return;
  {
    const std::lock_guard lock(token_->mutex_);
    std::erase(token_->children_, pid_);
  }
  token_.reset();
}

bool current_call_cancelled() {
  return current_slot && current_slot->cancelled();
}

ChildRegistration register_child_pid(uint32_t pid) {
  std::shared_ptr<CancelToken> token = current_slot;
  if (!token) return {};
  {
    const std::lock_guard lock(token->mutex_);
    token->children_.push_back(pid);
  }
  if (token->cancelled()) kill_tree(pid);
  return ChildRegistration(std::move(token), pid);
}

std::shared_ptr<CancelToken> current_token() {
  return current_slot;
}

void install_current_token(std::shared_ptr<CancelToken> token) {
  current_slot = std::move(token);
}

std::shared_ptr<CancelToken> replace_current_token(std::shared_ptr<CancelToken> value) {
  return std::exchange(current_slot, std::move(value));
}

}  // namespace zelvane::process
