/*
 * Links export and error-path obligations to the recorded cases that exercise them, by comparing
 * names, file paths and messages in bridge manifests and case lines. unit_evidence runs first and
 * gathers the crates and the parsed error paths into one context, which export_rule and
 * error_path_rule then read, one obligation at a time. Both rules narrow the crates to those
 * covering the obligation's file, look the name up in the manifests, then scan the cases. They end
 * with either matching cases or a note on why there are none. unit_evidence_for_gate runs the same
 * case scanners over a single manifest and needs no such context.
 */
#include "obligations/evidence/unit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "base/names.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/write.h"
#include "obligations/evidence/cli.h"
#include "obligations/obligations_row.h"

namespace zelvane::obligations::evidence {
namespace {

using Lines = std::vector<NumberedCase>;

std::string slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// A manifest path against a site file: an empty path matches only an empty site file.
bool same_file(std::string_view manifest_file, std::string_view file) {
  // Only the manifest side has its backslashes turned: `src\a.py` in a manifest matches the site
  // file `src/a.py`, so `file` must already use forward slashes.
  return slashes(manifest_file) == file;
}

// The pointer leads into `value` and must not outlive it. A non-object, a missing key and a member
// of another kind all give null, so callers need one test.
const std::string* string_member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const json::Value* member = value.find(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

const json::Array* array_member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const json::Value* member = value.find(key);
  return member != nullptr && member->is_array() ? &member->as_array() : nullptr;
}

bool has_member(const json::Value& value, std::string_view key) {
  return value.is_object() && value.find(key) != nullptr;
}

// A case counts as a call only if it also records an outcome: `{"fn":"f"}` alone is no evidence.
// The outcome key's presence is tested, not its value.
bool calls_fn(const json::Value& value, std::string_view name) {
  const std::string* fn = string_member(value, "fn");
  return fn != nullptr && *fn == name &&
         (has_member(value, "ok") || has_member(value, "error") || has_member(value, "panic"));
}

// One recorded result is enough, whatever it holds. An empty `results` list means that nothing was
// recorded for the constructor either.
bool constructs_class(const json::Value& value, std::string_view name) {
  const std::string* cls = string_member(value, "class");
  const json::Array* results = array_member(value, "results");
  return cls != nullptr && *cls == name && results != nullptr && !results->empty();
}

std::vector<std::size_t> cases_calling_fn(const Lines& lines, std::string_view name) {
  std::vector<std::size_t> found;
  for (const NumberedCase& line : lines) {
    if (calls_fn(line.value, name)) found.push_back(line.line);
  }
  return found;
}

std::vector<std::size_t> cases_constructing_class(const Lines& lines, std::string_view name) {
  std::vector<std::size_t> found;
  for (const NumberedCase& line : lines) {
    if (constructs_class(line.value, name)) found.push_back(line.line);
  }
  return found;
}

// (aligned, misaligned) line numbers of the class cases that call the method.
std::pair<std::vector<std::size_t>, std::vector<std::size_t>> method_calls(
    const Lines& lines, std::string_view cls, std::string_view method,
    std::string_view method_name) {
  std::pair<std::vector<std::size_t>, std::vector<std::size_t>> found;
  for (const NumberedCase& line : lines) {
    const std::string* name = string_member(line.value, "class");
    const json::Array* results = array_member(line.value, "results");
    const json::Array* calls = array_member(line.value, "calls");
    if (name == nullptr || *name != cls || results == nullptr || results->empty() ||
        calls == nullptr || calls->empty()) {
      continue;
    }
    // Results hold one entry for the constructor and then one for each call, so 3 calls line up
    // with 4 results. With another count a result cannot be paired with its call, and the case
    // goes to the second list.
    for (const json::Value& call : *calls) {
      const std::string* called = string_member(call, "method");
      // A case may spell the method in short form or as the manifest does, for example `total` or
      // `Cart.total`.
      if (called == nullptr || (*called != method && *called != method_name)) continue;
      (results->size() == calls->size() + 1 ? found.first : found.second).push_back(line.line);
      // Stopping at the first match lists a case once, even when it calls the method several
      // times.
      break;
    }
  }
  return found;
}

std::string case_reference(const BridgeCrate& crate, std::size_t line) {
  return fmt::format("unit:{}:{}", crate.folder, line);
}

bool unit_covers(const BridgeCrate& crate, std::string_view file,
                 const std::optional<std::string>& unit) {
  const std::string path = slashes(crate.manifest.unit);
  // Without this check an empty unit would equal an empty site file and cover it.
  if (path.empty()) return false;
  // The closing slash keeps the prefix test on folder borders: unit `src/pay` covers
  // `src/pay/a.py` but not `src/payments.py`.
  const std::string prefix = path.ends_with("/") ? path : path + "/";
  return file == path || (unit && *unit == path) || file.starts_with(prefix);
}

// The result points into `units`, so that vector must stay alive and unchanged while the pointers
// are in use.
std::vector<const BridgeCrate*> units_covering(const std::vector<BridgeCrate>& units,
                                               std::string_view file,
                                               const std::optional<std::string>& unit) {
  std::vector<const BridgeCrate*> covering;
  for (const BridgeCrate& crate : units) {
    if (unit_covers(crate, file, unit)) covering.push_back(&crate);
  }
  return covering;
}

// Several covering crates can list the same class. Each pair keeps the crate beside the class,
// since the cases to scan belong to the crate. The pointers lead into the caller's crates.
std::vector<std::pair<const BridgeCrate*, const model::ExportedClass*>> classes_named(
    const std::vector<const BridgeCrate*>& units, std::string_view file, std::string_view cls) {
  std::vector<std::pair<const BridgeCrate*, const model::ExportedClass*>> pairs;
  for (const BridgeCrate* crate : units) {
    for (const model::ExportedClass& exported : crate->manifest.classes) {
      if (same_file(exported.file, file) && exported.name == cls)
        pairs.emplace_back(crate, &exported);
    }
  }
  return pairs;
}

// Builds a fill-in case. With a known export whose parameters are `a` and `b` the arguments are
// `<a>` and `<b>`, and with no parameters the list is empty. A null `exported` means the signature
// is unknown and gives a single `<arg>`.
std::string function_candidate(std::string_view name, const model::ExportedFn* exported) {
  json::Array args;
  if (exported == nullptr) {
    args.emplace_back("<arg>");
  } else {
    for (const model::Param& param : exported->params) {
      args.emplace_back(fmt::format("<{}>", param.name));
    }
  }
  return json::to_string(json::Object{{"fn", name}, {"args", std::move(args)}});
}

// The constructor gets an empty argument list whatever the class needs, so the text is a template
// to complete and not a case ready to run.
std::string class_candidate(std::string_view cls, std::string_view method, json::Value arg) {
  return json::to_string(json::Object{
      {"class", cls},
      {"ctor", json::Array{}},
      {"calls",
       json::Array{json::Object{{"method", method}, {"args", json::Array{std::move(arg)}}}}}});
}

std::string method_candidate(std::string_view cls, std::string_view method) {
  return class_candidate(cls, method, "<arg>");
}

// Tells a repository with no unit crates at all from one whose crates do not list the name, since
// the next step for the reader differs.
std::string no_unit_note(const UnitEvidence& evidence) {
  return evidence.units.empty()
             ? "no unit crate under rust/ lists it: bridge the unit and record its cases"
             : "not an export of any bridged unit: bridge it, or bind a case";
}

// Leaves the rule and the cases at their defaults; `matched` does the reverse and leaves the note
// and the candidate unset.
RuleOutcome uncovered(std::string note, std::string candidate) {
  RuleOutcome outcome;
  outcome.note = std::move(note);
  outcome.candidate = std::move(candidate);
  return outcome;
}

RuleOutcome matched(std::string rule, std::set<std::string> cases) {
  RuleOutcome outcome;
  outcome.rule = std::move(rule);
  outcome.cases = std::move(cases);
  return outcome;
}

// `errors.NotFound` gives `NotFound`, and a name without a dot comes back whole. The result is a
// view into `text`.
std::string_view short_type(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

// One failing result. An unset `error_type` means the case records no type, and error_path_rule
// then compares the message alone.
struct RecordedFailure {
  std::string case_reference;
  std::string message;
  std::optional<std::string> error_type;
};

// A case can add several failures, one for each failing call. `unreadable` holds cases that failed
// in a form from which no message can be taken; they serve only to explain a missing match.
struct FailureReading {
  std::vector<RecordedFailure> failures;
  std::set<std::string> unreadable;
};

// Sorts one result into the reading. A result without `panic` or `error` adds nothing. An error
// may be an object with a message, a text that starts with its type, or a bare message text, and
// `error_text_names_type` decides between the two text forms.
void read_case_failure(FailureReading& reading, const std::string& reference,
                       const json::Value& result, bool error_text_names_type) {
  if (!result.is_object()) return;
  // Tested before `error`, so a result that carries both counts as unreadable.
  if (has_member(result, "panic")) {
    reading.unreadable.insert(reference);
    return;
  }
  const json::Value* error = result.find("error");
  if (error == nullptr) return;
  if (error->is_object()) {
    const std::string* message = string_member(*error, "message");
    if (message == nullptr) {
      reading.unreadable.insert(reference);
      return;
    }
    const std::string* type = string_member(*error, "name");
    // `name` wins over `type` when the error object has both.
    if (type == nullptr) type = string_member(*error, "type");
    reading.failures.push_back(
        {reference, *message, type != nullptr ? std::optional(*type) : std::nullopt});
  } else if (error->is_string() && error_text_names_type) {
    const std::string& text = error->as_string();
    // The first `: ` divides type from message, so `ValueError: bad id: 7` gives `ValueError` and
    // `bad id: 7`. A text such as `could not open: x` has spaces before the colon, which no type
    // name has, and is set aside as unreadable.
    const std::size_t colon = text.find(": ");
    if (colon == std::string::npos || colon == 0 ||
        std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                    [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; })) {
      reading.unreadable.insert(reference);
      return;
    }
    reading.failures.push_back({reference, text.substr(colon + 2), text.substr(0, colon)});
  } else if (error->is_string()) {
    // Here the whole text is the message, and the type, if recorded, stands beside the error in
    // the result.
    const std::string* type = string_member(result, "error_type");
    reading.failures.push_back(
        {reference, error->as_string(), type != nullptr ? std::optional(*type) : std::nullopt});
  } else {
    reading.unreadable.insert(reference);
  }
}

// The longest leading run of identifier characters of an error name.
std::size_t error_name_length(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // std::isalnum is undefined for negative values, which a plain char above 0x7F can be, hence
    // the unsigned copy.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      // The dot is accepted so that a qualified name such as `errors.NotFound` is read in one
      // piece.
      if (!(std::isalnum(c) || c == '$' || c == '.' || c == '_')) break;
      ++at;
      continue;
    }
    // Other characters are decoded whole and the position moves by their full length, so a name is
    // not cut inside a character.
    const DecodedChar decoded = decode_utf8(text, at);
    if (!is_alphanumeric(decoded.code_point)) break;
    at += decoded.length;
  }
  return at;
}

