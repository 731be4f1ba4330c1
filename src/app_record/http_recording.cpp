#include "app_record/http_recording.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app_cases/case_inputs.h"
#include "app_cases/doc_curl_examples.h"
#include "app_cases/input_selection.h"
#include "app_compare/compare.h"
#include "app_compare/noise.h"
#include "app_record/http_probes.h"
#include "app_run/repository_stamp.h"
#include "app_run/server_runner.h"
#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "case_files/http_case_file.h"
#include "case_files/http_input_json.h"
#include "http/message_reader.h"
#include "sinks/shell_command.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTrapCap = 300;

constexpr std::array<std::string_view, 11> kSkippedHeaders = {
    "age",          "via",        "date",         "host",           "server",
    "connection",   "keep-alive", "x-powered-by", "content-length", "transfer-encoding",
    "server-timing"};

bool skipped_header(std::string_view name) {
  return std::ranges::find(kSkippedHeaders, name) != kSkippedHeaders.end();
}

std::string_view kind_name(HttpCaseKind kind) {
  switch (kind) {
    case HttpCaseKind::Example:
      return kExamplePrefix;
    case HttpCaseKind::Input:
      return kInputPrefix;
    case HttpCaseKind::Trap:
      break;
  }
  return kTrapPrefix;
}

// The first non-empty piece of the path cut at every "/" and "?", or "root".
std::string first_path_piece(std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find_first_of("/?", start), path.size());
    if (end > start) return std::string(path.substr(start, end - start));
    start = end + 1;
  }
  return "root";
}

std::string merged_header_value(const std::vector<Regex>& normalizers, std::string_view name,
                                std::string_view first, std::string_view second, bool& differed,
                                bool& clash) {
  const std::string one = apply_normalizers(normalizers, utf8_lossy(first)).text;
  const std::string two = apply_normalizers(normalizers, utf8_lossy(second)).text;
  if (one == two) return std::string(first);
  // The same set listed in another order is the same answer; replay compares it as a set.
  if (http::is_set_valued_header(name) && http::header_set_form(one) == http::header_set_form(two))
    return std::string(first);
  differed = true;
  if (has_wildcards(one) || has_wildcards(two)) clash = true;
  return merge_line_tokens(first, second);
}

// The text of a db dump failure, without its lead-in and closing parentheses.
std::string dump_failure_text(std::string line) {
  constexpr std::string_view kLead = "(db dump failed: ";
  if (line.starts_with(kLead)) line.erase(0, kLead.size());
  while (!line.empty() && line.back() == ')')
    line.pop_back();
  return line;
}

struct Recorded {
  HttpCase http_case;
  std::vector<std::pair<std::string, model::NoiseKind>> noise;
  // Noisy fields whose two runs differ in a date or time.
  std::vector<std::string> dated;
  // Fields whose dates or times of the moment of recording became "[..]".
  std::vector<std::string> current_times;
  // The effects differ in more than dates and times: writes that may land after the answer.
  bool effects_differ = false;
  bool unstable = false;
};

}  // namespace

bool add_http_case(HttpCaseList& list, HttpCaseKind kind, const std::optional<std::string>& label,
                   http::HttpInput request) {
  if (!list.seen.insert(http_input_to_json(request)).second && kind != HttpCaseKind::Input)
    return false;
  std::size_t& counter = kind == HttpCaseKind::Example ? list.examples
                         : kind == HttpCaseKind::Input ? list.inputs
                                                       : list.traps;
  const std::size_t n = ++counter;
  std::string name = label ? slugify(*label, 96) : std::string();
  if (name.empty())
    name = fmt::format("{}-{:03}-{}", kind_name(kind), n,
                       slugify(request.method + " " + first_path_piece(request.path), 24));
  name = unique_case_name(list.names, name, n);
  request.name.reset();
  list.cases.emplace_back(std::move(name), std::move(request));
  return true;
}

