/*
 * Takes one call expression and works out which environment variables it reads through decouple,
 * environs, Flask or Quart, or Starlette. The entry point tries decouple first and environs
 * otherwise, then hands the same call to the Flask and Starlette readers, which return without
 * recording when the call is not theirs. A name given as a string literal becomes a found item,
 * with any known prefix in front; a name or prefix that can't be read becomes a caveat. Results go
 * into the shared context, which also holds the names bound to environs objects, so those names
 * must be there before the calls that use them are read.
 */
#include "languages/python/obligations/config_reads.h"

#include <algorithm>
#include <vector>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/passes.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

const std::string kNameNotLiteral = "environment variable name is not a string literal";

std::string default_note(const PyFileContext& context, TSNode node) {
  return "default " + py_short_quote(text_of(context, node));
}

void env_caveat(PyFileContext& context, std::string text, std::uint32_t line) {
  push_caveat(context, std::move(text), line, Family::Env);
}

// The prefixes of the `with env.prefixed(...)` blocks around a call, outermost first; none when
// one of them is not a literal.
std::optional<std::string> environs_prefix(const PyFileContext& context, TSNode call) {
  // Filled innermost first, because the walk climbs from the call, and joined in reverse. For
  // `env.str("C")` inside a "B_" block inside an "A_" block this holds "B_", "A_" and the result
  // is "A_B_".
  std::vector<std::string> prefixes;
  std::uint32_t start = ts_node_start_byte(call);
  std::uint32_t end = ts_node_end_byte(call);
  TSNode above = ts_node_parent(call);
  for (int level = 0; level < 4096 && !ts_node_is_null(above); ++level) {
    if (node_kind(above) == "with_statement") {
      auto body = py_child(above, PyField::Body);
      // The call must lie within the body, not merely under the with statement: a call in the
      // header is evaluated before that block's prefix takes effect.
      if (body && ts_node_start_byte(*body) <= start && ts_node_end_byte(*body) >= end) {
        std::vector<TSNode> items = py_with_items(above);
        // One with statement enters its items from left to right, so reading them backwards keeps
        // the innermost-first order that the final join relies on.
        for (auto item = items.rbegin(); item != items.rend(); ++item) {
          auto value = py_child(*item, PyField::Value);
          if (!value) continue;
          TSNode node = *value;
          // `with env.prefixed("A_") as e` wraps the call in an as_pattern, whose first child is
          // the call itself.
          if (node_kind(node) == "as_pattern") {
            auto first = syntax::first_child_node(node);
            if (!first) continue;
            node = *first;
          }
          if (node_kind(node) != "call") continue;
          auto parts = py_method_call_parts(context, node);
          if (!parts || parts->second != "prefixed" || !py_is_environs_env(context, parts->first))
            continue;
          auto prefix = py_call_argument(py_call_arguments(context, node), 0, "prefix");
          auto literal = prefix ? py_string_value(*prefix, context.source) : std::nullopt;
          // One unreadable prefix makes the full name unknowable, so the result is none. That
          // differs from an empty string, which means no prefix block applies.
          if (!literal) return std::nullopt;
          prefixes.push_back(std::move(*literal));
        }
      }
    }
    above = ts_node_parent(above);
  }
  std::string joined;
  for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix)
    joined += *prefix;
  return joined;
}

