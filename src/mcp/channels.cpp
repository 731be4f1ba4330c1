/*
 * Passes JSON messages between threads under one mutex, waking the reader as they arrive, and
 * turns request ids into map keys.
 */
#include "mcp/channels.h"

#include <utility>

#include "json/write.h"

namespace zelvane::mcp {

void OutgoingQueue::push(json::Value message) {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    values_.push_back(std::move(message));
  }
  ready_.notify_one();
}

json::Value OutgoingQueue::pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !values_.empty(); });
  json::Value value = std::move(values_.front());
  values_.pop_front();
  return value;
}

// A later `pop` would wait forever, because nothing can be queued again.
void OutgoingQueue::refuse_more() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  values_.clear();
}

std::string id_key(const json::Value* id) {
  return id == nullptr ? std::string("null") : json::to_string(*id);
}

}  // namespace zelvane::mcp
