/*
 * Judges journal lines in two separate ways. To explain a line, it branches on the kind of entry,
 * looks for an equal recorded case first, and only then asks the declared commands or routes. To
 * find what lines would cover, it appends them to the recorded cases, runs the obligation rules
 * over the whole set and keeps the references that belong to lines. The registry carries evidence
 * already derived from the recorded cases, which serves the first way; the second derives its own,
 * since the added cases change the result.
 */
#include "obligations/evidence/fallback_lines.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/hash.h"
#include "json/write.h"
#include "paths/guarded_read.h"

namespace zelvane::obligations::evidence {
namespace {

using standing::FallbackExplained;
using standing::FallbackOutside;
using standing::FallbackRecorded;
using standing::FallbackVerdict;

// An absent digest gives a default value and not 0, so a line without input and a line with empty
// input get different fingerprints.
json::Value optional_count(const std::optional<standing::Digest>& digest) {
  return digest ? json::Value(digest->bytes) : json::Value();
}

json::Value optional_fnv(const std::optional<standing::Digest>& digest) {
  return digest ? json::Value(digest->fnv) : json::Value();
}

// The number and order of these values are what the fingerprint hashes, so a change to either
// gives existing journal entries new ids.
json::Array entry_values(const standing::FallbackEntry& entry) {
  return std::visit(
      [](const auto& e) -> json::Array {
        using T = std::decay_t<decltype(e)>;
        // `if constexpr` is needed because each branch names members that the other entry types
        // lack.
        if constexpr (std::is_same_v<T, standing::CliEntry>) {
          json::Array args;
          for (const std::string& arg : e.args)
            args.emplace_back(arg);
          return {std::move(args), e.lossy, optional_count(e.stdin), optional_fnv(e.stdin)};
        } else if constexpr (std::is_same_v<T, standing::HttpEntry>) {
          return {e.method, e.path, optional_count(e.body), optional_fnv(e.body)};
        } else {
          // The remaining kinds share this shape and the kind itself is not among the values, so
          // only the prefix added by `fallback_entry_id` keeps them apart.
          return {e.bytes, e.fnv};
        }
      },
      entry);
}

// "/users/7?x=1" gives "/users/7". With neither mark present the search returns `npos` and the
// whole path is kept. The result is a view into the caller's text.
std::string_view cut_query(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

// Tells whether an argument before "--" is spelled like a declared flag. A lone "-" and words
// without a leading dash are passed over.
bool before_dashdash_has_spelling(const CliEvidence& cli, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg.front() != '-') continue;
    // A long option is compared without its value, so "--level=3" is looked up as "--level". A
    // short one is compared whole, so "-l3" does not find "-l".
    const std::string_view form =
        arg.starts_with("--") ? std::string_view(arg).substr(0, arg.find('=')) : arg;
    for (const DeclaredFlag& flag : cli.flags) {
      if (std::find(flag.spellings.begin(), flag.spellings.end(), form) != flag.spellings.end()) {
        return true;
      }
    }
  }
  return false;
}

// Returns the reason why the registry cannot read the line, or nothing when it can. The caveat of
// the family comes first because it holds for every line.
std::optional<std::string> explain_cli_line(const CliEvidence& cli,
                                            const std::vector<std::string>& args) {
  if (cli.family_caveat) return cli.family_caveat;
  const CommandMatch match = resolve_command(cli.commands, args);
  // The line is judged as the case it would become, hence exit code 0 whatever the journal says of
  // its outcome.
  if (std::optional<std::string> refusal = case_refusal(
          cli.commands, cli.flags, app_record::CaseStatus::exit_code(0), args, match)) {
    return refusal;
  }
  // Without any declared command, a known option is the only sign that the line belongs to this
  // program: with only `--verbose` declared, `--verbose` passes and `file` gets the note below.
  if (!cli.commands.empty() || before_dashdash_has_spelling(cli, args)) return std::nullopt;
  return "the registry lists no command and the line names no declared option";
}

// The arguments must be equal in number, order and spelling, and only cases that exited with 0 and
// set no environment variables count.
bool fallback_line_recorded(const FallbackRegistry& registry, const standing::CliEntry& line) {
  for (const CliCase& recorded : registry.cli_cases) {
    if (recorded.status != app_record::CaseStatus::exit_code(0) || !recorded.env.empty() ||
        recorded.args != line.args) {
      continue;
    }
    // A line without a digest of its input accepts the case whatever input it recorded, and no
    // file is read.
    if (!line.stdin) return true;
    std::string input;
    if (const auto* text = std::get_if<std::string>(&recorded.stdin)) {
      input = *text;
    } else {
      const std::filesystem::path& file = std::get<std::filesystem::path>(recorded.stdin);
      const paths::RepoFileRead read = paths::read_repo_file_guarded(
          registry.root, std::filesystem::path("rust/app-cases") / file);
      // A refused file offers nothing to compare, so this case is passed over and later ones can
      // still match.
      if (read.kind == paths::RepoFileRead::Kind::Refused) continue;
      input = read.bytes;
    }
    // The journal holds only the size and hash of the input, so both must agree; comparing sizes
    // first avoids needless hashing.
    if (input.size() == line.stdin->bytes && fnv1a64_hex(input) == line.stdin->fnv) return true;
  }
  return false;
}

// The recorded target is compared with its query, so a case for "/users?page=1" does not record
// "/users". Only 2xx answers count here, while `successful_answer` also accepts redirects for form
// writes.
bool fallback_http_line_recorded(const FallbackRegistry& registry,
                                 const standing::HttpEntry& line) {
  using BodyKind = app_record::LenientBody::Kind;
  for (const HttpCase& recorded : registry.http_cases) {
    if (recorded.status < 200 || recorded.status > 299 || recorded.method != line.method ||
        recorded.target != line.path) {
      continue;
    }
    const app_record::LenientBody& body = recorded.body;
    // Stricter than the command-line lookup: a line without a body matches only a case whose body
    // is absent or empty.
    if (!line.body) {
      if (body.kind == BodyKind::None || (body.kind == BodyKind::Bytes && body.bytes.empty())) {
        return true;
      }
    } else if (body.kind == BodyKind::Bytes && !body.bytes.empty() &&
               body.bytes.size() == line.body->bytes && fnv1a64_hex(body.bytes) == line.body->fnv) {
      return true;
    }
  }
  return false;
}

FallbackVerdict route_for_fallback_line(const HttpEvidence& routes, std::string_view method,
                                        std::string_view path) {
  if (routes.route_caveat) return FallbackOutside{*routes.route_caveat};
  if (routes.unread_route_sites != 0) {
    return FallbackOutside{fmt::format("{} route sites were not read", routes.unread_route_sites)};
  }
  // The site count is 0 because any other value has returned above. The status is 200 so that the
  // declared routes alone decide, not the outcome of this request.
  const RequestMatch match = match_request(routes.routes, 0, method, cut_query(path), 200);
  switch (match.kind) {
    case RequestMatch::Kind::Single:
      // A `Single` match carries exactly one id, so `front` is valid.
      return FallbackExplained{fmt::format("route {}", match.ids.front()), {}};
    case RequestMatch::Kind::SingleUnderUnreadSites:
      return FallbackOutside{"a route site was not read"};
    case RequestMatch::Kind::Several:
      return FallbackOutside{"no single route answers it (or one the rule cannot evaluate may)"};
    case RequestMatch::Kind::Unusable:
    case RequestMatch::Kind::OffStatus:
      break;
  }
  return FallbackOutside{"the path is not one the rule can read"};
}

}  // namespace

