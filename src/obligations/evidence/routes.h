// The evidence rules of the route family, and of the variable PORT, over the recorded HTTP
// cases: a route counts as exercised only when exactly one declared route could have answered a
// recorded request, with a success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/app_cases.h"
#include "obligations/evidence/evidence.h"
#include "obligations/evidence/sources.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::evidence {

enum class ParamKind : std::uint8_t { Any, Int, Slug, Uuid, Float };

/// One segment of a route's path pattern.
struct RouteSegment {
  enum class Kind { Literal, Param, Unread };
  Kind kind = Kind::Literal;
  std::string literal;
  ParamKind param = ParamKind::Any;
};

/// A route obligation as the rule compares it with requests.
struct DeclaredRoute {
  std::string id;
  std::string method;  // ASCII upper case; empty when the name has none
  std::vector<RouteSegment> segments;
  std::optional<std::string> problem;  // why the rule cannot evaluate it
  bool open_ended = false;
  bool websocket = false;
};

/// Which declared routes answer one request.
struct RequestMatch {
  enum class Kind { Unusable, OffStatus, Single, SingleUnderUnreadSites, Several };
  Kind kind = Kind::Unusable;
  std::vector<std::string> ids;
};

/// The context of the route rules, built once per evidence run.
struct HttpEvidence {
  std::vector<DeclaredRoute> routes;
  std::vector<std::string> case_ids;  // "http:{}", every recorded case
  std::optional<std::string> port_caveat;
  std::optional<std::string> route_caveat;
  std::size_t unread_route_sites = 0;
  std::map<std::string, std::set<std::string>> answered;
  std::map<std::string, std::set<std::string>> ambiguous;
  std::map<std::string, std::set<std::string>> shadowed;
  std::map<std::string, std::set<std::string>> off_status;
};

/// Builds the context from the ledger, the recorded HTTP cases and the app cases configuration.
HttpEvidence http_route_evidence(const Ledger& ledger, const std::vector<HttpCase>& http_cases,
                                 const std::optional<model::Config>& config);

DeclaredRoute declare_route(const Obligation& obligation);
bool param_fits(ParamKind kind, std::string_view text);

/// True when `status` answers a `method` request with success: a 2xx, or a redirect (301, 302,
/// 303, 307, 308) answering a write (POST, PUT, PATCH, DELETE), as a form's post is answered.
bool successful_answer(std::string_view method, std::uint16_t status);

/// The route lookup for one request; `path` is cut before any query.
RequestMatch match_request(const std::vector<DeclaredRoute>& routes, std::size_t unread_route_sites,
                           std::string_view method, std::string_view path, std::uint16_t status);

/// The cases that exercise a route obligation (rule "http-route"), or why none does.
RuleOutcome route_rule(const HttpEvidence& evidence, const Obligation& obligation);
/// For the variable PORT: every recorded HTTP case (rule "http-port"), unless the recording
/// chooses the port otherwise.
RuleOutcome http_port_rule(const HttpEvidence& evidence, const Obligation& obligation);

}  // namespace zelvane::obligations::evidence