bool starts_with_space(std::string_view text) {
  // There is no first character to decode in an empty text. A bare `throw` is therefore not taken
  // for a statement.
  if (text.empty()) return false;
  return is_whitespace(decode_utf8(text, 0).code_point);
}

}  // namespace

UnitEvidence unit_evidence(std::vector<BridgeCrate> units, const Ledger& ledger) {
  UnitEvidence evidence;
  evidence.units = std::move(units);
  for (const Obligation& obligation : ledger.obligations) {
    if (obligation.family != Family::ErrorPath) continue;
    const std::string detail = obligation.detail.value_or("");
    // Statements are parsed once here, and unreadable ones are kept with their reason, because
    // error_path_rule must also weigh the other error paths of the same function.
    evidence.error_paths[{std::string(site_file(obligation.site)), obligation.name}].push_back(
        {obligation.id, detail, parse_error_statement(detail)});
  }
  evidence.error_text_names_type = obligations_row(ledger.language).error_text_names_type;
  return evidence;
}

// Peels the statement from the left: keyword, optional `new`, name, parenthesis, literal, and then
// what follows it. `throw new E('no id');` gives type `E` and message `no id`. The first step that
// does not fit returns a reason, worded to follow "the message is" in a note.
std::variant<ErrorStatement, std::string> parse_error_statement(std::string_view text) {
  text = trim(text);
  std::string_view rest;
  for (std::string_view keyword : {"throw", "raise"}) {
    // The space after the keyword is required, so a call such as `raise_error("x")` is not read as
    // a raise.
    if (text.starts_with(keyword) && starts_with_space(text.substr(keyword.size()))) {
      rest = trim_start(text.substr(keyword.size()));
      break;
    }
  }
  if (rest.empty()) return std::string("not a throw or raise statement");
  // `new` also needs a space after it, so a type called `newError` keeps its full name.
  if (rest.starts_with("new") && starts_with_space(rest.substr(3))) {
    rest = trim_start(rest.substr(3));
  }
  const std::size_t name_length = error_name_length(rest);
  const std::string_view name = rest.substr(0, name_length);
  rest = trim_start(rest.substr(name_length));
  // Rejects forms that build no error on the spot, such as `throw err;`, where `;` follows the
  // name.
  if (name.empty() || !rest.starts_with("(")) {
    return std::string("not an error built with a message literal");
  }
  rest = trim_start(rest.substr(1));
  if (rest.starts_with("`")) return std::string("a template literal");
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) {
    return std::string("a message that is not a plain string literal");
  }
  const char quote = rest.front();
  // Must come before the search for the closing quote, which would otherwise take the second quote
  // as the end and report an empty message. A plain `""` followed by `)` passes this test and is
  // reported as empty below.
  if (rest.size() >= 3 && rest[1] == quote && rest[2] == quote) {
    return std::string("a triple-quoted string");
  }
  // Escapes are not interpreted. In `"a\"b"` the search stops at the escaped quote, but the piece
  // before it, `a\`, holds a backslash and is refused below, so a shortened message is not
  // returned.
  const std::size_t close = rest.find(quote, 1);
  if (close == std::string_view::npos) return std::string("an unterminated string");
  const std::string_view message = rest.substr(1, close - 1);
  if (message.empty()) return std::string("an empty message");
  if (message.find('\\') != std::string_view::npos) return std::string("a string with an escape");
  std::string_view after = trim(rest.substr(close + 1));
  // Drops one semicolon and trims again, so `) ;` is also accepted.
  if (after.ends_with(";")) after = trim_end(after.substr(0, after.size() - 1));
  // The rest must be exactly the closing parenthesis. `E("a", 1)`, `E("a" + x)` and `E("a") from
  // e` fail here, since the literal may not be the whole message.
  if (after != ")") return std::string("more than a single message literal in the call");
  return ErrorStatement{std::string(name), std::string(message)};
}