std::string fallback_entry_fingerprint(const standing::FallbackEntry& entry) {
  return fnv1a64_hex(json::to_string(entry_values(entry)));
}

std::string fallback_entry_id(const standing::FallbackEntry& entry) {
  return fmt::format("fallback:{}#{}", standing::fallback_kind_name(entry),
                     fallback_entry_fingerprint(entry));
}

FallbackRegistry fallback_registry(const std::filesystem::path& root, const Ledger& ledger,
                                   const RecordedCaseSources& sources) {
  // The values follow the member order of `FallbackRegistry`, so the two must change together.
  // Both evidence members come from the same cases that are stored beside them, which keeps case
  // lookup and rule checks in agreement.
  return {root,
          sources.cli_cases,
          sources.http_cases,
          sources.config,
          cli_evidence(ledger, sources.cli_cases),
          http_route_evidence(ledger, sources.http_cases, sources.config)};
}

std::optional<FallbackVerdict> explain_fallback_line(const FallbackRegistry& registry,
                                                     const standing::FallbackRecord& line,
                                                     bool skip_refused) {
  // Skipped and truncated entries are answered before `skip_refused` is looked at, so they get
  // their note whatever their status.
  if (const auto* skipped = std::get_if<standing::SkippedEntry>(&line.entry)) {
    return FallbackOutside{fmt::format(
        "a fallback of {} bytes was too long to be journaled: nothing is known of it but its "
        "size; run again with a fresh journal, or waive it",
        skipped->bytes)};
  }
  if (const auto* truncated = std::get_if<standing::TruncatedEntry>(&line.entry)) {
    return FallbackOutside{fmt::format(
        "the journal reached its bound after {} bytes: later fallbacks were not written; run "
        "again with a fresh journal, or waive it",
        truncated->bytes)};
  }
  if (const auto* cli = std::get_if<standing::CliEntry>(&line.entry)) {
    // The status matters only under `skip_refused`; otherwise a failed line is explained like any
    // other.
    if (skip_refused && (!line.status || *line.status != 0)) return std::nullopt;
    // Must come before the lookup, since altered arguments could equal those of a case that ran
    // something else.
    if (cli->lossy) {
      return FallbackOutside{
          "an argument is not UTF-8: the line shown is not the line that ran, so no case can be "
          "matched to it or recorded from it"};
    }
    // An equal recorded case wins even where the registry would have refused the line.
    if (fallback_line_recorded(registry, *cli)) return FallbackRecorded{};
    if (std::optional<std::string> note = explain_cli_line(registry.cli, cli->args)) {
      return FallbackOutside{std::move(*note)};
    }
    return FallbackExplained{"a command line the registry reads", {}};
  }
  // The other kinds have returned by now. A new kind of entry needs its own branch above, or this
  // `get` throws.
  const auto& http = std::get<standing::HttpEntry>(line.entry);
  if (skip_refused && (!line.status || *line.status < 200 || *line.status > 299)) {
    return std::nullopt;
  }
  if (fallback_http_line_recorded(registry, http)) return FallbackRecorded{};
  return route_for_fallback_line(registry.routes, http.method, http.path);
}

