/*
 * Runs one tool call from its request to its queued answer. The worker installs the cancel token,
 * queues a first progress message if the request has a progress token, and lets `handle_request`
 * do the work. Whatever comes back, an exception included, is turned into an answer. Leaving the
 * in-flight table and queueing the answer then happen under one lock, with the cancel token
 * deciding whether anything is sent.
 */
#include "mcp/workers.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "mcp/methods.h"
#include "mcp/tool_results.h"

namespace zelvane::mcp {
namespace {

// The answer of a call whose handling failed outside the tool's own errors.
json::Value failed_answer(const json::Value& request, std::string_view what) {
  // A request without an id still gets an answer, with a default value in the id's place. The
  // failure travels as a tool result under `result`, not as a JSON-RPC `error`.
  const json::Value* id = request.find("id");
  return json::Object{
      {"jsonrpc", "2.0"},
      {"id", id != nullptr ? *id : json::Value()},
      {"result", tool_failure(fmt::format("internal failure: {}", what), json::Value())},
  };
}

// Demands an explicit boolean `isError` of false, so an answer that has no `result`, such as a
// protocol error, is reported as failed.
bool answered_ok(const json::Value& answer) {
  const json::Value* result = answer.find("result");
  const json::Value* is_error = result != nullptr ? result->find("isError") : nullptr;
  return is_error != nullptr && is_error->is_bool() && !is_error->as_bool();
}

}  // namespace

std::optional<json::Value> progress_token_of(const json::Value& request) {
  const json::Value* params = request.find("params");
  const json::Value* meta = params != nullptr ? params->find("_meta") : nullptr;
  const json::Value* token = meta != nullptr ? meta->find("progressToken") : nullptr;
  if (token == nullptr || !(token->is_string() || token->is_integer())) return std::nullopt;
  return *token;
}

json::Value progress_notification(const json::Value& token, int progress, std::string message) {
  return json::Object{
      {"jsonrpc", "2.0"},
      {"method", "notifications/progress"},
      {"params", json::Object{{"progressToken", token},
                              {"progress", progress},
                              {"total", 1},
                              {"message", std::move(message)}}},
  };
}

void run_call_worker(const json::Value& request, OutgoingQueue& queue, InFlightCalls& calls,
                     const std::string& key, const std::shared_ptr<process::CancelToken>& token,
                     const CommandRunner& run) {
  process::install_current_token(token);
  const std::optional<json::Value> progress = progress_token_of(request);
  const json::Value* params = request.find("params");
  const json::Value* name_value = params != nullptr ? params->find("name") : nullptr;
  const std::string name =
      name_value != nullptr && name_value->is_string() ? name_value->as_string() : std::string();
  if (progress) queue.push(progress_notification(*progress, 0, fmt::format("running {}", name)));

  json::Value answer;
  try {
    std::optional<json::Value> handled = handle_request(request, run);
    // An empty optional also becomes a failure answer, so a client waiting on this id is not left
    // without one.
    answer = handled ? std::move(*handled) : failed_answer(request, "the call gave no answer");
  } catch (const std::exception& error) {
    answer = failed_answer(request, error.what());
  } catch (...) {
    // Catches what does not derive from `std::exception`; leaving the thread's body with it would
    // end the process.
    answer = failed_answer(request, "unknown exception");
  }

  {
    // Held across the removal, the cancel check and the pushes, so another holder of the mutex
    // cannot see the call gone from the table while its answer is still to be queued.
    const std::lock_guard lock(calls.mutex);
    const auto entry = calls.calls.find(key);
    // The key may by now belong to another call, so the entry is erased only if it still holds
    // this call's token.
    if (entry != calls.calls.end() && entry->second == token) calls.calls.erase(entry);
    if (!token->cancelled()) {
      // The final progress goes out ahead of the answer, and `answered_ok` has to read `answer`
      // before it is moved into the queue.
      if (progress) {
        queue.push(progress_notification(
            *progress, 1, fmt::format("{} {}", name, answered_ok(answer) ? "finished" : "failed")));
      }
      queue.push(std::move(answer));
    }
  }
  process::install_current_token(nullptr);
}

}  // namespace zelvane::mcp
