// One PHP function or method as an exported-function record: parameters, declared and PHPDoc
// types as type texts, defaults, by-reference parameters, the prototype and the blocker note.
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>

#include "base/ascii.h"
#include "base/text.h"
#include "effects/blank.h"
#include "effects/effect_notes.h"
#include "effects/patterns.h"
#include "languages/php/front/front_end.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

// The depth change of a bracket character.
int bracket_step(char c) {
  if (c == '(' || c == '<' || c == '[' || c == '{') return 1;
  if (c == ')' || c == '>' || c == ']' || c == '}') return -1;
  return 0;
}

// Array brackets bind tighter than a union, so `int | undefined` has to become `(int |
// undefined)[]`. A space is taken as the sign that parentheses are needed.
std::string array_of(std::string_view element) {
  if (element.find(' ') != std::string_view::npos) return fmt::format("({})[]", element);
  return fmt::format("{}[]", element);
}

// Types nested deeper than this map to "unknown".
constexpr int kMaxTypeDepth = 64;

std::string type_to_ts(std::string_view text, int depth);

// One argument is the element type; two are key and value. `array<string, int>` gives
// `Record<string, int>`, and `array<int, string>` gives `string[]`. Other keys and other argument
// counts give `unknown`.
std::string generic_to_ts(std::string_view inner, int depth) {
  std::vector<std::string> args = php_split_top_level(inner, ',');
  if (args.size() == 1) return array_of(type_to_ts(args[0], depth));
  if (args.size() != 2) return "unknown";
  std::string key = type_to_ts(args[0], depth);
  std::string value = type_to_ts(args[1], depth);
  if (key == "string") return fmt::format("Record<string, {}>", value);
  if (key == "int") return array_of(value);
  return "unknown";
}

// Accepts an optional sign and decimal digits that fit 64 bits. `9223372036854775808` is one too
// large, so `default_literal_type` goes on to the float test and calls it `number`, as PHP itself
// turns such a literal into a float.
bool is_int_literal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // `strtoll` needs a terminated string, which a view does not promise. The digits are already
  // checked, so the call serves only to detect overflow.
  std::string copy(text);
  // `strtoll` sets `errno` only on failure, so an older `ERANGE` would otherwise be read as this
  // call's.
  errno = 0;
  char* end = nullptr;
  std::strtoll(copy.c_str(), &end, 10);
  return errno != ERANGE;
}

// Digits may stand on either side of the point, so `1.`, `.5` and `1e3` pass, while `.` has no
// digits and `1e` has no exponent.
bool is_float_literal(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  std::string lower = ascii_lower(rest);
  if (syntax::one_of(lower, {"inf", "infinity", "nan"})) return true;
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
    ++i;
    ++digits;
  }
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
      ++i;
      ++exponent;
    }
    if (exponent == 0) return false;
  }
  // Leftover characters mean that this is no single number: `1.5.2` stops at the second point.
  return i == rest.size();
}

// The integer test comes before the float test, which plain digits would pass too. A `null`
// default gives `unknown` here; `php_function_record` then adds the `undefined` part.
std::string default_literal_type(std::string_view text) {
  text = trim(text);
  if (text.starts_with("\"") || text.starts_with("'")) return "string";
  std::string lower = ascii_lower(text);
  if (lower == "true" || lower == "false") return "boolean";
  if (is_int_literal(text)) return "int";
  if (is_float_literal(text)) return "number";
  if (text.starts_with("[")) return "unknown[]";
  return "unknown";
}

std::string_view strip_leading_question_marks(std::string_view text) {
  while (text.starts_with("?"))
    text.remove_prefix(1);
  return text;
}

// The pieces of `text` cut at every character of `separators`.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  // Empty pieces are kept and there is always at least one, so `a||b` gives `a`, an empty piece
  // and `b`, and empty text gives one empty piece. The pieces are views into `text`.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find_first_of(separators, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::optional<TSNode> previous_named_sibling(TSNode node) {
  TSNode previous = ts_node_prev_named_sibling(node);
  if (ts_node_is_null(previous)) return std::nullopt;
  return previous;
}