std::pair<std::vector<http::HttpInput>, std::size_t> http_trap_requests(
    const std::vector<http::HttpInput>& bases) {
  std::set<std::string> seen;
  std::vector<std::vector<http::HttpInput>> lists;
  for (const http::HttpInput& base : bases) {
    seen.insert(http_input_to_json(base));
    lists.push_back(interleave_groups(http_trap_groups(base)));
  }
  http::HttpInput missing;
  missing.path = "/zelvane-missing";
  std::vector<http::HttpInput> candidates = {missing};
  for (http::HttpInput& trap : interleave_groups(std::move(lists)))
    candidates.push_back(std::move(trap));

  std::vector<http::HttpInput> admitted;
  std::size_t dropped = 0;
  for (http::HttpInput& candidate : candidates) {
    if (!seen.insert(http_input_to_json(candidate)).second) continue;
    if (admitted.size() < kTrapCap)
      admitted.push_back(std::move(candidate));
    else
      ++dropped;
  }
  return {std::move(admitted), dropped};
}

namespace {

// One case from the server's two replies to its request: the status of the first, the body,
// headers and effects merged into wildcards where the runs differ, and the noise found. Adds to
// `clashes` the parts where the original printed wildcard text itself and the runs differ.
Recorded merge_http_runs(const CompareRules& rules, const std::string& name,
                         const http::HttpInput& input, const ServerReply& one,
                         const ServerReply& two, std::vector<std::string>& clashes) {
  Recorded r;
  HttpCase& c = r.http_case;
  c.name = name;
  c.request = input;
  c.status = one.response->status;

  const MergedText body = merge_noisy_runs(rules, one.response->body, two.response->body);
  c.body = body.text;
  c.binary = body.binary;
  if (body.kind) r.noise.emplace_back("body", *body.kind);
  if (body.kind && *body.kind != model::NoiseKind::Order &&
      dates_differ(rules, one.response->body, two.response->body))
    r.dated.emplace_back("body");
  if (body.kind && *body.kind != model::NoiseKind::Order &&
      (has_wildcards(utf8_lossy(one.response->body)) ||
       has_wildcards(utf8_lossy(two.response->body))))
    clashes.push_back(fmt::format("{} (body)", name));

  bool headers_differ = false;
  bool header_clash = false;
  std::vector<std::string> optional;
  const auto& h1 = one.response->headers;
  const auto& h2 = two.response->headers;
  for (const auto& [header, value] : h1) {
    if (skipped_header(header)) continue;
    const auto other = h2.find(header);
    if (other == h2.end()) {
      optional.push_back(header);
      headers_differ = true;
    } else if (header == "etag" || header == "last-modified") {
      c.headers[header] = "[..]";
    } else {
      bool clash = false;
      c.headers[header] = merged_header_value(rules.normalizers, header, value, other->second,
                                              headers_differ, clash);
      header_clash = header_clash || clash;
    }
  }
  for (const auto& [header, value] : h2)
    if (!skipped_header(header) && !h1.contains(header)) {
      optional.push_back(header);
      headers_differ = true;
    }
  c.optional_headers = optional;
  if (headers_differ) r.noise.emplace_back("headers", model::NoiseKind::Values);
  if (header_clash) clashes.push_back(fmt::format("{} (headers)", name));

  if (one.effects && two.effects) {
    const MergedText effects = merge_noisy_runs(rules, *one.effects, *two.effects);
    c.effects = effects.text;
    if (effects.kind) {
      r.noise.emplace_back("effects", *effects.kind);
      if (*effects.kind != model::NoiseKind::Order &&
          dates_differ(rules, *one.effects, *two.effects))
        r.dated.emplace_back("effects");
      r.effects_differ = differ_beyond_dates(rules, *one.effects, *two.effects);
      if (*effects.kind != model::NoiseKind::Order &&
          (has_wildcards(*one.effects) || has_wildcards(*two.effects)))
        clashes.push_back(fmt::format("{} (effects)", name));
    }
  }
  r.unstable = one.response->status != two.response->status || (body.binary && body.kind);
  return r;
}

// True when the case holds what two runs may have shared by chance: a cookie the server sets,
// or an id, key or signature in a header or the body.
bool http_case_looks_random(const HttpCase& c) {
  if (c.headers.contains("set-cookie")) return true;
  for (const auto& [name, value] : c.headers)
    if (holds_random_looking_token(value)) return true;
  return c.body && !c.binary && holds_random_looking_token(*c.body);
}

void set_noise(Recorded& r, const std::string& field, std::optional<model::NoiseKind> kind) {
  std::erase_if(r.noise, [&](const auto& entry) { return entry.first == field; });
  if (kind) r.noise.emplace_back(field, *kind);
  std::ranges::stable_sort(r.noise, [](const auto& a, const auto& b) {
    const auto rank = [](std::string_view f) { return f == "body" ? 0 : f == "headers" ? 1 : 2; };
    return rank(a.first) < rank(b.first);
  });
}

// Makes "[..]" of the dates and times in the case that read as the moment of recording, even
// where the runs agreed on them: a later run prints another.
void wildcard_current_times_in_case(Recorded& r, const RunClock& clock) {
  HttpCase& c = r.http_case;
  const auto kind_of = [&](std::string_view field) -> std::optional<model::NoiseKind> {
    for (const auto& [name, kind] : r.noise)
      if (name == field) return kind;
    return std::nullopt;
  };
  const auto mark = [&](const std::string& field) {
    r.current_times.push_back(field);
    if (!kind_of(field)) set_noise(r, field, model::NoiseKind::Values);
  };
  if (c.body && !c.binary && kind_of("body") != model::NoiseKind::Order &&
      wildcard_current_times(*c.body, clock))
    mark("body");
  bool headers = false;
  for (auto& [name, value] : c.headers)
    headers = wildcard_current_times(value, clock) || headers;
  if (headers) mark("headers");
  if (c.effects && kind_of("effects") != model::NoiseKind::Order &&
      wildcard_current_times(*c.effects, clock))
    mark("effects");
}

// Folds the server's third reply to a case into the merge of its first two: what the third run
// does not match is merged again and counts as noise.
void fold_third_reply(const CompareRules& rules, Recorded& r, const ServerReply& three) {
  HttpCase& c = r.http_case;
  if (!three.response || three.too_large || three.response->status != c.status) {
    r.unstable = true;
    return;
  }
  const auto kind_of = [&](std::string_view field) -> std::optional<model::NoiseKind> {
    for (const auto& [name, kind] : r.noise)
      if (name == field) return kind;
    return std::nullopt;
  };
  if (c.body && !c.binary) {
    MergedText body =
        merge_further_run(rules, {*c.body, kind_of("body"), false}, three.response->body);
    c.body = std::move(body.text);
    set_noise(r, "body", body.kind);
  }
  bool headers_differ = kind_of("headers").has_value();
  std::vector<std::string> optional = c.optional_headers.value_or(std::vector<std::string>{});
  for (auto it = c.headers.begin(); it != c.headers.end();) {
    const auto sent = three.response->headers.find(it->first);
    if (sent == three.response->headers.end()) {
      optional.push_back(it->first);
      headers_differ = true;
      it = c.headers.erase(it);
      continue;
    }
    const std::string expected = apply_normalizers(rules.normalizers, utf8_lossy(it->second)).text;
    const std::string actual = apply_normalizers(rules.normalizers, utf8_lossy(sent->second)).text;
    const bool same =
        wildcard_match(expected, actual) ||
        (http::is_set_valued_header(it->first) &&
         wildcard_match(http::header_set_form(expected), http::header_set_form(actual)));
    if (!same) {
      it->second = merge_line_tokens(it->second, sent->second);
      headers_differ = true;
    }
    ++it;
  }
  for (const auto& [name, value] : three.response->headers)
    if (!skipped_header(name) && !c.headers.contains(name) &&
        std::ranges::find(optional, name) == optional.end()) {
      optional.push_back(name);
      headers_differ = true;
    }
  std::ranges::sort(optional);
  if (!optional.empty() || c.optional_headers) c.optional_headers = optional;
  if (headers_differ) set_noise(r, "headers", model::NoiseKind::Values);
  if (c.effects && three.effects) {
    MergedText effects =
        merge_further_run(rules, {*c.effects, kind_of("effects"), false}, *three.effects);
    c.effects = std::move(effects.text);
    set_noise(r, "effects", effects.kind);
  }
}

// Tells of the curl examples of the documents that are not recorded.
void warn_unread_examples(const DocExamples& docs) {
  if (!docs.skipped.empty()) {
    const std::size_t n = docs.skipped.size();
    print_err(fmt::format(
        "skipped {} curl example{} the recorder cannot read (an option it does not know, or a "
        "shell operator), so nothing checks what {} show: {}\n",
        n, n == 1 ? "" : "s", n == 1 ? "it" : "they", join(docs.skipped, "  |  ")));
  }
  if (!docs.indented.empty()) {
    const std::size_t n = docs.indented.size();
    print_err(fmt::format(
        "not recorded: {} curl example{} in indented code blocks, which the recorder does not "
        "read, so nothing checks what {} {}; put {} in a fenced ```sh block, or give {} with "
        "--inputs: {}\n",
        n, n == 1 ? "" : "s", n == 1 ? "it" : "they", n == 1 ? "shows" : "show",
        n == 1 ? "it" : "them", n == 1 ? "it" : "them", join(docs.indented, "  |  ")));
  }
}

// The cases to record, by name: the documents' examples, the inputs file's requests (or "/"
// when there are neither) and, when asked for, the traps made from them; the traps left out
// go into `outcome`.
HttpCaseList http_case_list(DocExamples& docs, const HttpRecordRequest& request,
                            const fs::path& root, model::RecordOutcome& outcome) {
  std::vector<http::HttpInput> inputs;
  if (request.inputs) inputs = read_inputs_file(*request.inputs, root);

  HttpCaseList list;
  for (http::HttpInput& example : docs.examples)
    add_http_case(list, HttpCaseKind::Example, std::nullopt, std::move(example));
  for (http::HttpInput& input : inputs) {
    const std::optional<std::string> label = input.name;
    add_http_case(list, HttpCaseKind::Input, label, std::move(input));
  }
  if (list.cases.empty()) add_http_case(list, HttpCaseKind::Example, std::nullopt, {.path = "/"});
  if (request.traps) {
    std::vector<http::HttpInput> bases;
    for (const auto& [name, input] : list.cases)
      bases.push_back(input);
    auto [traps, dropped] = http_trap_requests(bases);
    outcome.traps_dropped = dropped;
    for (http::HttpInput& trap : traps)
      add_http_case(list, HttpCaseKind::Trap, std::nullopt, std::move(trap));
  }
  std::ranges::sort(list.cases, [](const auto& a, const auto& b) { return a.first < b.first; });
  return list;
}

// The cases whose two replies came whole, merged, and where each is in the case list; the
// fields whose noise clashes with a wildcard of the original's own, as "case (field)".
struct MergedReplies {
  std::vector<Recorded> recorded;
  std::vector<std::size_t> recorded_at;
  std::vector<std::string> clashes;
};

// Merges the two replies of each case; a case with a reply too large or missing goes into
// `outcome` instead. Refuses a case whose database dump failed.
MergedReplies merge_replies(const CompareRules& rules, const HttpCaseList& list,
                            const std::vector<ServerReply>& first,
                            const std::vector<ServerReply>& second, model::RecordOutcome& outcome) {
  MergedReplies merged;
  for (std::size_t i = 0; i < list.cases.size(); ++i) {
    const auto& [name, input] = list.cases[i];
    const ServerReply& one = first[i];
    const ServerReply& two = second[i];
    if (one.too_large || two.too_large) {
      outcome.too_large.push_back(fmt::format("{} (body)", name));
      continue;
    }
    if (!one.response || !two.response) {
      outcome.timed_out.push_back(name);
      continue;
    }
    for (const ServerReply* reply : {&one, &two})
      if (reply->effects)
        if (std::optional<std::string> line = sinks::db_dump_failure_line(*reply->effects))
          bail(
              "case {}: --db-dump failed while recording ({}): fix the command, since a failed "
              "dump would be recorded as the database state to match",
              name, dump_failure_text(*line));

    merged.recorded.push_back(merge_http_runs(rules, name, input, one, two, merged.clashes));
    merged.recorded_at.push_back(i);
  }
  return merged;
}

// Tells `outcome` what was recorded into `folder`: the counts of the list, the examples left
// out, and each recorded case with its noise.
void fill_http_outcome(const model::Config& config, const model::HttpConfig& http,
                       const HttpCaseList& list, DocExamples& docs,
                       const std::vector<Recorded>& recorded, const fs::path& folder,
                       model::RecordOutcome& outcome) {
  outcome.dir = folder;
  outcome.run = config.run;
  outcome.examples = list.examples;
  outcome.inputs = list.inputs;
  outcome.traps = list.traps;
  outcome.skipped_examples = std::move(docs.skipped);
  for (std::string& command : docs.indented)
    outcome.skipped_examples.push_back(std::move(command));
  for (const Recorded& r : recorded) {
    ++outcome.cases;
    outcome.recorded.push_back(r.http_case.name);
    if (!r.noise.empty()) {
      outcome.noisy.push_back(r.http_case.name);
      for (const auto& [field, kind] : r.noise)
        outcome.noise.push_back({r.http_case.name, field, kind});
    }
    if (r.unstable) outcome.unstable.push_back(r.http_case.name);
    for (const std::string& field : r.dated)
      outcome.dated.push_back(fmt::format("{} ({})", r.http_case.name, field));
    for (const std::string& field : r.current_times)
      outcome.current_times.push_back(fmt::format("{} ({})", r.http_case.name, field));
    if (r.effects_differ && http.pace_ms.value_or(0) == 0)
      outcome.effects_differ.push_back(r.http_case.name);
  }
}

}  // namespace

