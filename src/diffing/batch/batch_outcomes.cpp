/*
 * Works out which outcomes a recorded case accepts and writes them as Rust source for a generated
 * test. own_expected_error and known_alternatives read recorded JSON into ExpectedError values and
 * ok literals. error_condition_text then turns an expectation into a Rust condition,
 * describe_expected_error turns it into display text, and write_flag_chain joins conditions into
 * an if/else chain that sets a flag. An alternative carries the index of its entry in
 * inputs.known_diffs, and a condition given such an index makes the emitted code note it in
 * used_known.
 */
#include "diffing/batch/batch_outcomes.h"

#include "base/text.h"
#include "diffing/batch/batch_literal.h"
#include "json/write.h"
#include "surface/type_mapping.h"

namespace zelvane::diffing {
namespace {

// Only ASCII letters count, so a kind written with other letters is refused, although Python
// itself allows such names.
bool is_ident(std::string_view part) {
  if (part.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(part[0])) return false;
  for (char c : part.substr(1))
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

/// The last part of a dotted Python error kind, when every part is an identifier.
std::optional<std::string> python_kind(std::string_view kind) {
  if (kind.empty()) return std::nullopt;
  std::string_view last;
  // Every part is checked, not just the last: "a..B" fails on its empty middle part and "my error"
  // on the space. "json.decoder.JSONDecodeError" takes three rounds and leaves "JSONDecodeError".
  // After a trailing dot the empty rest gets one more round and fails.
  for (;;) {
    size_t dot = kind.find('.');
    std::string_view part = kind.substr(0, dot);
    if (!is_ident(part)) return std::nullopt;
    last = part;
    if (dot == std::string_view::npos) break;
    kind.remove_prefix(dot + 1);
  }
  return std::string(last);
}

// Gives null both for a missing key and for a value that is not an object, so callers need not
// check the shape first.
const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

bool has_kwargs(const json::Value& recorded_case) {
  const json::Value* kwargs = member(recorded_case, "kwargs");
  return kwargs != nullptr && kwargs->is_object() && kwargs->as_object().size() > 0;
}

// Without keywords the arguments must be equal, or absent on both sides. With keywords only Python
// and Ruby can match, and the entry must list the positional arguments followed by the keyword
// object: args [2] with kwargs {"k":1} needs an entry with args [2,{"k":1}].
bool entry_args_match(const json::Value& entry, const json::Value& recorded_case,
                      const BatchCheckInputs& inputs, const BatchTestSpec& spec) {
  const json::Value* entry_args = member(entry, "args");
  const json::Value* case_args = member(recorded_case, "args");
  if (!has_kwargs(recorded_case)) {
    if (entry_args == nullptr || case_args == nullptr)
      return entry_args == nullptr && case_args == nullptr;
    return *entry_args == *case_args;
  }
  if (inputs.language != Language::Python && inputs.language != Language::Ruby) return false;
  if (case_args == nullptr || !case_args->is_array()) return false;
  json::Array joined = case_args->as_array();
  // has_kwargs was true to get here, so the member exists and can be dereferenced. The push goes
  // to a copy, which leaves the recorded case unchanged.
  joined.push_back(*member(recorded_case, "kwargs"));
  const json::Value want(std::move(joined));
  // `want` holds an array, so an entry without args does not match a case that has keywords.
  if (!(entry_args != nullptr ? *entry_args == want : want.is_null())) return false;
  // A case of the function recorded without keywords and with the same positional arguments
  // makes the entry ambiguous.
  for (const json::Value& other : inputs.cases) {
    const json::Value* fn = member(other, "fn");
    // The recorded case may itself be in inputs.cases; as it has keywords, it is skipped here and
    // cannot make its own entry ambiguous.
    if (fn == nullptr || !fn->is_string() || fn->as_string() != spec.function || has_kwargs(other))
      continue;
    const json::Value* other_args = member(other, "args");
    if (other_args != nullptr && *other_args == *case_args) return false;
  }
  return true;
}

}  // namespace

bool convert_markers(const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                     std::string_view type) {
  return inputs.language == Language::Ts && !spec.port_uses_json &&
         !surface::mentions_json_value(type);
}

std::string value_display(const json::Value& value) {
  // known_alternatives calls this while it collects, so an exception let through here would lose
  // the whole list over one display text.
  try {
    return json::to_string(value);
  } catch (...) {
    return "<value>";
  }
}

// A non-empty error_type wins in every language, even for Go, where the sentinel is then not read.
// Failing that, Python takes the kind before the first colon, so "ValueError: bad input" gives
// Typed ValueError, while "no colon" and "my error: x" give Any. Go keeps the whole text, and the
// other languages accept Any.
ExpectedError expected_error_of_case(const json::Value& outcome, Language language) {
  const json::Value* error_type = member(outcome, "error_type");
  if (error_type != nullptr && error_type->is_string() && !error_type->as_string().empty())
    return expected_error::Typed{error_type->as_string()};
  const json::Value* error = member(outcome, "error");
  if (language == Language::Python) {
    if (error != nullptr && error->is_string()) {
      const std::string& text = error->as_string();
      size_t colon = text.find(':');
      if (colon != std::string::npos)
        if (std::optional<std::string> kind = python_kind(std::string_view(text).substr(0, colon)))
          return expected_error::Typed{*kind};
    }
    return expected_error::Any{};
  }
  if (language == Language::Go) {
    if (error == nullptr || !error->is_string()) return expected_error::Any{};
    const json::Value* sentinel = member(outcome, "sentinel");
    std::optional<std::string> name;
    // A sentinel that is not a string counts as absent; the text is still kept.
    if (sentinel != nullptr && sentinel->is_string()) name = sentinel->as_string();
    return expected_error::GoError{error->as_string(), name};
  }
  return expected_error::Any{};
}

ExpectedError own_expected_error(const json::Value& recorded_case, Language language,
                                 bool messages) {
  ExpectedError expected = expected_error_of_case(recorded_case, language);
  const auto* typed = std::get_if<expected_error::Typed>(&expected);
  // Only a Typed expectation can take a message; Any and GoError come back unchanged even when
  // `messages` is set.
  if (!messages || typed == nullptr) return expected;
  const json::Value* error = member(recorded_case, "error");
  std::string message = error != nullptr && error->is_string() ? error->as_string() : "";
  // Python's recorded text can carry the kind in front, so everything through the first ": " is
  // dropped: "ValueError: bad input" leaves "bad input". Text without that separator, and text of
  // other languages, is kept whole.
  if (language == Language::Python) {
    size_t sep = message.find(": ");
    if (sep != std::string::npos) message = message.substr(sep + 2);
  }
  return expected_error::TypedMessage{typed->error_type, message};
}

KnownAlternatives known_alternatives(const json::Value& recorded_case,
                                     const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                                     bool& needs_json_helpers) {
  KnownAlternatives out;
  // `n` also counts the entries that are skipped, because it is the index the alternatives carry:
  // if entry 0 is for another function, a match at the next entry has known_diff 1.
  for (size_t n = 0; n < inputs.known_diffs.size(); ++n) {
    const json::Value& entry = inputs.known_diffs[n];
    const json::Value* fn = member(entry, "fn");
    if (fn == nullptr || !fn->is_string() || fn->as_string() != spec.function) continue;
    if (!entry_args_match(entry, recorded_case, inputs, spec)) continue;
    const json::Value* actual = member(entry, "actual");
    if (actual == nullptr) continue;
    if (const json::Value* error = member(*actual, "error");
        error != nullptr && error->is_string()) {
      ExpectedError expected;
      // Go goes through expected_error_of_case to keep its sentinel, which Listed has no field
      // for. Other languages get Listed, which holds the recorded text together with the type, if
      // one is given.
      if (inputs.language == Language::Go) {
        expected = expected_error_of_case(*actual, Language::Go);
      } else {
        std::optional<std::string> type;
        const json::Value* error_type = member(*actual, "error_type");
        if (error_type != nullptr && error_type->is_string() && !error_type->as_string().empty())
          type = error_type->as_string();
        expected = expected_error::Listed{error->as_string(), type};
      }
      // The first entry with a given error keeps its index, and a later equal one adds nothing. Ok
      // alternatives are not compared, so equal ones can repeat.
      bool seen = false;
      for (const ErrorAlternative& alt : out.errors)
        seen = seen || alt.error == expected;
      if (!seen) out.errors.push_back({std::move(expected), n});
    }
    if (const json::Value* ok = member(*actual, "ok")) {
      // A value that cannot be rendered as the result type is skipped silently: the string "not an
      // f64" adds no alternative for f64.
      if (auto rendered = render_value_literal(*ok, spec.result_type,
                                               convert_markers(inputs, spec, spec.result_type),
                                               needs_json_helpers))
        out.oks.push_back({rendered->literal, value_display(*ok), n});
    }
  }
  return out;
}

std::string describe_expected_error(const ExpectedError& expected) {
  using namespace expected_error;
  if (std::holds_alternative<Any>(expected)) return "Err(...)";
  if (const auto* typed = std::get_if<Typed>(&expected))
    return "Err(" + typed->error_type + ": ...)";
  if (const auto* typed = std::get_if<TypedMessage>(&expected))
    return "Err(" + typed->error_type + ": " + rust_string_literal(typed->message) + ")";
  if (const auto* go = std::get_if<GoError>(&expected)) {
    if (go->sentinel) return "Err(" + *go->sentinel + " / " + rust_string_literal(go->text) + ")";
    return "Err(" + rust_string_literal(go->text) + ")";
  }
  // Listed is the one alternative left, so std::get cannot throw here. Its error_type is not
  // shown.
  return "Err(" + rust_string_literal(std::get<Listed>(expected).text) + ")";
}

// The order of `conditions` matters: when one without an index holds, the known differences of
// those after it are not recorded. The emitted lines expect used_known to be in scope. With no
// conditions only the declaration is written, and the flag stays false.
void write_flag_chain(std::string& out, std::string_view indent,
                      const std::vector<FlagCondition>& conditions, std::string_view flag) {
  const std::string in(indent);
  out += in + "let mut " + std::string(flag) + " = false;\n";
  for (size_t i = 0; i < conditions.size(); ++i) {
    const FlagCondition& c = conditions[i];
    if (i == 0) {
      out += in + "if " + c.text + " {\n";
    } else {
      out.pop_back();  // "} else if" on the closing line of the previous branch
      out += " else if " + c.text + " {\n";
    }
    out += in + "    " + std::string(flag) + " = true;\n";
    if (c.known_diff) {
      const std::string n = std::to_string(*c.known_diff);
      // The emitted contains check keeps an index from being pushed twice when several chains
      // accept through the same known difference.
      out += in + "    if !used_known.contains(&" + n + ") {\n";
      out += in + "        used_known.push(" + n + ");\n";
      out += in + "    }\n";
    }
    // The newline must stay the last character, since the next round pops it to continue on the
    // same line.
    out += in + "}\n";
  }
}

// An empty list still gives a complete constant, which is needed because the condition for a
// GoError names GO_SENTINELS whatever the entries are.
std::string go_sentinels_const(const std::vector<GoSentinel>& entries) {
  auto option = [](const std::optional<std::string>& text) {
    return text ? "Some(" + rust_string_literal(*text) + ")" : std::string("None");
  };
  std::string out = "\nconst GO_SENTINELS: &[(&str, Option<&str>, Option<&str>)] = &[\n";
  for (const GoSentinel& entry : entries)
    out += "    (" + rust_string_literal(entry.name) + ", " + option(entry.text) + ", " +
           option(entry.alias) + "),\n";
  return out + "];\n";
}

}  // namespace zelvane::diffing

namespace zelvane::diffing {

std::string_view error_language_key(Language language) {
  return facts_of(language).batch_error_key;
}

std::string error_condition_text(const ExpectedError& expected, Language language) {
  using namespace expected_error;
  const std::string lang = rust_string_literal(error_language_key(language));
  // Any does not accept everything: the emitted condition still refuses an error that
  // is_rust_panic_err recognises.
  if (std::holds_alternative<Any>(expected)) return "!is_rust_panic_err(&err)";
  if (const auto* typed = std::get_if<Typed>(&expected))
    return "error_matches_typed(" + lang + ", &err, " + rust_string_literal(typed->error_type) +
           ")";
  // The outer parentheses keep the two tests together as one operand when the condition is placed
  // in a larger expression, such as a negation.
  if (const auto* typed = std::get_if<TypedMessage>(&expected))
    return "(error_matches_typed(" + lang + ", &err, " + rust_string_literal(typed->error_type) +
           ") && error_message(" + lang + ", &err) == " + rust_string_literal(typed->message) + ")";
  if (const auto* go = std::get_if<GoError>(&expected))
    return "go_error_matches(&err, " + rust_string_literal(go->text) + ", " +
           (go->sentinel ? "Some(" + rust_string_literal(*go->sentinel) + ")" : "None") +
           ", GO_SENTINELS)";
  const auto& listed = std::get<Listed>(expected);
  return "listed_error_matches(" + lang + ", &err, " + rust_string_literal(listed.text) + ", " +
         (listed.error_type ? "Some(" + rust_string_literal(*listed.error_type) + ")" : "None") +
         ")";
}

}  // namespace zelvane::diffing
