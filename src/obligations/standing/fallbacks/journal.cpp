/*
 * Reads fallback lines into records and turns records back into lines. read_fallback_lines splits
 * the text, read_line checks the form, keys and kind of each line, and read_fields checks the
 * values; a line counts only when none of them added a problem. Both the journals and the stored
 * file take this path, differing only in whether `truncated` lines are allowed. distinct_fallbacks
 * then keeps one record per entry, and check_fallback_ids looks for different entries that share
 * an id. read_stored_fallbacks joins all these steps and needs the front door state to know which
 * kind of line to expect.
 */
#include "obligations/standing/fallbacks/journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/error.h"
#include "base/text.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "obligations/evidence/fallback_lines.h"
#include "paths/guarded_read.h"

namespace zelvane::obligations::standing {
namespace {

constexpr std::string_view kFrontDoorState = "rust/app/zelvane.json";
constexpr std::uint16_t kMaxExitCode = 255;

// The keys of an object line in written order, repeats included. `text` holds one valid object.
std::vector<std::string> written_keys(std::string_view text) {
  // The raw text is scanned instead of the parsed object, so that a key shows up as often as it
  // was written.
  std::vector<std::string> keys;
  int depth = 0;
  bool expect_key = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
      // Only a string that follows the outer brace or an outer comma is a key. In
      // {"v":1,"kind":"cli"} the scan takes `v` and `kind` and passes over `cli`, because the flag
      // was cleared by the key before it.
      if (depth == 1 && expect_key) {
        // Parsing the quoted piece resolves its escapes, so two spellings of the same key compare
        // equal.
        keys.push_back(json::parse(text.substr(i, end - i + 1)).as_string());
        expect_key = false;
      }
      // Jumps to the closing quote, so braces and commas inside strings do not change the depth.
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
      if (depth == 1) expect_key = true;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      // Commas inside nested arrays and objects are at a greater depth and separate no outer keys.
      expect_key = true;
    }
  }
  return keys;
}

// The word for a value in the "invalid type" message. read_line calls it only for values that are
// not objects.
std::string_view kind_word(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null:
      return "null";
    case json::Kind::Bool:
      return "boolean";
    case json::Kind::Int:
    case json::Kind::UInt:
      return "integer";
    case json::Kind::Float:
      return "floating point";
    case json::Kind::String:
      return "string";
    case json::Kind::Array:
      return "sequence";
    case json::Kind::Object:
      break;
  }
  return "map";
}

bool whole(const json::Value* value) {
  // A missing key gives a null pointer and fails like a value of the wrong kind, so callers may
  // use as_u64 once this holds.
  return value != nullptr && value->kind() == json::Kind::UInt;
}