// Tries the name as one kept in the original, then as an exported function, then as a class member
// if it has a dot, and last as a class. The first kind that fits decides the outcome, so the order
// of these blocks matters.
RuleOutcome export_rule(const UnitEvidence& evidence, const Obligation& obligation) {
  const std::string_view file = site_file(obligation.site);
  const std::string& name = obligation.name;
  // Splits at the first dot: `Cart.total` gives class `Cart` and method `total`. Without a dot
  // `cls` is the whole name and `method` is empty.
  const std::size_t dot = name.find('.');
  const std::string cls = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string method = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const std::vector<const BridgeCrate*> covering =
      units_covering(evidence.units, file, obligation.unit);

  // Comes before the search for cases, so a name listed here is reported as kept even if a case
  // calls it. An entry for `Cart` also covers `Cart.total`.
  for (const BridgeCrate* crate : covering) {
    for (const model::JsOnly& kept : crate->manifest.js_only) {
      if (same_file(kept.file, file) &&
          (kept.name == name || (dot != std::string::npos && kept.name == cls))) {
        return uncovered(fmt::format("kept in the original, not bridged: {}", kept.reason),
                         function_candidate(name, nullptr));
      }
    }
  }

  // The full name is compared, dot included. Each covering crate that exports it is collected,
  // because a case in one of them is enough.
  std::vector<std::pair<const BridgeCrate*, const model::ExportedFn*>> functions;
  for (const BridgeCrate* crate : covering) {
    for (const model::ExportedFn& exported : crate->manifest.exports) {
      if (same_file(exported.file, file) && exported.name == name) {
        functions.emplace_back(crate, &exported);
      }
    }
  }
  if (!functions.empty()) {
    std::set<std::string> cases;
    // The set puts the folders in sorted order and names each once in the note.
    std::set<std::string> folders;
    for (const auto& [crate, exported] : functions) {
      folders.insert(crate->folder);
      for (std::size_t line : cases_calling_fn(crate->cases, name)) {
        cases.insert(case_reference(*crate, line));
      }
    }
    if (!cases.empty()) return matched("unit-fn", std::move(cases));
    return uncovered(fmt::format("bridged in {}, but no recorded case calls `{}`",
                                 fmt::join(folders, ", "), name),
                     function_candidate(name, functions.front().second));
  }

  if (dot != std::string::npos) {
    if (method == "constructor") {
      return uncovered("a constructor is not linked automatically: bind a case",
                       method_candidate(cls, "<method>"));
    }
    const auto pairs = classes_named(covering, file, cls);
    // Returning here also guarantees that `pairs.front()` below exists.
    if (pairs.empty()) return uncovered(no_unit_note(evidence), function_candidate(name, nullptr));
    const auto& methods = pairs.front().second->methods;
    // The manifest may list the method as `total` or `Cart.total`. Its own spelling is passed on
    // to method_calls, so cases written either way are found.
    const auto found = std::find_if(
        methods.begin(), methods.end(),
        [&](const model::ExportedFn& m) { return m.name == method || m.name == name; });
    if (found == methods.end()) {
      return uncovered(
          "not a method the bridge lists (a getter, a setter, a field or an accessor): bind a case",
          method_candidate(cls, method));
    }
    std::set<std::string> calls;
    std::set<std::string> misaligned;
    for (const auto& [crate, exported] : pairs) {
      const auto [aligned, off] = method_calls(crate->cases, cls, method, found->name);
      for (std::size_t line : aligned)
        calls.insert(case_reference(*crate, line));
      for (std::size_t line : off)
        misaligned.insert(case_reference(*crate, line));
    }
    // Cases that line up win. The others are used only to explain why no case counts.
    if (!calls.empty()) return matched("unit-method", std::move(calls));
    if (!misaligned.empty()) {
      return uncovered(fmt::format("{} call it, but their recorded results do not line up with "
                                   "the calls (the constructor failed?)",
                                   case_list_text(misaligned)),
                       method_candidate(cls, method));
    }
    return uncovered(fmt::format("no recorded case calls `{}`", name),
                     method_candidate(cls, method));
  }

  // An undotted name that is not an exported function can still be a class, and a case that
  // constructs it is its evidence.
  const auto pairs = classes_named(covering, file, name);
  if (pairs.empty()) return uncovered(no_unit_note(evidence), function_candidate(name, nullptr));
  std::set<std::string> cases;
  for (const auto& [crate, exported] : pairs) {
    for (std::size_t line : cases_constructing_class(crate->cases, name)) {
      cases.insert(case_reference(*crate, line));
    }
  }
  if (!cases.empty()) return matched("unit-class", std::move(cases));
  return uncovered(fmt::format("no recorded case constructs `{}`", name),
                   method_candidate(name, "<method>"));
}

