#include "obligations/evidence/routes.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/ascii.h"
#include "base/regex.h"
#include "base/text.h"
#include "json/write.h"

namespace zelvane::obligations::evidence {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_name(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_word_char);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  for (std::string_view piece : split_on(path.substr(1), '/'))
    segments.emplace_back(piece);
  return segments;
}

bool has_unread(const DeclaredRoute& route) {
  return std::any_of(route.segments.begin(), route.segments.end(),
                     [](const RouteSegment& s) { return s.kind == RouteSegment::Kind::Unread; });
}

bool has_param(const DeclaredRoute& route) {
  return std::any_of(route.segments.begin(), route.segments.end(),
                     [](const RouteSegment& s) { return s.kind == RouteSegment::Kind::Param; });
}

enum class Fit { None, Clean, Open };

// The count rules shared by both comparisons.
bool counts_fit(std::size_t n, std::size_t m, bool unread, bool open_ended) {
  const std::size_t needed = unread && n > 0 ? n - 1 : n;
  if (m < needed) return false;
  return m <= n || open_ended;
}

Fit route_fits(const DeclaredRoute& route, const std::vector<std::string>& segments) {
  const std::size_t n = route.segments.size();
  const std::size_t m = segments.size();
  const bool unread = has_unread(route);
  if (!counts_fit(n, m, unread, route.open_ended)) return Fit::None;
  for (std::size_t i = 0; i < std::min(n, m); ++i) {
    const RouteSegment& segment = route.segments[i];
    if (segment.kind == RouteSegment::Kind::Literal && segment.literal != segments[i]) {
      return Fit::None;
    }
    if (segment.kind == RouteSegment::Kind::Param && !param_fits(segment.param, segments[i])) {
      return Fit::None;
    }
  }
  return !unread && !route.open_ended ? Fit::Clean : Fit::Open;
}

bool loose_fit(const DeclaredRoute& route, std::vector<std::string> segments) {
  for (std::string& segment : segments)
    segment = ascii_lower(segment);
  while (segments.size() > 1 && segments.back().empty())
    segments.pop_back();
  std::vector<RouteSegment> kept = route.segments;
  while (kept.size() > 1 && kept.back().kind == RouteSegment::Kind::Literal &&
         kept.back().literal.empty()) {
    kept.pop_back();
  }
  const bool unread = std::any_of(kept.begin(), kept.end(), [](const RouteSegment& s) {
    return s.kind == RouteSegment::Kind::Unread;
  });
  if (!counts_fit(kept.size(), segments.size(), unread, route.open_ended)) return false;
  for (std::size_t i = 0; i < std::min(kept.size(), segments.size()); ++i) {
    const RouteSegment& segment = kept[i];
    if (segment.kind == RouteSegment::Kind::Literal &&
        ascii_lower(segment.literal) != segments[i]) {
      return false;
    }
    if (segment.kind == RouteSegment::Kind::Param && !param_fits(segment.param, segments[i])) {
      return false;
    }
  }
  return true;
}

bool accepts_method(const DeclaredRoute& route, std::string_view method) {
  if (route.websocket) return false;
  const std::string& own = route.method;
  return own == "*" || own == "ALL" || own == "ANY" || own == "USE" || own == ascii_upper(method);
}

std::optional<ParamKind> converter_kind(std::optional<std::string_view> converter) {
  if (!converter || *converter == "str" || *converter == "string") return ParamKind::Any;
  if (*converter == "int" || *converter == "integer") return ParamKind::Int;
  if (*converter == "slug") return ParamKind::Slug;
  if (*converter == "uuid") return ParamKind::Uuid;
  if (*converter == "float") return ParamKind::Float;
  return std::nullopt;
}

RouteSegment unread_segment() {
  return {RouteSegment::Kind::Unread, {}, ParamKind::Any};
}