// Takes a missing key as a failure. The length and the lowercase digits are both checked, so a
// digest has one spelling and can be compared as text.
bool lower_hex16(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& text = value->as_string();
  return text.size() == 16 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The keys a line may have besides `v` and `kind`, which read_line lets through itself. Every
// other kind gets the sized list, so the kind must be checked before the call. The arrays are
// static, which keeps the returned span valid.
std::span<const std::string_view> keys_of(std::string_view kind) {
  static constexpr std::string_view kCli[] = {"args", "lossy", "stdin_bytes", "stdin_fnv",
                                              "status"};
  static constexpr std::string_view kHttp[] = {"method", "path", "body_bytes", "body_fnv",
                                               "status"};
  static constexpr std::string_view kSized[] = {"bytes", "fnv"};
  if (kind == "cli") return kCli;
  if (kind == "http") return kHttp;
  return kSized;
}

// Reads the pair B/F; nothing said and nothing returned when both are absent.
std::optional<Digest> digest_pair(const json::Object& object, std::string_view bytes_key,
                                  std::string_view fnv_key, std::vector<std::string>& problems,
                                  bool& present) {
  const json::Value* bytes = object.find(bytes_key);
  const json::Value* fnv = object.find(fnv_key);
  // `present` tells the two empty results apart: with neither key it is false and no problem is
  // added, with a faulty pair it is true and the problem is already in the list.
  present = bytes != nullptr || fnv != nullptr;
  if (!present) return std::nullopt;
  if (bytes == nullptr || fnv == nullptr) {
    problems.push_back(
        fmt::format("`{}` and `{}` are written together or not at all", bytes_key, fnv_key));
    return std::nullopt;
  }
  if (!whole(bytes)) {
    problems.push_back(fmt::format("`{}` must be a whole number", bytes_key));
    return std::nullopt;
  }
  if (!lower_hex16(fnv)) {
    problems.push_back(fmt::format("`{}` must be 16 lowercase hexadecimal digits", fnv_key));
    return std::nullopt;
  }
  return Digest{bytes->as_u64(), fnv->as_string()};
}

// The fields of one line that passed its kind and key checks; problems are added.
std::optional<FallbackRecord> read_fields(const json::Object& object, std::string_view kind,
                                          std::vector<std::string>& problems) {
  // Only the sized kinds at the end look at this; for stdin and body a missing pair is allowed.
  bool present = false;
  if (kind == "cli") {
    CliEntry entry;
    const json::Value* args = object.find("args");
    // A faulty field adds its problem and the reading goes on, so one pass names the faults of
    // several fields. The incomplete record this may return is dropped by read_fallback_lines.
    if (args == nullptr || !args->is_array()) {
      problems.emplace_back("`args` must be an array of strings");
    } else {
      for (const json::Value& arg : args->as_array()) {
        if (!arg.is_string()) {
          problems.emplace_back("`args` holds something that is not a string");
          // One message is enough for the array, however many items are wrong.
          break;
        }
        entry.args.push_back(arg.as_string());
      }
    }
    if (const json::Value* lossy = object.find("lossy")) {
      // `false` is refused as well: a line that is not lossy leaves the key out, which gives each
      // entry one written form.
      if (lossy->is_bool() && lossy->as_bool()) {
        entry.lossy = true;
      } else {
        problems.emplace_back("`lossy` is written only as `true`");
      }
    }
    entry.stdin = digest_pair(object, "stdin_bytes", "stdin_fnv", problems, present);
    const json::Value* status = object.find("status");
    std::optional<std::uint16_t> code;
    // A command line must have an exit code: 0 and 255 are accepted, 256 is not.
    if (status == nullptr) {
      problems.emplace_back("`status` is missing");
    } else if (!whole(status) || status->as_u64() > kMaxExitCode) {
      problems.push_back(fmt::format("`status` must be an exit code, 0 to {}", kMaxExitCode));
    } else {
      code = static_cast<std::uint16_t>(status->as_u64());
    }
    return FallbackRecord{std::move(entry), code};
  }
  if (kind == "http") {
    HttpEntry entry;
    const json::Value* method = object.find("method");
    // Characters 33 to 126 are visible ASCII, so `GET` passes and `G T` fails on its space. Bytes
    // outside ASCII fail whether char is signed or not, being either negative or above 126.
    if (method == nullptr || !method->is_string() || method->as_string().empty() ||
        !std::ranges::all_of(method->as_string(), [](char c) { return c >= 33 && c <= 126; })) {
      problems.emplace_back("`method` must be a word without spaces");
    } else {
      entry.method = method->as_string();
    }
    const json::Value* path = object.find("path");
    if (path == nullptr || !path->is_string() || !path->as_string().starts_with('/')) {
      problems.emplace_back("`path` must be a string that starts with /");
    } else {
      entry.path = path->as_string();
    }
    entry.body = digest_pair(object, "body_bytes", "body_fnv", problems, present);
    // An empty body is expressed by leaving out both keys. Accepting 0 as well would give the same
    // request two different entries. Standard input has no such rule.
    if (entry.body && entry.body->bytes == 0) {
      problems.emplace_back("`body_bytes` is 0: a request without a body writes neither key");
    }
    const json::Value* status = object.find("status");
    std::optional<std::uint16_t> code;
    // A request may lack a status, when no answer came. One that is present must lie in the range:
    // 99 is refused, 100 and 999 are accepted.
    if (status != nullptr) {
      if (!whole(status) || status->as_u64() < kHttpStatusMin ||
          status->as_u64() > kHttpStatusMax) {
        problems.push_back(fmt::format("`status` must be an HTTP status, {} to {}", kHttpStatusMin,
                                       kHttpStatusMax));
      } else {
        code = static_cast<std::uint16_t>(status->as_u64());
      }
    }
    return FallbackRecord{std::move(entry), code};
  }
  const std::optional<Digest> sized = digest_pair(object, "bytes", "fnv", problems, present);
  // digest_pair is silent when both keys are missing, but here they are required, so the message
  // is added at this point.
  if (!present) {
    problems.push_back(
        fmt::format("a `{}` line needs `bytes` and `fnv` (16 lowercase hexadecimal digits)", kind));
  }
  // By now the problem is in the list, either from above or from digest_pair.
  if (!sized) return std::nullopt;
  if (kind == "skipped") return FallbackRecord{SkippedEntry{sized->bytes, sized->fnv}, {}};
  return FallbackRecord{TruncatedEntry{sized->bytes, sized->fnv}, {}};
}

// The problems of one line, and its record when it has none.
std::optional<FallbackRecord> read_line(std::string_view line, AppKind app_kind,
                                        bool truncated_allowed,
                                        std::vector<std::string>& problems) {
  // Checked before parsing, so an overlong line costs no parse and gives one clear message.
  if (line.size() > kMaxJournalLine) {
    problems.push_back(
        fmt::format("the line is {} bytes, longer than a front door writes", line.size()));
    return std::nullopt;
  }
  json::Value value;
  try {
    value = json::parse(line);
  } catch (const Error& e) {
    problems.push_back(fmt::format("not a JSON object: {}", e.outermost()));
    return std::nullopt;
  }
  if (!value.is_object()) {
    problems.push_back(fmt::format("not a JSON object: invalid type: {}, expected a JSON object",
                                   kind_word(value)));
    return std::nullopt;
  }
  const json::Object& object = value.as_object();
  const std::vector<std::string> keys = written_keys(line);
  std::vector<std::string> seen;
  // Each repeat after the first is reported, so a key written three times gives two problems.
  for (const std::string& key : keys) {
    if (std::ranges::find(seen, key) != seen.end()) {
      problems.push_back(fmt::format("the key `{}` is written twice", key));
    } else {
      seen.push_back(key);
    }
  }
  const json::Value* v = object.find("v");
  // A wrong version does not end the checks; the kind and the keys are still looked at.
  if (!whole(v)) {
    problems.emplace_back("`v` must be the number 1");
  } else if (v->as_u64() != 1) {
    problems.push_back(fmt::format("`v` is {}: this reader knows version 1", v->as_u64()));
  }
  const json::Value* kind_value = object.find("kind");
  // The checks that follow depend on the kind, so without a known one the line ends here.
  if (kind_value == nullptr || !kind_value->is_string()) {
    problems.emplace_back("`kind` must be a string: cli, http or skipped");
    return std::nullopt;
  }
  const std::string& kind = kind_value->as_string();
  // `truncated` passes only where the caller allows it, as for the stored file. The message names
  // just the kinds a journal may hold.
  if (kind != "cli" && kind != "http" && kind != "skipped" &&
      !(truncated_allowed && kind == "truncated")) {
    problems.push_back(fmt::format("`kind` is \"{}\": expected cli, http or skipped", kind));
    return std::nullopt;
  }
  const std::span<const std::string_view> allowed = keys_of(kind);
  for (const std::string& key : keys) {
    if (key != "v" && key != "kind" && std::ranges::find(allowed, key) == allowed.end())
      problems.push_back(fmt::format("unknown key `{}` in a `{}` line", key, kind));
  }
  // Skipped and truncated lines say nothing of the application and are accepted for each kind of
  // it.
  if (kind == "cli" || kind == "http") {
    if (app_kind == AppKind::Library) {
      problems.push_back(
          fmt::format("a `{}` line in a library: a library has no front door to journal", kind));
      return std::nullopt;
    }
    // A library was turned away above, so an application that is not CLI is an HTTP one here, and
    // one comparison covers both pairings.
    const bool matches = (kind == "cli") == (app_kind == AppKind::Cli);
    if (!matches) {
      problems.push_back(fmt::format("a `{}` line, but this is {} application", kind,
                                     app_kind == AppKind::Http ? "an HTTP" : "a CLI"));
      return std::nullopt;
    }
  }
  return read_fields(object, kind, problems);
}

// Better: successful over unsuccessful, then no status over a status, then the smaller status.
bool better(const FallbackRecord& candidate, const FallbackRecord& kept) {
  // Success weighs more than the size of the status: of exit codes 2 and 0 the 0 is kept. Among
  // failures, no answer goes before a 500, and a 404 before a 500. Two equal records give false,
  // so the earlier one stays.
  const bool candidate_ok = fallback_succeeded(candidate);
  const bool kept_ok = fallback_succeeded(kept);
  if (candidate_ok != kept_ok) return candidate_ok;
  // Reached when at least one status is missing; the candidate wins only if it is the one without,
  // and two missing ones are a tie.
  if (!candidate.status || !kept.status) return !candidate.status && kept.status;
  return *candidate.status < *kept.status;
}

}  // namespace