// Finds the cases whose recorded failure can only be this error path among those known for the
// function. It reads the expected type and message from the statement, collects the failures
// recorded for the function or method, and keeps those that agree and that no other error path
// there could explain.
RuleOutcome error_path_rule(const UnitEvidence& evidence, const Obligation& obligation) {
  const std::string file(site_file(obligation.site));
  const std::string& name = obligation.name;
  const std::size_t dot = name.find('.');
  const std::string detail = obligation.detail.value_or("");

  // Such an error belongs to no function, so there is no call to suggest and the candidate stays
  // empty.
  if (name == "(module)") {
    RuleOutcome outcome;
    outcome.note = "raised at module level, outside any function: bind a case";
    return outcome;
  }
  // At most 80 characters of the statement go into the placeholder, which keeps the candidate
  // short.
  const std::string reached = fmt::format("<input that reaches: {}>", first_chars(detail, 80));
  // Built before the checks so that the refusals below can all offer it.
  std::string candidate;
  if (dot == std::string::npos) {
    candidate = json::to_string(json::Object{{"fn", name}, {"args", json::Array{reached}}});
  } else {
    const std::string cls = name.substr(0, dot);
    const std::string method = name.substr(dot + 1);
    candidate = class_candidate(cls, method, reached);
  }

  const std::variant<ErrorStatement, std::string> parsed = parse_error_statement(detail);
  if (const std::string* reason = std::get_if<std::string>(&parsed)) {
    return uncovered(fmt::format("the message is {}: bind a case", *reason), candidate);
  }
  const ErrorStatement& statement = std::get<ErrorStatement>(parsed);
  const std::vector<const BridgeCrate*> covering =
      units_covering(evidence.units, file, obligation.unit);

  FailureReading reading;
  if (dot != std::string::npos) {
    const std::string cls = name.substr(0, dot);
    const std::string method = name.substr(dot + 1);
    const auto pairs = classes_named(covering, file, cls);
    // It is enough that one of the crates lists the method, in short form or with its class.
    const bool listed = std::any_of(pairs.begin(), pairs.end(), [&](const auto& pair) {
      return std::any_of(
          pair.second->methods.begin(), pair.second->methods.end(),
          [&](const model::ExportedFn& m) { return m.name == method || m.name == name; });
    });
    if (!listed) {
      return uncovered(
          fmt::format("`{}` is not a method of a class bridged from this file: bind a case", name),
          candidate);
    }
    for (const auto& [crate, exported] : pairs) {
      for (const NumberedCase& line : crate->cases) {
        const std::string* recorded_class = string_member(line.value, "class");
        const json::Array* results = array_member(line.value, "results");
        const json::Array* calls = array_member(line.value, "calls");
        // At least two results and one more result than calls: this makes the index `i - 1` below
        // valid and leaves out cases whose results cannot be paired with their calls.
        if (recorded_class == nullptr || *recorded_class != cls || results == nullptr ||
            results->size() < 2 || calls == nullptr || calls->size() + 1 != results->size()) {
          continue;
        }
        // Result 0 belongs to the constructor and result i to call i - 1. Starting at 1 keeps a
        // constructor failure from being credited to the method.
        for (std::size_t i = 1; i < results->size(); ++i) {
          const std::string* called = string_member((*calls)[i - 1], "method");
          if (called != nullptr && (*called == method || *called == name)) {
            read_case_failure(reading, case_reference(*crate, line.line), (*results)[i],
                              evidence.error_text_names_type);
          }
        }
      }
    }
  } else {
    const bool exported = std::any_of(covering.begin(), covering.end(), [&](const BridgeCrate* c) {
      return std::any_of(
          c->manifest.exports.begin(), c->manifest.exports.end(),
          [&](const model::ExportedFn& e) { return same_file(e.file, file) && e.name == name; });
    });
    if (!exported) {
      return uncovered(
          fmt::format("`{}` is not an exported function of a bridged unit: bind a case", name),
          candidate);
    }
    for (const BridgeCrate* crate : covering) {
      for (const NumberedCase& line : crate->cases) {
        // A function case carries its outcome at the top level, so the whole line is passed on as
        // the result.
        if (calls_fn(line.value, name)) {
          read_case_failure(reading, case_reference(*crate, line.line), line.value,
                            evidence.error_text_names_type);
        }
      }
    }
  }

  const std::string& message = statement.message;
  // A view into `parsed`, which lives to the end of the function. Only the last part of a dotted
  // type is compared.
  const std::string_view type = short_type(statement.error_type);
  const auto others = evidence.error_paths.find({file, name});
  std::set<std::string> matched_cases;
  std::set<std::string> ambiguous;
  for (const RecordedFailure& failure : reading.failures) {
    // The message must be equal to the last character. The type is compared only when the case
    // records one.
    if (failure.message != message || (failure.error_type && *failure.error_type != type)) continue;
    // Set when another error path of the same function could have produced this failure, in which
    // case the failure proves neither of them.
    bool shared = false;
    if (others != evidence.error_paths.end()) {
      for (const ErrorPathEntry& other : others->second) {
        // The list includes this obligation's own entry, which would otherwise make each of its
        // matches ambiguous.
        if (other.id == obligation.id) continue;
        if (std::holds_alternative<std::string>(other.statement)) {
          // A statement that could not be parsed cannot be compared exactly, so finding the
          // message anywhere in its text is enough for doubt. `raise E("bad id", 3)` casts doubt
          // on `bad id`.
          if (other.detail.find(message) != std::string::npos) shared = true;
        } else {
          const ErrorStatement& theirs = std::get<ErrorStatement>(other.statement);
          // With no recorded type, an equal message alone makes the failure shared, even if the
          // two statements raise different types.
          if (theirs.message == message &&
              (!failure.error_type || short_type(theirs.error_type) == *failure.error_type)) {
            shared = true;
          }
        }
      }
    }
    (shared ? ambiguous : matched_cases).insert(failure.case_reference);
  }
  // One unambiguous failure is enough, whatever ambiguous ones stand beside it. The returns after
  // this only choose the note that best explains the gap.
  if (!matched_cases.empty()) return matched("error-message", std::move(matched_cases));
  if (!ambiguous.empty()) {
    return uncovered(fmt::format("{} fail with the same message as another error path of `{}` "
                                 "(same type, or a type the case does not record): bind a case",
                                 case_list_text(ambiguous), name),
                     candidate);
  }
  if (reading.failures.empty() && reading.unreadable.empty()) {
    return uncovered(fmt::format("no recorded case of `{}` fails", name), candidate);
  }
  if (!reading.failures.empty()) {
    return uncovered(fmt::format("no recorded failure of `{}` has exactly this message (`{}`) and "
                                 "this type (`{}`)",
                                 name, message, type),
                     candidate);
  }
  return uncovered(fmt::format("the failures recorded for `{}` have a text the rule cannot read "
                               "({}): bind a case",
                               name, case_list_text(reading.unreadable)),
                   candidate);
}

