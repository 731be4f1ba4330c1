// Kotlin type texts in the bridge's vocabulary and as the Java types of the JVM wrapper.
#include <fmt/format.h>

#include "base/text.h"
#include "effects/blank.h"
#include "languages/kotlin/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Types nested deeper than this do not map.
constexpr int kMaxTypeDepth = 64;

// One wording for `Any`, `*` and `out *`, which all leave the value's type open.
constexpr std::string_view kAnyReason = "takes or returns `Any`: values of any type";

model::BridgeType refused(std::string reason) {
  return model::BridgeType::refused(std::move(reason));
}

// The rest after `keyword` and the white space that must follow it; none otherwise.
std::optional<std::string_view> strip_variance_keyword(std::string_view text,
                                                       std::string_view keyword) {
  // The text must be longer than the keyword so that there is a character after it to test. That
  // test keeps a name such as `outer.Item` from being read as `out` plus a type.
  if (text.size() <= keyword.size() || !text.starts_with(keyword)) return std::nullopt;
  if (!is_whitespace(effects::char_at(text, keyword.size()))) return std::nullopt;
  return trim_start(text.substr(keyword.size()));
}

// `base` and `simple` are views into the text given to `split_type`, so that text must outlive
// them; `args` owns its strings.
struct SplitType {
  std::string_view base;
  std::vector<std::string> args;
  std::string_view simple;
};

// For `kotlin.collections.Map<String, Int>` the base is `kotlin.collections.Map`, the simple name
// is `Map` and the arguments are the text between the outer brackets. Callers match on the simple
// name, so qualified and short spellings map alike.
SplitType split_type(std::string_view text) {
  SplitType split{.base = text};
  std::size_t open = text.find('<');
  if (open != std::string_view::npos && text.ends_with(">")) {
    // The 2 leaves out both brackets: `List<Int>` has 9 characters with `<` at 4, which gives 3
    // characters from position 5.
    split.args = split_kotlin_type_args(text.substr(open + 1, text.size() - open - 2));
    split.base = trim(text.substr(0, open));
  }
  std::size_t dot = split.base.rfind('.');
  split.simple = dot == std::string_view::npos ? split.base : split.base.substr(dot + 1);
  return split;
}

// A union needs parentheses, because in `string | undefined[]` the brackets would bind to
// `undefined` alone. A space is the sign of one; `Record<string, int>` has a space too and gets
// parentheses that change nothing.
std::string ts_array_of(std::string_view element) {
  if (element.find(' ') != std::string_view::npos) return fmt::format("({})[]", element);
  return fmt::format("{}[]", element);
}

// Kotlin's `Array<Int>` is `Integer[]` on the JVM, unlike `IntArray`, which is `int[]`.
std::string java_array_of_boxed(std::string_view type) {
  return fmt::format("{}[]", box_java_type(type));
}

model::BridgeType to_ts(std::string_view text, bool for_parameter, int depth);

// A missing argument is refused as a raw type. The depth is passed on as it is, since `to_ts`
// raises it on entry.
model::BridgeType arg_to_ts(const std::vector<std::string>& args, std::size_t at,
                            std::string_view simple, bool for_parameter, int depth) {
  if (at >= args.size()) return refused(fmt::format("raw `{}`", simple));
  return to_ts(args[at], for_parameter, depth);
}