namespace {

// Takes the case lists by value because it appends the lines to them; the caller's lists stay as
// they were.
std::map<std::string, std::vector<std::string>> match_lines(
    std::vector<CliCase> cli_cases, std::vector<HttpCase> http_cases,
    const std::optional<model::Config>& config, const Ledger& ledger,
    const std::set<std::string>& examine, const std::vector<CommandLine>& command_lines,
    const std::vector<RequestLine>& request_lines) {
  std::set<std::string> line_ids;
  for (const auto& [name, args] : command_lines) {
    cli_cases.push_back({name, args, app_record::CaseStatus::exit_code(0), {}, std::string()});
    line_ids.insert(fmt::format("cli:{}", name));
  }
  for (const auto& [name, method, path] : request_lines) {
    // The path is stored without its query and the target with it, so "/users?x=1" is matched to
    // routes as "/users".
    http_cases.push_back({name, method, std::string(cut_query(path)), path, {}, 200});
    line_ids.insert(fmt::format("http:{}", name));
  }
  // The evidence must be built after the lines are added, or the rules would not see them.
  const CliEvidence cli = cli_evidence(ledger, cli_cases);
  const HttpEvidence routes = http_route_evidence(ledger, http_cases, config);

  std::map<std::string, std::vector<std::string>> covers;
  // Walking the ledger on the outside is what puts each line's ids in ledger order.
  for (const Obligation& obligation : ledger.obligations) {
    if (!examine.contains(obligation.id)) continue;
    RuleOutcome outcome;
    switch (obligation.family) {
      case Family::Command:
        outcome = command_rule(cli, obligation);
        break;
      case Family::Flag:
        outcome = flag_rule(cli, obligation);
        break;
      case Family::Route:
        outcome = route_rule(routes, obligation);
        break;
      case Family::Env:
        outcome = env_rule(cli, routes, obligation);
        break;
      // No rule is run for these families; `continue` moves on to the next obligation, not just
      // out of the switch.
      case Family::Export:
      case Family::ErrorPath:
        continue;
    }
    if (!outcome.matched()) continue;
    for (const std::string& reference : outcome.cases) {
      // An obligation may be matched by recorded cases as well; only references made from lines
      // are reported.
      if (!line_ids.contains(reference)) continue;
      // Cutting at the first colon turns "cli:fallback-1" into "fallback-1" and keeps later colons
      // in a name. The prefix is lost here, so a command line and a request of the same name would
      // share one entry.
      covers[reference.substr(reference.find(':') + 1)].push_back(obligation.id);
    }
  }
  return covers;
}

}  // namespace

std::map<std::string, std::vector<std::string>> match_fallback_lines(
    const RecordedCaseSources* sources, const Ledger& ledger, const std::set<std::string>& examine,
    const std::vector<CommandLine>& command_lines, const std::vector<RequestLine>& request_lines) {
  // Without sources the lines are judged alone, with no recorded case and no configuration.
  if (sources == nullptr)
    return match_lines({}, {}, std::nullopt, ledger, examine, command_lines, request_lines);
  return match_lines(sources->cli_cases, sources->http_cases, sources->config, ledger, examine,
                     command_lines, request_lines);
}

std::map<std::string, std::vector<std::string>> fallback_cli_match(
    const FallbackRegistry& registry, const Ledger& ledger, const std::set<std::string>& open,
    const std::vector<CommandLine>& command_lines, const std::vector<RequestLine>& request_lines) {
  // Uses the stored cases and configuration, not the stored evidence, which knows nothing of the
  // added lines.
  return match_lines(registry.cli_cases, registry.http_cases, registry.config, ledger, open,
                     command_lines, request_lines);
}

}  // namespace zelvane::obligations::evidence
