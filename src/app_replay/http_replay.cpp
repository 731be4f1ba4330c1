/*
 * Replays recorded HTTP cases against a server and turns the differences into an outcome.
 * `replay_http_cases` reads and filters the cases, sends their requests in one run, and pairs
 * replies with cases by index. `http_case_problems` compares each pair, with `compare_headers`
 * doing the header part, and `tally_http_replay` counts what is left. When the build is the
 * original, `settle_http_order_noise` runs between comparison and tally and may clear problems in
 * place, so that order of steps decides what counts as passed.
 */
#include "app_replay/http_replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app_compare/compare.h"
#include "app_compare/locate.h"
#include "app_replay/case_run.h"
#include "app_replay/http_order_noise.h"
#include "app_run/run_original.h"
#include "base/ascii.h"
#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "case_files/cases_folder.h"
#include "diffing/mismatch_location.h"
#include "http/message_reader.h"
#include "paths/canonical.h"

namespace zelvane::app_record {

namespace {

using model::At;
using model::Problem;

At kind_at(std::string_view kind) {
  return diffing::at_with_kind(kind);
}

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A problem whose `At` gets the field as its channel when it has none.
void add_problem(std::vector<Problem>& problems, std::string field, std::string detail, At at) {
  // The field is copied into the channel before the next line moves it away; a channel already set
  // by the caller is kept.
  if (at.channel.empty()) at.channel = field;
  problems.push_back(Problem{std::move(field), std::move(detail), std::move(at)});
}

// The field must be spelled as it is reported: for a header recorded as `X-Tags` the rule has to
// say "header X-Tags".
bool any_order(const CompareRules& rules, const HttpCase& http_case, std::string_view field) {
  const auto found = rules.unordered.find(http_case.name);
  return found != rules.unordered.end() && listed(found->second, field);
}

// Two passes: the recorded headers, which must be present and match in every case, then the
// headers the build added, which matter only for cases named in `recorded`.
void compare_headers(const CompareRules& rules, std::span<const std::string> recorded,
                     const HttpCase& http_case, const http::HttpResponse& response,
                     std::vector<Problem>& problems) {
  for (const auto& [name, value] : http_case.headers) {
    const std::string field = fmt::format("header {}", name);
    // The lookup uses the lower-case name, so the response's keys have to be lower case, while the
    // reported field keeps the recorded spelling.
    const auto sent = response.headers.find(ascii_lower(name));
    if (sent == response.headers.end()) {
      add_problem(problems, field, fmt::format("- {}\n(missing)\n", value), kind_at("missing key"));
      continue;
    }
    // Both sides go through the same normalizers before the match, so a value they rewrite alike
    // is no difference. The recorded side is the pattern, and a `[..]` in it stands for any text.
    std::string expected = apply_normalizers(rules.normalizers, utf8_lossy(value)).text;
    std::string actual = apply_normalizers(rules.normalizers, utf8_lossy(sent->second)).text;
    if (wildcard_match(expected, actual)) continue;
    // A set-valued header matches when it lists the same items in any order, and so does one
    // whose order the original's own runs showed not to be fixed.
    if (http::is_set_valued_header(ascii_lower(name)) || any_order(rules, http_case, field)) {
      // The set forms replace both texts, so a mismatch that remains is reported and located in
      // that form, not in the order sent.
      expected = http::header_set_form(expected);
      actual = http::header_set_form(actual);
      if (wildcard_match(expected, actual)) continue;
    }
    // Only the text before the first wildcard can be located literally: `max-age=[..]` gives
    // `max-age=`. With no wildcard, `find` returns `npos` and the whole text is used.
    const std::string_view literal = std::string_view(expected).substr(0, expected.find("[..]"));
    add_problem(problems, field, fmt::format("- {}\n+ {}\n", expected, actual),
                diffing::locate_text_difference("text", literal, actual));
  }

  if (!listed(recorded, http_case.name)) return;
  const bool has_optional = http_case.optional_headers.has_value();
  for (const auto& [name, value] : response.headers) {
    if (name == "server-timing") continue;
    // A volatile header is no extra one, except that `etag` and `last-modified` count once the
    // case has a list of optional headers, even an empty one. That list can then excuse them by
    // name.
    if (http::is_volatile_header(name) &&
        !(has_optional && (name == "etag" || name == "last-modified")))
      continue;
    // Both names are lowered, so a recorded `Content-Type` covers the `content-type` of the
    // response. Its value was judged in the first pass.
    const bool recorded_too = std::any_of(
        http_case.headers.begin(), http_case.headers.end(),
        [&](const auto& header) { return ascii_lower(header.first) == ascii_lower(name); });
    if (recorded_too) continue;
    if (has_optional && listed(*http_case.optional_headers, name)) continue;
    add_problem(problems, fmt::format("header {}", name),
                fmt::format("the original did not send it, the build sent `{}`\n", value),
                kind_at("extra key"));
  }
}

}  // namespace

std::vector<Problem> http_case_problems(const CompareRules& rules,
                                        std::span<const std::string> recorded,
                                        const HttpCase& http_case, const ServerReply& answer) {
  std::vector<Problem> problems;
  // One channel compared line by line, wildcards always honoured.
  const auto compare_text = [&](const std::string& field, std::string_view expected,
                                std::string_view actual, bool binary) {
    std::string expected_text(expected);
    std::string actual_text(actual);
    // Only text is made valid UTF-8; the bytes of a binary body go to the comparison unchanged.
    if (!binary) {
      expected_text = utf8_lossy(expected);
      actual_text = utf8_lossy(actual);
    }
    const bool unordered = any_order(rules, http_case, field);
    std::optional<std::string> difference =
        compare_channel_text(rules, expected_text, actual_text, binary, unordered, true);
    if (!difference) return;
    // The location is computed from the same texts and flags as the difference, so that both speak
    // of the same mismatch.
    add_problem(
        problems, field, std::move(*difference),
        locate_channel_difference(rules, expected_text, actual_text, binary, unordered, true));
  };

  // A body over the limit is told as that one problem, and a missing response as one too: status,
  // headers and body are compared only when there is a whole answer.
  if (answer.too_large) {
    add_problem(problems, "body", too_large_detail("the build", "body"), kind_at("too large"));
  } else if (!answer.response) {
    add_problem(problems, "response", fmt::format("no response: {}\n", answer.error),
                kind_at("no response"));
  } else {
    const http::HttpResponse& response = *answer.response;
    if (response.status != http_case.status)
      add_problem(problems, "status",
                  fmt::format("expected {}, got {}\n", http_case.status, response.status),
                  kind_at(fmt::format("{}\u2192{}", http_case.status, response.status)));
    compare_headers(rules, recorded, http_case, response, problems);
    // A case recorded without a body accepts any body.
    if (http_case.body) compare_text("body", *http_case.body, response.body, http_case.binary);
  }

  const std::string_view effects = answer.effects ? std::string_view(*answer.effects) : "";
  // This lies outside the branches above, so effects are judged even when no response came. A
  // failed dump is told also for a case without recorded effects; with them, the comparison below
  // still runs and the case can have two "effects" problems.
  if (const auto line = db_dump_failure_line(effects))
    add_problem(problems, "effects",
                fmt::format("{}: the database state was not compared\n", *line),
                kind_at("db dump failed"));
  if (http_case.effects) compare_text("effects", *http_case.effects, effects, false);
  return problems;
}

model::ReplayOutcome tally_http_replay(std::vector<std::string> build,
                                       std::span<const HttpCase> cases,
                                       std::span<const std::vector<Problem>> problems,
                                       std::span<const std::optional<bool>> fallbacks,
                                       std::filesystem::path report) {
  model::ReplayOutcome outcome;
  outcome.build = std::move(build);
  outcome.report = std::move(report);
  bool fallback_known = false;
  model::Fallback fallback;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const HttpCase& http_case = cases[i];
    ++outcome.total;
    // `fallbacks` may be shorter than `cases`; a case past its end counts as unknown.
    const std::optional<bool> fell_back = i < fallbacks.size() ? fallbacks[i] : std::nullopt;
    if (fell_back) {
      // A known "did not fall back" is enough to report a `Fallback`, then with no names and a
      // rate of 0; when nothing is known, the outcome has none.
      fallback_known = true;
      if (*fell_back) fallback.names.push_back(http_case.name);
    }
    // A case past the end of `problems` passes, so a caller must supply an entry for each case it
    // compared.
    if (i >= problems.size() || problems[i].empty()) {
      ++outcome.passed;
      continue;
    }
    outcome.failures.push_back(model::Failure{
        http_case.name, {http_case.request.method, http_case.request.path}, problems[i]});
  }
  if (fallback_known) {
    fallback.cases = fallback.names.size();
    // The total counts every case, also those whose fallback is unknown: one fallback among four
    // cases gives a rate of 0.25.
    fallback.total = outcome.total;
    fallback.rate = static_cast<double>(fallback.cases) /
                    static_cast<double>(fallback.total == 0 ? 1 : fallback.total);
    outcome.fallback = std::move(fallback);
  }
  return outcome;
}