std::string route_candidate(std::string_view name) {
  const std::size_t space = name.find(' ');
  std::string method = space == std::string_view::npos ? "GET" : std::string(name.substr(0, space));
  std::string path(space == std::string_view::npos ? name : name.substr(space + 1));
  if (method == "*" || method == "ALL" || method == "ANY" || method == "USE" ||
      method == "WEBSOCKET") {
    method = "GET";
  }
  static const Regex kBraces(R"(\{([A-Za-z_]\w*)(?::[^}]*)?\})");
  static const Regex kAngles(R"(<(?:[A-Za-z_]\w*:)?([A-Za-z_]\w*)>)");
  static const Regex kColons(R"(:([A-Za-z_]\w*)\??)");
  path = kBraces.replace_all(path, "<$1>");
  path = kAngles.replace_all(path, "<$1>");
  path = kColons.replace_all(path, "<$1>");
  return json::to_string(json::Object{{"method", method}, {"path", path}});
}

RuleOutcome uncovered(std::string note, std::string candidate) {
  RuleOutcome outcome;
  outcome.note = std::move(note);
  outcome.candidate = std::move(candidate);
  return outcome;
}

}  // namespace

bool param_fits(ParamKind kind, std::string_view text) {
  if (text.empty()) return false;
  switch (kind) {
    case ParamKind::Any:
      return true;
    case ParamKind::Int:
      return std::all_of(text.begin(), text.end(), is_digit);
    case ParamKind::Slug:
      for (std::string_view piece : split_on(text, '-')) {
        if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || is_digit(c);
            })) {
          return false;
        }
      }
      return true;
    case ParamKind::Uuid: {
      const std::vector<std::string_view> pieces = split_on(text, '-');
      constexpr std::size_t kLengths[] = {8, 4, 4, 4, 12};
      if (pieces.size() != 5) return false;
      for (std::size_t i = 0; i < 5; ++i) {
        if (pieces[i].size() != kLengths[i] ||
            !std::all_of(pieces[i].begin(), pieces[i].end(), is_hex_digit)) {
          return false;
        }
      }
      return true;
    }
    case ParamKind::Float: {
      const std::size_t dot = text.find('.');
      if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
      const std::string_view before = text.substr(0, dot);
      const std::string_view after = text.substr(dot + 1);
      return std::all_of(before.begin(), before.end(), is_digit) &&
             std::all_of(after.begin(), after.end(), is_digit);
    }
  }
  return false;
}

DeclaredRoute declare_route(const Obligation& obligation) {
  DeclaredRoute route;
  route.id = obligation.id;
  const std::string_view name = obligation.name;
  const std::size_t space = name.find(' ');
  const std::string_view method = space == std::string_view::npos ? "" : name.substr(0, space);
  const std::string_view path = space == std::string_view::npos ? name : name.substr(space + 1);
  route.method = ascii_upper(method);
  if (obligation.detail &&
      obligation.detail->find("relative to a mount prefix") != std::string::npos) {
    route.problem = "declared under a mount prefix that was not read";
  } else if (route.method.empty() || path.empty() || !path.starts_with("/")) {
    route.problem = "the route has no absolute path the rule can read";
  } else if (route.method == "USE") {
    route.problem = "middleware mounted on a prefix answers requests below it";
  }
  if (route.method == "USE") route.open_ended = true;
  route.websocket = route.method == "WEBSOCKET";

  std::string_view rest = path;
  if (rest.starts_with("/")) rest.remove_prefix(1);
  std::optional<std::string> segment_problem;
  const auto unread = [&](std::string message) {
    route.segments.push_back(unread_segment());
    if (!segment_problem) segment_problem = std::move(message);
  };
  for (std::string_view piece : split_on(rest, '/')) {
    if (piece.empty()) {
      route.segments.push_back({});
    } else if (piece.starts_with(":")) {
      if (is_name(piece.substr(1))) {
        route.segments.push_back({RouteSegment::Kind::Param, {}, ParamKind::Any});
      } else {
        unread(fmt::format("`{}` is a parameter form the rule does not read", piece));
      }
    } else if (piece.size() > 1 && ((piece.front() == '{' && piece.back() == '}') ||
                                    (piece.front() == '<' && piece.back() == '>'))) {
      const std::string_view inside = piece.substr(1, piece.size() - 2);
      const std::size_t colon = inside.find(':');
      std::string_view param = inside;
      std::optional<std::string_view> converter;
      if (colon != std::string_view::npos) {
        if (piece.front() == '{') {
          param = inside.substr(0, colon);
          converter = inside.substr(colon + 1);
        } else {
          converter = inside.substr(0, colon);
          param = inside.substr(colon + 1);
        }
      }
      const std::optional<ParamKind> kind = converter_kind(converter);
      if (is_name(param) && kind) {
        route.segments.push_back({RouteSegment::Kind::Param, {}, *kind});
      } else {
        unread(fmt::format("`{}` has a converter or a form the rule does not read", piece));
      }
    } else if (piece.find_first_of("<>:{}*?()[]+\\^$|") == std::string_view::npos) {
      route.segments.push_back({RouteSegment::Kind::Literal, std::string(piece), ParamKind::Any});
    } else {
      unread(fmt::format("`{}` is a segment form the rule does not read", piece));
    }
  }
  if (has_unread(route)) route.open_ended = true;
  if (!route.problem && segment_problem) route.problem = std::move(segment_problem);
  return route;
}