JournalReading read_fallback_lines(std::string_view text, std::string_view path_label,
                                   AppKind app_kind, bool truncated_allowed) {
  JournalReading reading;
  std::size_t number = 0;
  std::size_t start = 0;
  // The condition ends the loop after a final newline, so "a\nb\n" gives two lines and not a third
  // empty one.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline is read like the others.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The carriage return belongs to a line ending only when a newline follows it; at the very end
    // of the text it stays part of the line.
    if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    // Counted before blank lines are passed over, so the numbers in messages match the lines of
    // the file.
    ++number;
    if (trim(line).empty()) continue;
    std::vector<std::string> problems;
    std::optional<FallbackRecord> record = read_line(line, app_kind, truncated_allowed, problems);
    // This test also protects the accesses below: read_line returns no record only after adding a
    // problem, so a line without problems has one.
    if (!problems.empty()) {
      for (const std::string& problem : problems)
        reading.problems.push_back(fmt::format("{}:{}: {}", path_label, number, problem));
      continue;
    }
    if (std::holds_alternative<SkippedEntry>(record->entry)) ++reading.skipped;
    reading.lines.push_back({number, std::move(record->entry), record->status});
  }
  return reading;
}

// Writes the form that read_line accepts, so a change to the keys or rules on one side needs the
// same change on the other.
std::string stored_fallback_line(const FallbackRecord& record) {
  json::Object object{{"v", 1}, {"kind", fallback_kind_name(record.entry)}};
  if (const auto* cli = std::get_if<CliEntry>(&record.entry)) {
    json::Array args;
    for (const std::string& arg : cli->args)
      args.emplace_back(arg);
    object["args"] = json::Value(std::move(args));
    // Written only when true, because the reader refuses `false`.
    if (cli->lossy) object["lossy"] = true;
    // Both keys of the digest go together, as digest_pair demands.
    if (cli->stdin) {
      object["stdin_bytes"] = cli->stdin->bytes;
      object["stdin_fnv"] = cli->stdin->fnv;
    }
  } else if (const auto* http = std::get_if<HttpEntry>(&record.entry)) {
    object["method"] = http->method;
    object["path"] = http->path;
    if (http->body) {
      object["body_bytes"] = http->body->bytes;
      object["body_fnv"] = http->body->fnv;
    }
  } else if (const auto* skipped = std::get_if<SkippedEntry>(&record.entry)) {
    object["bytes"] = skipped->bytes;
    object["fnv"] = skipped->fnv;
  } else {
    const auto& truncated = std::get<TruncatedEntry>(record.entry);
    object["bytes"] = truncated.bytes;
    object["fnv"] = truncated.fnv;
  }
  // Absent for a request without an answer. A skipped or truncated record that carried a status
  // would give a line the reader refuses, since `status` is not among its keys.
  if (record.status) object["status"] = *record.status;
  return json::to_string(json::Value(std::move(object)));
}