model::ReplayOutcome replay_http_cases(const std::filesystem::path& repository,
                                       const model::Config& config, const CompareRules& rules,
                                       const std::vector<std::string>& build,
                                       std::optional<std::uint16_t> port,
                                       const std::optional<std::string>& case_name,
                                       std::chrono::seconds timeout, bool original) {
  const std::filesystem::path cases_dir = app_cases_dir(repository);
  const std::filesystem::path http_dir = cases_dir / "http";
  std::vector<HttpCase> cases = read_http_case_dir(http_dir);
  if (case_name) {
    // The names are gathered before the filter runs, because the error lists the cases there were
    // to choose from.
    std::vector<std::string> names;
    for (const HttpCase& http_case : cases)
      names.push_back(http_case.name);
    std::erase_if(cases, [&](const HttpCase& http_case) { return http_case.name != *case_name; });
    if (cases.empty()) bail("no case named {}; the cases are: {}", *case_name, join(names, ", "));
  }
  std::optional<std::filesystem::path> fresh;
  if (config.http && !config.http->fresh.empty()) {
    fresh = checked_fresh_snapshot(http_dir / "files", config.http->fresh);
  }
  ServerRunOptions options;
  if (config.http) {
    options = server_run_options(*config.http, config.effects, fresh, false);
  } else {
    options.effects = config.effects;
  }
  // A port given by the caller wins over the saved one; with neither, it stays empty for the
  // server run to settle.
  if (!port && config.http) port = config.http->port;

  std::vector<http::HttpInput> requests;
  for (const HttpCase& http_case : cases)
    requests.push_back(http_case.request);
  std::vector<std::string> written;
  const bool dumped = config.effects && config.effects->db_dump;
  // The replies are matched to the cases by index below, so the requests keep the order of
  // `cases`. Written files are asked for only when no database dump is configured, and the note
  // below depends on that list.
  const std::vector<ServerReply> replies = run_server_requests(
      build, options, repository, port, requests, timeout, dumped ? nullptr : &written);
  if (!written.empty()) print_err(unchecked_fresh_note(written));

  std::vector<std::vector<Problem>> problems;
  std::vector<std::optional<bool>> fallbacks;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // When the run returns fewer replies than cases, the rest get this one: with three cases and
    // two replies, the third has a "response" problem instead of being left out.
    static const ServerReply kNone{.error = "the server gave no reply"};
    const ServerReply& reply = i < replies.size() ? replies[i] : kNone;
    problems.push_back(http_case_problems(rules, config.recorded, cases[i], reply));
    fallbacks.push_back(reply.fallback);
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> order_noise;
  if (original) {
    // Either a fresh copy of the files or a database reset makes the server's starts count as
    // isolated.
    const ServerReruns reruns{
        .isolated = fresh.has_value() || (config.effects && config.effects->db_reset),
        .effects_compared = config.effects.has_value()};
    // The captures are references to locals, so the function is usable only during this call.
    // `count` must not exceed the number of requests.
    const auto send = [&](std::size_t count) {
      const std::vector<http::HttpInput> first(requests.begin(),
                                               requests.begin() + static_cast<long>(count));
      return run_server_requests(build, options, repository, port, first, timeout);
    };
    // This clears the problems of settled cases in place, so it has to come before the tally for
    // them to count as passed.
    order_noise = settle_http_order_noise(rules, cases, replies, problems, reruns, send);
  }
  model::ReplayOutcome outcome =
      tally_http_replay(build, cases, problems, fallbacks, cases_dir / "replay-report.md");
  outcome.order_noise = std::move(order_noise);
  return outcome;
}

}  // namespace zelvane::app_record
