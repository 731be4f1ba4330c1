// Recording a server: the requests of the documentation's curl lines, of the inputs file and of
// the traps, each sent in two fresh starts of the server, the two answers merged into one HTTP
// case per request.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_compare/normalizers.h"
#include "http/http_input.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// What the recording of a server takes from the `app record` options.
struct HttpRecordRequest {
  std::optional<std::filesystem::path> inputs;
  bool traps = true;
  bool sandbox = false;
};

/// The requests of a recording with their case names, as they are gathered.
struct HttpCaseList {
  std::vector<std::pair<std::string, http::HttpInput>> cases;
  std::set<std::string> seen;   // identities of every request offered
  std::set<std::string> names;  // every case name given
  std::size_t examples = 0;
  std::size_t inputs = 0;
  std::size_t traps = 0;
};

enum class HttpCaseKind { Example, Input, Trap };

/// Adds `request` under a name made from `label` (its slug) or from the kind, its counter and the
/// method and first path piece. A request offered before is admitted again only as an input.
/// Returns whether it was admitted.
bool add_http_case(HttpCaseList& list, HttpCaseKind kind, const std::optional<std::string>& label,
                   http::HttpInput request);

/// The trap requests of `bases`: the missing-route probe, then each base's variants taking
/// turns; repeats are left out and at most 300 kept. Returns them and how many the cap dropped.
std::pair<std::vector<http::HttpInput>, std::size_t> http_trap_requests(
    const std::vector<http::HttpInput>& bases);

/// Records the server that `config.run` starts (with `config.http`'s settings) into the HTTP
/// cases folder `folder`: nothing is written unless every case merged cleanly, was free of
/// wildcard clashes and of secret values. Throws the errors of the inputs file, of the server's
/// start, "case {}: --db-dump failed while recording ...", the clash and secret refusals, and
/// the errors of writing.
model::RecordOutcome record_http_cases(const std::filesystem::path& root,
                                       const model::Config& config, const CompareRules& rules,
                                       const HttpRecordRequest& request,
                                       const std::optional<std::filesystem::path>& fresh_source,
                                       const std::filesystem::path& folder);

}  // namespace zelvane::app_record