std::vector<FallbackRecord> distinct_fallbacks(const std::vector<FallbackRecord>& records) {
  // The key is the entry without its status, so one command line with two outcomes becomes one
  // record. The map also sorts the result by kind and then by fields, whatever order the records
  // came in.
  std::map<FallbackEntry, FallbackRecord> kept;
  for (const FallbackRecord& record : records) {
    const auto [at, inserted] = kept.emplace(record.entry, record);
    // `--verbose` with exit code 2 and later 0 ends with 0, and the same holds in the other order.
    if (!inserted && better(record, at->second)) at->second = record;
  }
  std::vector<FallbackRecord> out;
  out.reserve(kept.size());
  for (auto& [entry, record] : kept)
    out.push_back(std::move(record));
  return out;
}

// Shows every field of an entry, so that the two sides of an id clash can be told apart in the
// message.
std::string debug_entry(const FallbackEntry& entry) {
  if (const auto* cli = std::get_if<CliEntry>(&entry)) {
    std::vector<std::string> args;
    for (const std::string& arg : cli->args)
      args.push_back(debug_quote(arg));
    return fmt::format("Cli {{ args: [{}], lossy: {}, stdin: {} }}", join(args, ", "), cli->lossy,
                       render_debug(cli->stdin));
  }
  if (const auto* http = std::get_if<HttpEntry>(&entry)) {
    return fmt::format("Http {{ method: {}, path: {}, body: {} }}", debug_quote(http->method),
                       debug_quote(http->path), render_debug(http->body));
  }
  if (const auto* skipped = std::get_if<SkippedEntry>(&entry))
    return fmt::format("Skipped {{ bytes: {}, fnv: {} }}", skipped->bytes,
                       debug_quote(skipped->fnv));
  const auto& truncated = std::get<TruncatedEntry>(entry);
  return fmt::format("Truncated {{ bytes: {}, fnv: {} }}", truncated.bytes,
                     debug_quote(truncated.fnv));
}