bool successful_answer(std::string_view method, std::uint16_t status) {
  if (status >= 200 && status <= 299) return true;
  // A form write is answered by sending the browser on (post, redirect, get).
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirect &&
         (method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE");
}

RequestMatch match_request(const std::vector<DeclaredRoute>& routes, std::size_t unread_route_sites,
                           std::string_view method, std::string_view path, std::uint16_t status) {
  RequestMatch result;
  if (path.empty() || !path.starts_with("/")) return result;
  const std::vector<std::string> segments = path_segments(path);
  if (!successful_answer(method, status)) {
    result.kind = RequestMatch::Kind::OffStatus;
    for (const DeclaredRoute& route : routes) {
      if (accepts_method(route, method) && route_fits(route, segments) != Fit::None) {
        result.ids.push_back(route.id);
      }
    }
    return result;
  }
  std::vector<const DeclaredRoute*> clean;
  std::size_t loose = 0;
  for (const DeclaredRoute& route : routes) {
    if (!accepts_method(route, method)) continue;
    if (!route.problem && route_fits(route, segments) == Fit::Clean) clean.push_back(&route);
    if (loose_fit(route, segments)) ++loose;
  }
  if (clean.size() == 1 && loose == 1) {
    result.kind = unread_route_sites != 0 && has_param(*clean.front())
                      ? RequestMatch::Kind::SingleUnderUnreadSites
                      : RequestMatch::Kind::Single;
    result.ids.push_back(clean.front()->id);
    return result;
  }
  result.kind = RequestMatch::Kind::Several;
  for (const DeclaredRoute* route : clean)
    result.ids.push_back(route->id);
  return result;
}

HttpEvidence http_route_evidence(const Ledger& ledger, const std::vector<HttpCase>& http_cases,
                                 const std::optional<model::Config>& config) {
  HttpEvidence evidence;
  for (const Obligation& obligation : ledger.obligations) {
    if (obligation.family == Family::Route) evidence.routes.push_back(declare_route(obligation));
  }
  for (const Unresolved& unresolved : ledger.unresolved) {
    if (unresolved.family == Family::Route) ++evidence.unread_route_sites;
  }
  for (const HttpCase& recorded : http_cases) {
    const std::string id = fmt::format("http:{}", recorded.name);
    evidence.case_ids.push_back(id);
    const RequestMatch match = match_request(evidence.routes, evidence.unread_route_sites,
                                             recorded.method, recorded.path, recorded.status);
    std::map<std::string, std::set<std::string>>* into = nullptr;
    switch (match.kind) {
      case RequestMatch::Kind::Unusable:
        break;
      case RequestMatch::Kind::OffStatus:
        into = &evidence.off_status;
        break;
      case RequestMatch::Kind::Single:
        into = &evidence.answered;
        break;
      case RequestMatch::Kind::SingleUnderUnreadSites:
        into = &evidence.shadowed;
        break;
      case RequestMatch::Kind::Several:
        into = &evidence.ambiguous;
        break;
    }
    if (into == nullptr) continue;
    for (const std::string& route : match.ids)
      (*into)[route].insert(id);
  }

  if (http_cases.empty()) {
    evidence.port_caveat = "no recorded HTTP case";
  } else if (!config) {
    evidence.port_caveat = "no readable rust/app-cases/zelvane.json";
  } else if (!config->http) {
    evidence.port_caveat = "the recording has no `http` section";
  } else if (config->http->port) {
    evidence.port_caveat = "the recording fixes the port (`http.port`), so PORT does not choose it";
  } else {
    const auto takes_port = [](const std::vector<std::string>& words) {
      return std::any_of(words.begin(), words.end(), [](const std::string& word) {
        return word.find("{port}") != std::string::npos;
      });
    };
    if (takes_port(config->run) || takes_port(config->http->args)) {
      evidence.port_caveat = "the command receives the port as `{port}`, not through PORT";
    }
  }

  const auto report = std::find_if(ledger.families.begin(), ledger.families.end(),
                                   [](const FamilyReport& r) { return r.family == Family::Route; });
  if (report == ledger.families.end()) {
    evidence.route_caveat = "the ledger has no route family";
  } else if (not_fully_enumerated(report->completeness)) {
    evidence.route_caveat =
        fmt::format("the route family is {}", completeness_spelling(report->completeness));
  } else if (evidence.unread_route_sites != 0) {
    evidence.route_caveat =
        fmt::format("{} route sites were not read", evidence.unread_route_sites);
  }
  return evidence;
}

RuleOutcome route_rule(const HttpEvidence& evidence, const Obligation& obligation) {
  const std::string candidate = route_candidate(obligation.name);
  const auto route = std::find_if(evidence.routes.begin(), evidence.routes.end(),
                                  [&](const DeclaredRoute& r) { return r.id == obligation.id; });
  if (route == evidence.routes.end()) return uncovered("not a route the ledger lists", candidate);
  if (route->problem) return uncovered(fmt::format("{}: bind a case", *route->problem), candidate);
  if (const auto answered = evidence.answered.find(route->id);
      answered != evidence.answered.end()) {
    RuleOutcome outcome;
    outcome.rule = "http-route";
    outcome.cases = answered->second;
    return outcome;
  }
  if (evidence.case_ids.empty()) return uncovered("no recorded HTTP case", candidate);
  if (const auto shadowed = evidence.shadowed.find(route->id);
      shadowed != evidence.shadowed.end()) {
    return uncovered(fmt::format("{} route sites were not read; one of them may answer this "
                                 "request ({}): bind the case explicitly",
                                 evidence.unread_route_sites, case_list_text(shadowed->second)),
                     candidate);
  }
  if (const auto ambiguous = evidence.ambiguous.find(route->id);
      ambiguous != evidence.ambiguous.end()) {
    return uncovered(
        fmt::format("{} also fit another route (or one the rule cannot evaluate): bind a case",
                    case_list_text(ambiguous->second)),
        candidate);
  }
  if (const auto off = evidence.off_status.find(route->id); off != evidence.off_status.end()) {
    return uncovered(fmt::format("no recorded request answered by `{}` with a 2xx response; not "
                                 "counted for their status: {}",
                                 obligation.name, case_list_text(off->second)),
                     candidate);
  }
  return uncovered(
      fmt::format("no recorded request answered by `{}` with a 2xx response", obligation.name),
      candidate);
}

RuleOutcome http_port_rule(const HttpEvidence& evidence, const Obligation& obligation) {
  if (!evidence.port_caveat) {
    RuleOutcome outcome;
    outcome.rule = "http-port";
    outcome.cases.insert(evidence.case_ids.begin(), evidence.case_ids.end());
    return outcome;
  }
  return uncovered(fmt::format("{}: {}", obligation.name, *evidence.port_caveat),
                   json::to_string(json::Object{{"method", "GET"}, {"path", "/"}}));
}

}  // namespace zelvane::obligations::evidence
