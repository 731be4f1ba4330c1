/*
 * Tells answers that merely come in a varying order from answers that really changed. A case
 * qualifies when each of its problems disappears once order is ignored; the leading requests are
 * then sent again, a limited number of times, until each such field has shown another order or the
 * recorded one. Cases that settle lose their problems and are returned with their fields as order
 * noise. Cases that do not settle keep their problems untouched.
 */
#include "app_replay/http_order_noise.h"

#include <algorithm>
#include <optional>

#include "app_compare/compare.h"
#include "app_replay/case_run.h"
#include "base/ascii.h"
#include "base/error.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "http/message_reader.h"

namespace zelvane::app_record {

namespace {

constexpr std::string_view kHeaderField = "header ";

// The recorded value of the header a "header <name>" field names; none for another field.
std::optional<std::string> recorded_header(const HttpCase& http_case, std::string_view field) {
  if (!field.starts_with(kHeaderField)) return std::nullopt;
  const auto found = http_case.headers.find(std::string(field.substr(kHeaderField.size())));
  if (found == http_case.headers.end()) return std::nullopt;
  return found->second;
}

// The normalized value of the header a "header <name>" field names in `answer`; none when the
// answer does not send it.
std::optional<std::string> sent_header(const CompareRules& rules, const ServerReply& answer,
                                       std::string_view field) {
  if (!field.starts_with(kHeaderField)) return std::nullopt;
  const auto& headers = answer.response->headers;
  // Response headers are looked up in lower case, while the recorded ones are looked up exactly as
  // the field spells them.
  const auto found = headers.find(ascii_lower(field.substr(kHeaderField.size())));
  if (found == headers.end()) return std::nullopt;
  return apply_normalizers(rules.normalizers, utf8_lossy(found->second)).text;
}

std::string normalized(const CompareRules& rules, std::string_view value) {
  return apply_normalizers(rules.normalizers, utf8_lossy(value)).text;
}

bool header_in_any_order(const CompareRules& rules, const HttpCase& http_case,
                         const ServerReply& answer, std::string_view field) {
  const std::optional<std::string> expected = recorded_header(http_case, field);
  const std::optional<std::string> actual = sent_header(rules, answer, field);
  if (!expected || !actual) return false;
  // Only the recorded side is normalized here, since `sent_header` has already done so for the
  // other. The recorded value is the pattern, so its wildcards still count.
  return wildcard_match(http::header_set_form(normalized(rules, *expected)),
                        http::header_set_form(*actual));
}

bool usable(const ServerReply& answer) {
  return answer.response.has_value() && !answer.too_large;
}

}  // namespace

// All or nothing: a single problem that is more than a matter of order empties the result, so a
// real change is never hidden behind a reordered field. An unusable answer or a binary case gives
// none either.
std::vector<std::string> http_order_fields(const CompareRules& rules, const HttpCase& http_case,
                                           const ServerReply& answer,
                                           std::span<const model::Problem> problems) {
  if (!usable(answer) || http_case.binary) return {};
  std::vector<std::string> fields;
  for (const model::Problem& problem : problems) {
    bool order_only = false;
    // A body problem without a recorded body falls through to the header check, which refuses any
    // field lacking the header prefix.
    if (problem.field == "body" && http_case.body)
      order_only = !compare_channel_text(rules, utf8_lossy(*http_case.body),
                                         utf8_lossy(answer.response->body), false, true, true);
    else
      order_only = header_in_any_order(rules, http_case, answer, problem.field);
    if (!order_only) return {};
    if (std::ranges::find(fields, problem.field) == fields.end()) fields.push_back(problem.field);
  }
  return fields;
}

bool http_order_moved_again(const CompareRules& rules, const HttpCase& http_case,
                            const std::string& field, const ServerReply& first,
                            const ServerReply& next) {
  if (!usable(first) || !usable(next)) return false;
  if (field == "body") {
    if (!http_case.body) return false;
    return order_moved_again(rules, utf8_lossy(*http_case.body), utf8_lossy(first.response->body),
                             utf8_lossy(next.response->body), true);
  }
  const std::optional<std::string> expected = recorded_header(http_case, field);
  const std::optional<std::string> one = sent_header(rules, first, field);
  const std::optional<std::string> two = sent_header(rules, next, field);
  if (!expected || !one || !two) return false;
  // The first answer was not in the recorded order, so meeting that order now proves that it
  // varies.
  if (wildcard_match(normalized(rules, *expected), *two)) return true;
  // The same parts in a new arrangement also prove it. An answer identical to the first proves
  // nothing, and the field stays open.
  return *one != *two && http::header_set_form(*one) == http::header_set_form(*two);
}

bool is_safe_request(const HttpCase& http_case) {
  const std::string method = ascii_upper(http_case.request.method);
  return method == "GET" || method == "HEAD";
}

std::vector<std::pair<std::string, std::vector<std::string>>> settle_http_order_noise(
    const CompareRules& rules, std::span<const HttpCase> cases,
    std::span<const ServerReply> replies, std::vector<std::vector<model::Problem>>& problems,
    const ServerReruns& reruns, const SendFirstRequests& send) {
  struct Open {
    std::size_t index = 0;
    std::vector<std::string> fields;
    std::vector<std::string> moving;  // the fields not yet seen to move
  };
  std::vector<Open> open;
  bool past_unsafe = false;
  // Stays within the shortest of the three lists, as a server that stopped early may have left
  // fewer replies than cases.
  for (std::size_t i = 0; i < cases.size() && i < replies.size() && i < problems.size(); ++i) {
    const bool safe = is_safe_request(cases[i]);
    // A request that may change something is sent again only into a state started afresh.
    past_unsafe = past_unsafe || !safe;
    // Without a fresh state, replay must end before the first unsafe request. With GET, POST, GET
    // only the first GET can be a candidate, because reaching the last would repeat the POST.
    if (past_unsafe && !reruns.isolated) break;
    if (problems[i].empty()) continue;
    // An unsafe request qualifies only if its effects were compared and the case records some.
    if (!safe && !(reruns.effects_compared && cases[i].effects)) continue;
    std::vector<std::string> fields = http_order_fields(rules, cases[i], replies[i], problems[i]);
    if (!fields.empty()) open.push_back(Open{i, fields, fields});
  }

  std::vector<std::pair<std::size_t, std::vector<std::string>>> settled;
  for (int again = 0; again < kOrderReruns && !open.empty(); ++again) {
    std::vector<ServerReply> answers;
    try {
      // Candidates stay in ascending order, so the last one decides how many leading requests are
      // needed. With cases 1 and 4 open, five are sent; once 4 is gone, two are enough.
      answers = send(open.back().index + 1);
    } catch (const Error&) {
      // A failed rerun ends the attempts; cases settled before it stay settled.
      break;
    }
    std::erase_if(open, [&](Open& candidate) {
      const std::size_t i = candidate.index;
      // Removing a candidate without adding it to the settled list gives up on it, and its
      // problems remain.
      if (i >= answers.size()) return true;
      const ServerReply& first = replies[i];
      const ServerReply& next = answers[i];
      // Another status or other effects: not the same answer in another order.
      if (!usable(next) || next.response->status != first.response->status ||
          next.effects != first.effects)
        return true;
      // Progress carries over between reruns: the body may move in the first and a header only in
      // the third.
      std::erase_if(candidate.moving, [&](const std::string& field) {
        return http_order_moved_again(rules, cases[i], field, first, next);
      });
      if (!candidate.moving.empty()) return false;
      settled.emplace_back(i, std::move(candidate.fields));
      return true;
    });
  }

  // Cases settle in whichever rerun proves them, so sorting by index brings the result back to
  // case order.
  std::ranges::sort(settled, {}, &std::pair<std::size_t, std::vector<std::string>>::first);
  std::vector<std::pair<std::string, std::vector<std::string>>> noise;
  for (auto& [i, fields] : settled) {
    problems[i].clear();
    noise.emplace_back(cases[i].name, std::move(fields));
  }
  return noise;
}

}  // namespace zelvane::app_record