std::vector<UnexercisedExport> unit_evidence_for_gate(const model::Manifest& manifest,
                                                      const Lines& lines) {
  std::vector<UnexercisedExport> without;
  const auto add = [&](std::string_view file, std::string name) {
    // Members of a braced list are initialised from left to right, so the id is formatted from
    // `name` before the name is moved away.
    without.push_back({fmt::format("export:{}#{}", slashes(file), name), std::move(name)});
  };
  for (const model::ExportedFn& exported : manifest.exports) {
    if (cases_calling_fn(lines, exported.name).empty()) add(exported.file, exported.name);
  }
  for (const model::ExportedClass& cls : manifest.classes) {
    // A class that no case constructs is reported itself and so are its methods, since
    // method_calls needs a case of the class with results.
    if (cases_constructing_class(lines, cls.name).empty()) add(cls.file, cls.name);
    const std::string prefix = cls.name + ".";
    for (const model::ExportedFn& method : cls.methods) {
      // Removes the class from a name such as `Cart.total`, so that both spellings are reported as
      // `Cart.total` and not as `Cart.Cart.total`.
      const std::string short_name =
          method.name.starts_with(prefix) ? method.name.substr(prefix.size()) : method.name;
      // Only the lined-up cases count, as in export_rule; a method called just in misaligned cases
      // is still reported.
      if (method_calls(lines, cls.name, short_name, method.name).first.empty()) {
        add(cls.file, fmt::format("{}.{}", cls.name, short_name));
      }
    }
  }
  return without;
}

}  // namespace zelvane::obligations::evidence