std::vector<std::string> check_fallback_ids(const std::vector<FallbackRecord>& records) {
  // Holds the first entry seen for each id. The pointers lead into `records`, which must stay
  // unchanged during the loop.
  std::map<std::string, const FallbackEntry*> first;
  std::vector<std::string> messages;
  for (const FallbackRecord& record : records) {
    const std::string id = evidence::fallback_entry_id(record.entry);
    const auto [at, inserted] = first.emplace(id, &record.entry);
    // The same entry twice is no clash; only different entries under one id are reported.
    if (inserted || *at->second == record.entry) continue;
    messages.push_back(fmt::format("two different entries have the id {}: {} and {}", id,
                                   debug_entry(*at->second), debug_entry(record.entry)));
  }
  return messages;
}

// Throws when the state file is absent or refused, and puts the file name in front of a parse
// error, so callers get a usable kind or an error.
AppKind read_front_door_kind(const std::filesystem::path& repo) {
  const paths::RepoTextRead read = paths::read_repo_text_file(repo, std::string(kFrontDoorState));
  if (read.kind == paths::RepoTextRead::Kind::Absent)
    bail("{} does not exist: run `zelvane app front-door` first", kFrontDoorState);
  if (read.kind == paths::RepoTextRead::Kind::Refused)
    bail("{} is not opened: {}", kFrontDoorState, read.reason);
  return with_context([&] { return app_record::parse_state(read.text).kind; },
                      [] { return fmt::format("parsing {}", kFrontDoorState); });
}

std::vector<FallbackRecord> read_stored_fallbacks(const std::filesystem::path& repo) {
  const paths::RepoTextRead read = paths::read_repo_text_file(repo, std::string(kStoredFallbacks));
  // No file means nothing is stored. Returning here, before the front door is read, lets a
  // repository that has neither file pass.
  if (read.kind == paths::RepoTextRead::Kind::Absent) return {};
  if (read.kind == paths::RepoTextRead::Kind::Refused)
    bail("{} is not opened: {}", kStoredFallbacks, read.reason);
  // The front door is needed only because stored lines exist, and the added context tells the user
  // so when its state cannot be read.
  const AppKind kind = with_context(
      [&] { return read_front_door_kind(repo); },
      [] {
        return fmt::format("{} is there, and its lines are read as the kind of the application",
                           kStoredFallbacks);
      });
  const JournalReading reading = read_fallback_lines(read.text, kStoredFallbacks, kind, true);
  std::vector<FallbackRecord> records;
  for (const JournalLine& line : reading.lines)
    records.push_back({line.entry, line.status});
  // Repeated entries are merged rather than refused, and the ids are then compared on what is
  // left.
  std::vector<FallbackRecord> distinct = distinct_fallbacks(records);
  std::vector<std::string> problems = reading.problems;
  for (std::string& message : check_fallback_ids(distinct))
    problems.push_back(std::move(message));
  // Line problems and id clashes are thrown together, so a single faulty line rejects the whole
  // file instead of being left out silently.
  if (!problems.empty()) {
    std::string message = fmt::format("invalid {}:", kStoredFallbacks);
    for (const std::string& problem : problems)
      message += "\n  - " + problem;
    throw Error(message);
  }
  return distinct;
}

}  // namespace zelvane::obligations::standing