// Maps one PHP type to a type text, calling itself for nested parts. `int` stays `int` rather than
// becoming `number`, and `generic_to_ts` relies on that to recognise list keys. Class names and
// other unlisted types give `unknown`, which callers read as no usable mapping.
std::string type_to_ts(std::string_view text, int depth) {
  // Each level receives the raised count, so deeply nested input ends in `unknown` instead of
  // using up the stack.
  if (++depth > kMaxTypeDepth) return "unknown";
  text = trim(text);
  while (text.starts_with("\\"))
    text.remove_prefix(1);
  if (text.starts_with("?"))
    return fmt::format("{} | undefined", type_to_ts(text.substr(1), depth));
  // Unions are split before the `[]` suffix is looked at. In `int|string[]` the brackets belong to
  // `string` alone; the other order would make an array of the whole union.
  std::vector<std::string> pieces = php_split_top_level(text, '|');
  if (pieces.size() >= 2) {
    std::string joined;
    for (const std::string& piece : pieces) {
      if (!joined.empty()) joined += " | ";
      joined += type_to_ts(piece, depth);
    }
    return joined;
  }
  if (text.size() > 1 && text.ends_with("[]"))
    return array_of(type_to_ts(text.substr(0, text.size() - 2), depth));
  for (std::string_view prefix :
       {"list<", "array<", "iterable<", "non-empty-list<", "non-empty-array<"}) {
    // The closing `>` accounts for the extra 1 in the length, so `list<string>` passes on
    // `string`.
    if (text.size() > prefix.size() && text.starts_with(prefix) && text.ends_with(">"))
      return generic_to_ts(text.substr(prefix.size(), text.size() - prefix.size() - 1), depth);
  }
  std::string lower = ascii_lower(text);
  if (syntax::one_of(lower, {"int", "integer", "positive-int", "negative-int", "non-negative-int"}))
    return "int";
  if (syntax::one_of(lower, {"float", "double"})) return "number";
  if (syntax::one_of(lower, {"string", "class-string", "numeric-string", "non-empty-string"}))
    return "string";
  if (syntax::one_of(lower, {"bool", "boolean", "true", "false"})) return "boolean";
  if (syntax::one_of(lower, {"null", "void"})) return "undefined";
  if (syntax::one_of(lower, {"array", "iterable"})) return "unknown[] | Record<string, unknown>";
  return "unknown";
}

}  // namespace

std::vector<std::string> php_split_top_level(std::string_view text, char separator) {
  return split_outside_brackets(text, separator, "(<[{", ")>]}");
}

std::string php_type_to_ts_type(std::string_view text) {
  return type_to_ts(text, 0);
}

// True when the declared type says no more than "some array": `array`, `?array` and `array|null`
// pass, `array|string` does not. `php_function_record` then prefers a PHPDoc type, which can name
// the elements.
bool php_type_is_container(std::string_view type) {
  for (std::string_view piece : split_any(strip_leading_question_marks(trim(type)), "|")) {
    std::string lower = ascii_lower(trim(piece));
    if (!syntax::one_of(lower, {"array", "iterable", "null"})) return false;
  }
  return true;
}

// True only when each part of the type is on the built-in list below; one class name is enough to
// fail. Parentheses are peeled off because cutting `(A&B)|null` leaves the pieces `(A`, `B)` and
// `null`.
bool php_type_is_plain(std::string_view type) {
  for (std::string_view piece : split_any(strip_leading_question_marks(trim(type)), "|&")) {
    piece = trim(piece);
    while (!piece.empty() && (piece.front() == '(' || piece.front() == ')'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '(' || piece.back() == ')'))
      piece.remove_suffix(1);
    std::string lower = ascii_lower(piece);
    if (!syntax::one_of(lower, {"int", "bool", "null", "true", "void", "float", "array", "mixed",
                                "false", "never", "string"})) {
      return false;
    }
  }
  return true;
}

// Turns a doc comment into one line of text per tag. `@param int $a first`, continued on the next
// line by ` *   number`, gives `@param int $a first number`. Any `@` starts a new entry, including
// one inside a description.
std::vector<std::string> php_doc_tags(std::string_view doc) {
  while (doc.starts_with("/**"))
    doc.remove_prefix(3);
  while (doc.ends_with("*/"))
    doc.remove_suffix(2);
  std::vector<std::string> tags;
  std::vector<std::string_view> pieces = split_any(doc, "@");
  // Piece 0 is the text before the first `@`, the summary, and belongs to no tag.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string joined;
    bool first = true;
    for (std::string_view line : split_any(pieces[i], "\n")) {
      line = trim(line);
      while (line.starts_with("*"))
        line.remove_prefix(1);
      line = trim(line);
      if (!first) joined += ' ';
      joined += line;
      first = false;
    }
    // The star that opens the next tag's line ends up in this piece as an empty last line, and the
    // trim removes the space it left.
    tags.push_back(fmt::format("@{}", trim(joined)));
  }
  return tags;
}