// Returns false only when the receiver is not an environs object; a method that records nothing
// still gives true.
bool read_environs(PyFileContext& context, TSNode call, std::uint32_t line) {
  auto parts = py_method_call_parts(context, call);
  if (!parts || !py_is_environs_env(context, parts->first)) return false;
  const std::string& method = parts->second;
  CallArguments arguments = py_call_arguments(context, call);
  if (one_of(method, {"str", "int", "url", "bool", "list", "dict", "json", "date", "time", "uuid",
                      "path", "enum", "float", "decimal", "datetime", "timedelta", "log_level"})) {
    auto prefix = environs_prefix(context, call);
    if (!prefix) {
      // This path returns before py_record_library_env_read, which otherwise adds the detector, so
      // it is added here.
      add_detector(context, Family::Env, "environs");
      env_caveat(context,
                 "environs reads this variable under a prefix that is not a string literal; it is "
                 "not enumerated",
                 line);
      return true;
    }
    py_record_library_env_read(context, arguments, "name", "environs", line, *prefix);
  } else if (method == "prefixed") {
    auto prefix = py_call_argument(arguments, 0, "prefix");
    bool literal = prefix && py_string_value(*prefix, context.source);
    // A literal prefix on a with item needs no caveat, since environs_prefix applies it to the
    // reads in the body. Used any other way, the prefix can't be tied to particular reads.
    if (!literal || !py_is_with_item_value(call))
      env_caveat(context, "environs reads its variables under a prefix; they are not enumerated",
                 line);
  }
  return true;
}

void read_flask_config(PyFileContext& context, TSNode call, std::uint32_t line) {
  auto parts = py_method_call_parts(context, call);
  if (!parts || !one_of(parts->second, {"from_envvar", "from_prefixed_env"})) return;
  TSNode object = parts->first;
  // A receiver ending in `.config`, as in `app.config.from_envvar(...)`, is accepted without an
  // import. Any other receiver counts only if the file imports flask or quart.
  bool config_object = node_kind(object) == "attribute" &&
                       syntax::field_text(object, "attribute", context.source) == "config";
  if (!config_object && !imports_module(context, "flask") && !imports_module(context, "quart"))
    return;
  add_detector(context, Family::Env, "flask");
  CallArguments arguments = py_call_arguments(context, call);
  if (parts->second == "from_envvar") {
    auto name = py_call_argument(arguments, 0, "variable_name");
    auto literal = name ? py_string_value(*name, context.source) : std::nullopt;
    if (!literal) return env_caveat(context, kNameNotLiteral, line);
    push_found(context, std::move(*literal), std::nullopt,
               "path of a Flask config file (from_envvar)", line, Family::Env);
    return;
  }
  auto prefix = py_call_argument(arguments, 0, "prefix");
  // With no argument the prefix stays "FLASK_"; a literal "MYAPP" becomes "MYAPP_". The text for a
  // non-literal ends in ")", so the trailing underscore is what selects the caveat's wording
  // below.
  std::string text = "FLASK_";
  if (prefix) {
    auto literal = py_string_value(*prefix, context.source);
    text = literal ? *literal + "_"
                   : "a prefix that is not a literal (" +
                         py_short_quote(text_of(context, *prefix)) + ")";
  }
  env_caveat(context,
             text.ends_with("_") ? "Flask reads every environment variable that starts with " +
                                       text + " (from_prefixed_env); they are not enumerated"
                                 : "Flask reads every environment variable under " + text +
                                       " (from_prefixed_env); they are not enumerated",
             line);
}

void read_starlette(PyFileContext& context, TSNode call, std::uint32_t line) {
  auto function = py_child(call, PyField::Function);
  if (!function) return;
  // Both `config("KEY")` and `config.get("KEY")` are reads; a call to another method leaves the
  // target empty and is ignored.
  std::optional<TSNode> target;
  auto parts = py_method_call_parts(context, call);
  if (!parts)
    target = *function;
  else if (parts->second == "get")
    target = parts->first;
  if (!target) return;
  StarletteConfig config = starlette_config_of(context, *target);
  if (config.state == StarletteConfig::State::NotAConfig) return;
  add_detector(context, Family::Env, "starlette");
  // In this state config.text is only shown in the caveat; past this branch it is the prefix put
  // before the key.
  if (config.state == StarletteConfig::State::PrefixUnknown) {
    env_caveat(context,
               "starlette Config reads its variables under a prefix that is not known (" +
                   config.text + "); they are not enumerated",
               line);
    return;
  }
  CallArguments arguments = py_call_arguments(context, call);
  auto key = py_call_argument(arguments, 0, "key");
  auto literal = key ? py_string_value(*key, context.source) : std::nullopt;
  if (!literal) return env_caveat(context, kNameNotLiteral, line);
  // The default is the third positional argument, after the key and the cast: `config("DEBUG",
  // bool, False)` takes its note from `False`. With fewer than three, only the keyword can supply
  // it.
  std::optional<TSNode> fallback = arguments.positional.size() < 3
                                       ? py_keyword_argument(arguments, "default")
                                       : std::optional<TSNode>(arguments.positional[2]);
  std::optional<std::string> detail;
  if (fallback) detail = default_note(context, *fallback);
  push_found(context, config.text + *literal, std::nullopt, std::move(detail), line, Family::Env);
}

}  // namespace