model::RecordOutcome record_http_cases(const fs::path& root, const model::Config& config,
                                       const CompareRules& rules, const HttpRecordRequest& request,
                                       const std::optional<fs::path>& fresh_source,
                                       const fs::path& folder) {
  model::RecordOutcome outcome;
  DocExamples docs = doc_curl_examples_with_skipped(root);
  warn_unread_examples(docs);
  const HttpCaseList list = http_case_list(docs, request, root, outcome);

  const model::HttpConfig http = config.http.value_or(model::HttpConfig{});
  const ServerRunOptions options =
      server_run_options(http, config.effects, fresh_source, request.sandbox);
  std::vector<http::HttpInput> requests;
  for (const auto& [name, input] : list.cases)
    requests.push_back(input);
  const std::chrono::milliseconds limit = std::chrono::seconds(config.timeout_secs);
  // The two runs must start from the same files: a run that changed the repository would hand
  // the second its state, and their difference would be taken for noise.
  const RepositorySnapshot untouched = snapshot_repository(root);
  const ChangeAdvice advice =
      change_advice({.replay = false, .root = root, .fresh = http.fresh, .run = config.run});
  const auto check_untouched = [&](std::string_view run) {
    refuse_repository_changes(
        untouched, fmt::format("the server's {} run while it was recorded", run), advice);
  };
  // A fresh file the server writes is compared only through a dump of it.
  std::vector<std::string> written;
  const bool dumped = config.effects && config.effects->db_dump;
  const std::vector<ServerReply> first = run_server_requests(
      config.run, options, root, http.port, requests, limit, dumped ? nullptr : &written);
  check_untouched("first");
  const auto second_start = std::chrono::steady_clock::now();
  const std::vector<ServerReply> second =
      run_server_requests(config.run, options, root, http.port, requests, limit);
  check_untouched("second");
  if (!written.empty()) print_err(unchecked_fresh_note(written));

  MergedReplies merged = merge_replies(rules, list, first, second, outcome);
  std::vector<Recorded>& recorded = merged.recorded;
  // Two runs may share a session cookie, an id or a key by chance (the same second, a seed they
  // happen to agree on): a third run, at least a second after the second began, tells what stays.
  if (std::ranges::any_of(recorded,
                          [](const Recorded& r) { return http_case_looks_random(r.http_case); })) {
    std::this_thread::sleep_until(second_start + std::chrono::milliseconds(1100));
    const std::vector<ServerReply> third =
        run_server_requests(config.run, options, root, http.port, requests, limit);
    check_untouched("third");
    for (std::size_t k = 0; k < recorded.size(); ++k)
      fold_third_reply(rules, recorded[k], third[merged.recorded_at[k]]);
  }
  const RunClock clock = run_clock_now();
  for (Recorded& r : recorded)
    wildcard_current_times_in_case(r, clock);
  if (!merged.clashes.empty())
    bail(
        "the original prints `[..]` or a `...` line itself in {}, and its two runs also differ "
        "there: the recording would read that text as a wildcard. Make the runs agree "
        "(`--normalize name=regex` for the part that changes) and record again",
        join(merged.clashes, ", "));

  std::vector<HttpCase> cases;
  for (const Recorded& r : recorded)
    cases.push_back(r.http_case);
  // Refuses secret values before anything is written, then writes the cases in order.
  write_http_cases(folder, cases);
  fill_http_outcome(config, http, list, docs, recorded, folder, outcome);
  return outcome;
}

}  // namespace zelvane::app_record