// Cuts at the first whitespace outside brackets, so `array<string, int> $map the map` gives
// `array<string, int>` and `$map the map`. Text without such a gap is all type with an empty rest;
// blank text gives nothing.
std::optional<std::pair<std::string, std::string>> split_doc_type(std::string_view text) {
  text = trim_start(text);
  if (text.empty()) return std::nullopt;
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = effects::char_at(text, i);
    std::size_t width = 1;
    while (i + width < text.size() && (static_cast<unsigned char>(text[i + width]) & 0xC0) == 0x80)
      ++width;
    if (depth == 0 && is_whitespace(c)) {
      return std::pair{std::string(text.substr(0, i)),
                       std::string(trim_start(text.substr(i + width)))};
    }
    // Only ASCII characters may reach the cast: U+0128 cut to one byte would be 0x28, an opening
    // parenthesis, and would upset the depth.
    if (c < 0x80) depth += bracket_step(static_cast<char>(c));
    i += width;
  }
  return std::pair{std::string(trim_end(text)), std::string()};
}

// Takes the name without its `$`. The first tag naming the parameter wins, and its mapped type may
// itself be `unknown`.
std::optional<std::string> php_doc_param_type(const std::vector<std::string>& tags,
                                              std::string_view name) {
  std::string wanted = fmt::format("${}", name);
  for (const std::string& tag : tags) {
    if (!tag.starts_with("@param ")) continue;
    // 7 is the length of `@param ` with its space.
    auto split = split_doc_type(std::string_view(tag).substr(7));
    if (!split) continue;
    std::string_view rest = split->second;
    std::size_t end = 0;
    while (end < rest.size() && !is_whitespace(effects::char_at(rest, end)))
      ++end;
    // The whole word has to match, so a tag for `$ab` is not taken for `$a`.
    if (rest.substr(0, end) == wanted) return php_type_to_ts_type(split->first);
  }
  return std::nullopt;
}

