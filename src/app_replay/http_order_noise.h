// The original server replayed on its own, telling an order it does not fix from a change: a
// case whose only differences from its recording are a body or a header list in another order
// is sent again on a server started afresh, and passes when the order moves again.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app_compare/normalizers.h"
#include "app_run/server_runner.h"
#include "case_files/http_case_file.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// The fields of `problems` (those of `answer` to `http_case`) when each differs from the
/// recording only in its order: "body" matching in any order, "header <name>" the same items of
/// a comma-separated list. Empty when some problem is of another kind, or the answer is missing,
/// cut or binary.
std::vector<std::string> http_order_fields(const CompareRules& rules, const HttpCase& http_case,
                                           const ServerReply& answer,
                                           std::span<const model::Problem> problems);

/// True when the further answer `next` shows that the order of `field` is not fixed: back to the
/// recorded order, or the items of the first answer `first` in yet another order.
bool http_order_moved_again(const CompareRules& rules, const HttpCase& http_case,
                            const std::string& field, const ServerReply& first,
                            const ServerReply& next);

/// True when `http_case`'s request is GET or HEAD, which change nothing.
bool is_safe_request(const HttpCase& http_case);

/// Starts the server afresh and sends it the first `count` requests of the replay, in order.
using SendFirstRequests = std::function<std::vector<ServerReply>(std::size_t count)>;

/// What a replay of the original server knows about its own runs.
struct ServerReruns {
  /// Each start begins from the same state: a fresh copy of files, or a database reset.
  bool isolated = false;
  /// The replay compares effects, which the cases record.
  bool effects_compared = false;
};

/// Settles the cases (`problems[i]` and `replies[i]` those of `cases[i]`) whose only differences
/// are orders: up to `kOrderReruns` times the requests up to the last such case are sent again
/// through `send`, and a case whose fields each move again (`http_order_moved_again`) in answers
/// of the same status and effects loses its problems. A case is sent again only when it changes
/// nothing: GET or HEAD, or with its effects compared and found as recorded; and a request that
/// may change something is sent again before it only when the server starts `isolated`. Returns
/// the settled cases with their fields, in case order; a failed send leaves the rest as they are.
std::vector<std::pair<std::string, std::vector<std::string>>> settle_http_order_noise(
    const CompareRules& rules, std::span<const HttpCase> cases,
    std::span<const ServerReply> replies, std::vector<std::vector<model::Problem>>& problems,
    const ServerReruns& reruns, const SendFirstRequests& send);

}  // namespace zelvane::app_record