// Peels the text from the outside in: variance, then `?`, then `[]`, then the generic type, with a
// recursive call for what remains. The first refusal inside is returned unchanged, so the reason
// names the innermost part at fault. `Map<String, List<Int?>>` becomes `Record<string, (int |
// undefined)[]>`.
model::BridgeType to_ts(std::string_view text, bool for_parameter, int depth) {
  if (++depth > kMaxTypeDepth) return refused(fmt::format("uses the class `{}`", trim(text)));
  std::string_view t = trim(text);
  if (t == "*") return refused(std::string(kAnyReason));
  // `out` is accepted only for parameters: `Array<out String>` maps to `string[]` as a parameter
  // and is refused as a result.
  while (auto rest = strip_variance_keyword(t, "out")) {
    if (!for_parameter || rest->empty()) return refused(fmt::format("uses a projection `{}`", t));
    t = trim(*rest);
    if (t == "*") return refused(std::string(kAnyReason));
  }
  if (strip_variance_keyword(t, "in")) return refused(fmt::format("uses a projection `{}`", t));
  // This has to come before `split_type`, which looks for a closing `>` at the very end and would
  // not find it in `List<Int>?`.
  if (t.ends_with("?")) {
    model::BridgeType inner = to_ts(t.substr(0, t.size() - 1), for_parameter, depth);
    if (!inner.ok) return inner;
    return {fmt::format("{} | undefined", inner.text)};
  }
  if (t.ends_with("[]")) {
    model::BridgeType inner = to_ts(t.substr(0, t.size() - 2), for_parameter, depth);
    if (!inner.ok) return inner;
    return {fmt::format("{}[]", inner.text)};
  }
  SplitType split = split_type(t);
  std::string_view simple = split.simple;
  if (syntax::one_of(simple, {"Int", "Long", "Byte", "Short"})) return {"int"};
  if (syntax::one_of(simple, {"Float", "Double"})) return {"number"};
  if (syntax::one_of(simple, {"String", "CharSequence"})) return {"string"};
  if (simple == "Boolean") return {"boolean"};
  if (syntax::one_of(simple, {"Unit", "Nothing"})) return {"void"};
  // The refusals from here to the function types exist for their wording: without them these names
  // would reach the last line and be refused as plain classes.
  if (simple == "Any") return refused(std::string(kAnyReason));
  if (simple == "Char") return refused("uses `Char`, a UTF-16 code unit");
  if (syntax::one_of(simple, {"Set", "HashSet", "MutableSet"}))
    return refused(fmt::format("uses `{}`, an unordered collection", simple));
  if (syntax::one_of(simple, {"Pair", "Triple"}))
    return refused(fmt::format("uses `{}`, no tuple in the dialect", simple));
  if (syntax::one_of(simple, {"Sequence", "Iterator"}))
    return refused(fmt::format("uses `{}`, a lazy sequence", simple));
  if (syntax::one_of(simple, {"ByteArray", "ShortArray", "FloatArray"}))
    return refused(fmt::format("uses `{}`, which the Java wire cannot carry yet", simple));
  if (syntax::one_of(simple, {"Function0", "Function1", "Function2"}))
    return refused("takes or returns a function");
  if (syntax::one_of(simple, {"IntArray", "LongArray"})) return {"int[]"};
  if (simple == "DoubleArray") return {"number[]"};
  if (simple == "BooleanArray") return {"boolean[]"};
  if (syntax::one_of(simple, {"List", "MutableList", "Collection", "Iterable", "Array"})) {
    model::BridgeType element = arg_to_ts(split.args, 0, simple, for_parameter, depth);
    if (!element.ok) return element;
    return {ts_array_of(element.text)};
  }
  if (syntax::one_of(simple, {"Map", "MutableMap", "LinkedHashMap"})) {
    model::BridgeType key = arg_to_ts(split.args, 0, simple, for_parameter, depth);
    if (!key.ok) return key;
    // The check is on the mapped key, so `CharSequence` passes as `string`, while `String?` has
    // become `string | undefined` and is refused.
    if (key.text != "string") return refused(fmt::format("`{}`: JSON object keys are strings", t));
    model::BridgeType value = arg_to_ts(split.args, 1, simple, for_parameter, depth);
    if (!value.ok) return value;
    return {fmt::format("Record<string, {}>", value.text)};
  }
  // A function type such as `(Int) -> Unit` has no brackets or dots to split on, so its whole text
  // arrives here as the simple name.
  if (simple.find(" -> ") != std::string_view::npos) return refused("takes or returns a function");
  return refused(fmt::format("uses the class `{}`", simple));
}

std::optional<std::string> to_java(std::string_view text, bool for_parameter, int depth);

// Java generics take reference types only, so the argument is boxed: `Int` maps to `int` and then
// to `Integer`.
std::optional<std::string> arg_to_java(const std::vector<std::string>& args, std::size_t at,
                                       bool for_parameter, int depth) {
  if (at >= args.size()) return std::nullopt;
  std::optional<std::string> mapped = to_java(args[at], for_parameter, depth);
  if (!mapped) return std::nullopt;
  return box_java_type(*mapped);
}