// Builds the whole record, and returns nothing only when the node has no name. A missing or
// unmappable type does not fail the record; it ends as `unknown`. Blockers are also only recorded,
// so parameters and prototype are filled in for functions that cannot be bridged. The order of the
// checks decides which blocker is reported.
std::optional<model::ExportedFn> php_function_record(std::string_view path, std::string_view prefix,
                                                     std::string_view separator, TSNode node,
                                                     std::string_view source) {
  auto name_node = syntax::child_by_field(node, "name");
  if (!name_node) return std::nullopt;
  model::ExportedFn fn;
  fn.name = std::string(syntax::node_text(*name_node, source));
  fn.file = std::string(path);
  fn.line = syntax::node_line(node);

  std::vector<std::string> tags;
  if (auto previous = previous_named_sibling(node);
      previous && syntax::node_kind(*previous) == "comment" &&
      syntax::node_text(*previous, source).starts_with("/**")) {
    tags = php_doc_tags(syntax::node_text(*previous, source));
  }
  std::optional<std::string> doc_return;
  for (const std::string& tag : tags) {
    if (!tag.starts_with("@return ")) continue;
    if (auto split = split_doc_type(std::string_view(tag).substr(8))) {
      doc_return = php_type_to_ts_type(split->first);
      break;
    }
  }
  auto return_type = syntax::child_by_field(node, "return_type");
  std::string_view declared_return = return_type ? syntax::node_text(*return_type, source) : "";
  fn.returns = doc_return.value_or("unknown");
  if (return_type) {
    std::string mapped = php_type_to_ts_type(declared_return);
    // A declared type beats PHPDoc unless it is a bare container and PHPDoc has a type. `: int`
    // wins over `@return string`, but `: array` with `@return string[]` gives `string[]`. A
    // declared class maps to `unknown`, so the PHPDoc type, if there is one, stays.
    if ((!php_type_is_container(declared_return) || !doc_return) && mapped != "unknown")
      fn.returns = std::move(mapped);
  }

  std::optional<std::string>& blocker = fn.blocker;
  auto note = [&](std::string text) {
    // The first note is kept and later ones are dropped, so moving a check changes which reason
    // the user sees.
    if (!blocker) blocker = std::move(text);
  };
  if (fn.name.size() >= 2 && fn.name.starts_with("__"))
    note(fmt::format("`{}` is a magic method", fn.name));
  if (separator == "::") {
    for (TSNode child : syntax::node_children(node)) {
      if (syntax::node_kind(child) == "reference_modifier") {
        note("returns by reference (`&`), so the wrapper cannot preserve the reference");
        break;
      }
    }
  }

  std::string_view parameter_text;
  auto parameters = syntax::child_by_field(node, "parameters");
  if (parameters) {
    parameter_text = syntax::node_text(*parameters, source);
    if (parameter_text.starts_with("(") && parameter_text.ends_with(")") &&
        parameter_text.size() >= 2) {
      parameter_text = parameter_text.substr(1, parameter_text.size() - 2);
    }
    for (TSNode child : syntax::node_children(*parameters)) {
      std::string_view kind = syntax::node_kind(child);
      // A variadic or otherwise unusual parameter is noted and left out of `fn.params`. That list
      // can therefore be shorter than the prototype's, but a blocker is then set.
      if (kind == "variadic_parameter") {
        note("takes `...$args`");
        continue;
      }
      if (kind != "simple_parameter") {
        note(fmt::format("parameter `{}`", syntax::node_text(child, source)));
        continue;
      }
      model::Param param;
      if (auto name = syntax::child_by_field(child, "name")) {
        std::string_view text = syntax::node_text(*name, source);
        while (text.starts_with("$"))
          text.remove_prefix(1);
        param.name = std::string(text);
      }
      // The text test catches `&$x`; the child test below also catches a `&` set apart from the
      // name by a space.
      bool by_reference = syntax::node_text(child, source).find("&$") != std::string_view::npos;
      for (TSNode part : syntax::node_children(child)) {
        by_reference = by_reference || syntax::node_kind(part) == "reference_modifier";
      }
      if (by_reference) fn.mutates.push_back(param.name);
      auto default_value = syntax::child_by_field(child, "default_value");
      if (default_value) {
        param.optional = true;
        param.default_value = std::string(syntax::node_text(*default_value, source));
      }
      std::optional<std::string> doc_type = php_doc_param_type(tags, param.name);
      std::optional<std::string> ts_type;
      if (auto type = syntax::child_by_field(child, "type")) {
        std::string_view declared = syntax::node_text(*type, source);
        // This comes before the plain-type test because `callable` and `Closure` fail that test
        // too, and the first note wins.
        if (declared.find("callable") != std::string_view::npos ||
            declared.find("Closure") != std::string_view::npos) {
          note(fmt::format("takes a callable `${}`", param.name));
        }
        if (!php_type_is_plain(declared))
          note(fmt::format("takes an object `${}` (`{}`)", param.name, declared));
        // A bare `array $ids` with `@param int[] $ids` skips the declared type, so the PHPDoc
        // `int[]` is used below.
        if (!(php_type_is_container(declared) && doc_type)) {
          std::string mapped = php_type_to_ts_type(declared);
          if (mapped != "unknown") ts_type = std::move(mapped);
        }
      }
      // The sources are tried in order: declared type, PHPDoc, then the default value. An untyped,
      // undocumented `$n = 5` ends as `int`.
      if (!ts_type) ts_type = doc_type;
      if (!ts_type && param.default_value) ts_type = default_literal_type(*param.default_value);
      param.ts_type = ts_type.value_or("unknown");
      // A `null` default lets the parameter be absent whatever its type says: `string $s = null`
      // becomes `string | undefined`, while `?string` already has that part and is left alone.
      if (param.default_value && ascii_lower(*param.default_value) == "null" &&
          param.ts_type.find("undefined") == std::string::npos) {
        param.ts_type = fmt::format("{} | undefined", param.ts_type);
      }
      fn.params.push_back(std::move(param));
    }
  }

  // Checked after the parameters, so a problem with a parameter is reported ahead of one with the
  // return type.
  if (return_type && !php_type_is_plain(declared_return))
    note(fmt::format("returns an object (`{}`)", declared_return));
  if (auto body = syntax::child_by_field(node, "body"); body && php_contains_yield(*body))
    note("is a generator (`yield`)");
  if (auto body = syntax::child_by_field(node, "body")) {
    if (auto read = php_last_error_read(*body, source)) {
      note(
          fmt::format("uses state outside its arguments (`{}()`, the interpreter's last error): "
                      "it answers what an earlier call left",
                      read->name));
    }
  }
  std::string_view whole = syntax::node_text(node, source);
  // The search for effects in the source text runs only when nothing has blocked the function yet.
  // It needs the parameter names, so it must follow the loop above.
  if (!blocker) {
    std::vector<std::string> names;
    for (const model::Param& p : fn.params)
      names.push_back(p.name);
    blocker = effects::effect_blocker_note(Language::Php, names, whole, true);
  }
  // Unlike the effect note, this is worked out for blocked functions too.
  fn.prints = surface::mutated_params(Language::Php, fn.params, whole).prints;
  std::string qualifier = prefix.empty() ? "" : fmt::format("{}{}", prefix, separator);
  // The parameter text is the PHP source without its outer parentheses, which are put back here,
  // so defaults and types appear as written: `Foo::bar(int $a, $b = 2)`. Without a prefix the
  // separator is left out too.
  fn.prototype = fmt::format("{}{}({})", qualifier, fn.name, parameter_text);
  return fn;
}

}  // namespace zelvane::front_end