// Shared by the decouple and environs readers. The detector is added before the name is checked,
// so a call with a non-literal name still marks the library as used, next to its caveat. With
// prefix "A_" and name "PORT" the item is "A_PORT".
void py_record_library_env_read(PyFileContext& context, const CallArguments& arguments,
                                std::string_view key_keyword, std::string_view detector,
                                std::uint32_t line, const std::string& prefix) {
  add_detector(context, Family::Env, detector);
  std::optional<TSNode> key = arguments.positional.empty()
                                  ? py_keyword_argument(arguments, key_keyword)
                                  : std::optional<TSNode>(arguments.positional.front());
  auto literal = key ? py_string_value(*key, context.source) : std::nullopt;
  if (!literal) return env_caveat(context, kNameNotLiteral, line);
  // `env.int("PORT", 8000)` and `env.int("PORT", default=8000)` give the same note; the second
  // positional is consulted only when the keyword is absent.
  std::optional<TSNode> fallback = py_keyword_argument(arguments, "default");
  if (!fallback && arguments.positional.size() >= 2) fallback = arguments.positional[1];
  std::optional<std::string> detail;
  if (fallback) detail = default_note(context, *fallback);
  push_found(context, prefix + *literal, std::nullopt, std::move(detail), line, Family::Env);
}

// Accepts either a dotted name already listed in the context or a direct construction, as in
// `Env().str("X")`, whose callee resolves to environs.Env.
bool py_is_environs_env(const PyFileContext& context, TSNode expr) {
  if (auto dotted = py_dotted_text(expr, context.source);
      dotted && context.environs_names.contains(*dotted))
    return true;
  if (node_kind(expr) != "call") return false;
  auto function = py_child(expr, PyField::Function);
  auto origin = function ? py_object_origin(context, *function) : std::nullopt;
  return origin && *origin == "environs.Env";
}

bool py_is_with_item_value(TSNode call) {
  TSNode parent = ts_node_parent(call);
  if (ts_node_is_null(parent)) return false;
  if (node_kind(parent) == "with_item") return true;
  // With `as`, the with_item is the grandparent. It has to be checked because an as_pattern can
  // also occur outside a with statement.
  if (node_kind(parent) != "as_pattern") return false;
  TSNode above = ts_node_parent(parent);
  return !ts_node_is_null(above) && node_kind(above) == "with_item";
}

void py_read_config_library_call(PyFileContext& context, TSNode call) {
  auto function = py_child(call, PyField::Function);
  if (!function) return;
  std::uint32_t line = syntax::node_line(call);
  auto callee = py_object_origin(context, *function);
  // Compares the resolved origin of the callee, not its spelling in the source. The empty last
  // argument means the name is recorded without a prefix.
  if (callee && *callee == "decouple.config") {
    py_record_library_env_read(context, py_call_arguments(context, call), "option", "decouple",
                               line, "");
  } else {
    read_environs(context, call, line);
  }
  read_flask_config(context, call, line);
  read_starlette(context, call, line);
}

}  // namespace zelvane::obligations::python