// Follows the same peeling order and depth limit as `to_ts` but gives no reason when a type does
// not map. It accepts types that `to_ts` refuses, such as `ByteArray`, so a result here does not
// mean that the bridge can carry the type.
std::optional<std::string> to_java(std::string_view text, bool for_parameter, int depth) {
  if (++depth > kMaxTypeDepth) return std::nullopt;
  std::string_view t = trim(text);
  if (t == "*" || strip_variance_keyword(t, "in")) return std::nullopt;
  // A parameter `List<out Int>` becomes `List<? extends Integer>`; boxing leaves the wildcard text
  // as it is.
  if (auto rest = strip_variance_keyword(t, "out")) {
    if (!for_parameter || rest->empty()) return std::nullopt;
    std::optional<std::string> inner = to_java(*rest, true, depth);
    if (!inner) return std::nullopt;
    return fmt::format("? extends {}", box_java_type(*inner));
  }
  // A Java primitive cannot hold null, so `Int?` becomes `Integer`; `String?` stays `String`.
  if (t.ends_with("?")) {
    std::optional<std::string> inner = to_java(t.substr(0, t.size() - 1), for_parameter, depth);
    if (!inner) return std::nullopt;
    return box_java_type(*inner);
  }
  if (t.ends_with("[]")) {
    std::optional<std::string> inner = to_java(t.substr(0, t.size() - 2), for_parameter, depth);
    if (!inner) return std::nullopt;
    return java_array_of_boxed(*inner);
  }
  SplitType split = split_type(t);
  std::string_view simple = split.simple;
  struct Row {
    std::string_view kotlin;
    std::string_view java;
  };
  static constexpr Row kPlain[] = {
      {"Int", "int"},
      {"Long", "long"},
      {"Byte", "byte"},
      {"Short", "short"},
      {"Float", "float"},
      {"Double", "double"},
      {"Boolean", "boolean"},
      {"Unit", "void"},
      {"Nothing", "void"},
      {"String", "String"},
      {"CharSequence", "CharSequence"},
      {"IntArray", "int[]"},
      {"LongArray", "long[]"},
      {"ByteArray", "byte[]"},
      {"ShortArray", "short[]"},
      {"FloatArray", "float[]"},
      {"DoubleArray", "double[]"},
      {"BooleanArray", "boolean[]"},
  };
  for (const Row& row : kPlain) {
    if (row.kotlin == simple) return std::string(row.java);
  }
  if (syntax::one_of(simple, {"List", "MutableList", "Collection", "Iterable"})) {
    std::optional<std::string> element = arg_to_java(split.args, 0, for_parameter, depth);
    if (!element) return std::nullopt;
    return fmt::format("List<{}>", *element);
  }
  if (syntax::one_of(simple, {"Map", "MutableMap", "LinkedHashMap"})) {
    // Keys need not be strings here: `Map<Int, String>` gives `Map<Integer, String>`.
    std::optional<std::string> key = arg_to_java(split.args, 0, for_parameter, depth);
    std::optional<std::string> value = arg_to_java(split.args, 1, for_parameter, depth);
    if (!key || !value) return std::nullopt;
    return fmt::format("Map<{}, {}>", *key, *value);
  }
  if (simple == "Array") {
    if (split.args.empty()) return std::nullopt;
    std::string_view element = split.args[0];
    // Java has no arrays of wildcards, so `out` is dropped before mapping, and `Array<out Int>`
    // becomes `Integer[]`. For a result it stays on, and `to_java` then refuses it.
    if (for_parameter) {
      element = trim(element);
      if (auto rest = strip_variance_keyword(element, "out")) element = *rest;
    }
    std::optional<std::string> mapped = to_java(element, for_parameter, depth);
    if (!mapped) return std::nullopt;
    return java_array_of_boxed(*mapped);
  }
  return std::nullopt;
}

}  // namespace

// Only commas outside angle brackets split, so `String, Map<String, Int>` gives two pieces, not
// three.
std::vector<std::string> split_kotlin_type_args(std::string_view text) {
  return split_outside_brackets(text, ',', "<", ">");
}

// Text that is not a primitive comes back unchanged, so boxing twice does no harm. That happens
// for `List<Int?>`, where both the `?` and the list argument box.
std::string box_java_type(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> kBoxes[] = {
      {"int", "Integer"}, {"long", "Long"},   {"byte", "Byte"},     {"char", "Character"},
      {"short", "Short"}, {"float", "Float"}, {"double", "Double"}, {"boolean", "Boolean"},
  };
  for (const auto& [primitive, boxed] : kBoxes) {
    if (primitive == type) return std::string(boxed);
  }
  return std::string(type);
}

model::BridgeType kotlin_type_to_ts(std::string_view type, bool for_parameter) {
  return to_ts(type, for_parameter, 0);
}

std::optional<std::string> kotlin_type_to_java(std::string_view type, bool for_parameter) {
  return to_java(type, for_parameter, 0);
}

}  // namespace zelvane::front_end
