// What the server's threads share: the queue of outgoing messages, with one writer draining
// it, and the table of running tool calls by request id.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "json/value.h"
#include "process/cancel.h"

namespace zelvane::mcp {

/// An unbounded first-in, first-out queue of messages with many producers and one consumer.
/// A null value is the stop marker; no message is ever null.
class OutgoingQueue {
 public:
  /// Appends `message`; dropped without notice once the consumer has given up.
  void push(json::Value message);
  /// The next value, waiting for one.
  json::Value pop();
  /// Called by the consumer when it stops for good: later pushes are dropped.
  void refuse_more();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<json::Value> values_;
  bool closed_ = false;
};

/// The running tool calls: the compact JSON text of each request id, with the call's token.
struct InFlightCalls {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<process::CancelToken>> calls;
};

/// The key of a request id in `InFlightCalls`: its compact JSON text as it arrived (`7`,
/// `"7"` and `7.0` differ); a missing id is `null`.
std::string id_key(const json::Value* id);

}  // namespace zelvane::mcp
