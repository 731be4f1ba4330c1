// Java type texts mapped into the bridge's type vocabulary, or refused with the reason a value of
// that type cannot cross.
#include <fmt/format.h>

#include "base/text.h"
#include "effects/blank.h"
#include "languages/java/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Types nested deeper than this do not map.
constexpr int kMaxTypeDepth = 64;

// Shared by a bare `?` and by `Object` itself, which map_type refuses in the same words.
constexpr std::string_view kObjectReason = "takes or returns `Object`: values of any type";

model::BridgeType refused(std::string reason) {
  return model::BridgeType::refused(std::move(reason));
}

// The bound of "extends" followed by white space, without that white space; none otherwise.
std::optional<std::string_view> extends_bound(std::string_view rest) {
  // "extends Number" gives "Number", while "extendsNumber" is one identifier and gives none.
  constexpr std::string_view kExtends = "extends";
  // The size test also turns away "extends" with nothing after it, so char_at below reads a
  // character that exists.
  if (rest.size() <= kExtends.size() || !rest.starts_with(kExtends)) return std::nullopt;
  if (!is_whitespace(effects::char_at(rest, kExtends.size()))) return std::nullopt;
  return trim_start(rest.substr(kExtends.size()));
}

// Declared early because map_type and map_type_arg call each other.
model::BridgeType map_type(std::string_view text, bool in_param, int depth);

// An argument that was not written, as in a plain `List`, is refused as raw. The depth passed on
// is the one map_type has already raised, so nesting inside type arguments counts toward the
// limit.
model::BridgeType map_type_arg(const std::vector<std::string>& args, std::size_t at,
                               std::string_view simple, bool in_param, int depth) {
  if (at >= args.size()) return refused(fmt::format("raw `{}`", simple));
  return map_type(args[at], in_param, depth);
}

// A refused element comes back unchanged, so the innermost reason reaches the caller.
model::BridgeType array_of(model::BridgeType element) {
  if (!element.ok) return element;
  return model::BridgeType::type(model::bridge_array_of(element.text));
}

// Peels wildcards, then one array suffix, then splits off the type arguments and picks a case by
// the last segment of the name. `Map<String, Integer>` maps its key to `string` and its value to
// `int`, giving `Record<string, int>`.
model::BridgeType map_type(std::string_view text, bool in_param, int depth) {
  std::string_view t = trim(text);
  // Every array suffix and type argument costs one level: the outermost call runs at depth 1, and
  // a call that reaches 65 is refused, which bounds the recursion.
  if (++depth > kMaxTypeDepth) return refused(fmt::format("uses the class `{}`", t));
  // In a parameter `? extends Number` goes on as `Number`. In a result the same text is refused,
  // as are `? super T` and a bound joined with `&` in either place.
  while (t.starts_with("?")) {
    std::string_view rest = trim(t.substr(1));
    if (rest.empty()) return refused(std::string(kObjectReason));
    std::optional<std::string_view> bound = in_param ? extends_bound(rest) : std::nullopt;
    if (!bound || bound->empty() || bound->find('&') != std::string_view::npos)
      return refused(fmt::format("uses a wildcard `{}`", t));
    t = trim(*bound);
  }
  // Comes before the type arguments are split, since `List<String>[]` does not end with ">".
  // `int[][]` loses one pair per call.
  if (t.size() > 1 && t.ends_with("[]"))
    return array_of(map_type(t.substr(0, t.size() - 2), in_param, depth));

  std::string_view base = t;
  std::vector<std::string> args;
  // Commas inside nested brackets do not split: `Map<String, List<Integer>>` has two arguments.
  // The space left before the second is trimmed by the nested map_type call.
  if (std::size_t open = t.find('<'); open != std::string_view::npos && t.ends_with(">")) {
    base = t.substr(0, open);
    args = split_outside_brackets(t.substr(open + 1, t.size() - open - 2), ',', "<", ">");
  }
  base = trim(base);
  // `java.util.List` and `List` take the same path from here. `base` keeps the qualifier because
  // the set cases test it.
  std::size_t dot = base.rfind('.');
  std::string_view simple = dot == std::string_view::npos ? base : base.substr(dot + 1);
  // Run by the container cases alone, so a type such as `int` is not refused for having no type
  // argument.
  auto element = [&] { return map_type_arg(args, 0, simple, in_param, depth); };
  auto any_class = [&] { return refused(fmt::format("uses the class `{}`", simple)); };

  if (syntax::one_of(simple, {"int", "long", "short", "byte", "Integer", "Long", "Short", "Byte"}))
    return model::BridgeType::type("int");
  if (syntax::one_of(simple, {"float", "double", "Float", "Double"}))
    return model::BridgeType::type("number");
  if (syntax::one_of(simple, {"boolean", "Boolean"})) return model::BridgeType::type("boolean");
  if (syntax::one_of(simple, {"void", "Void"})) return model::BridgeType::type("void");
  if (syntax::one_of(simple, {"String", "CharSequence"})) return model::BridgeType::type("string");
  if (syntax::one_of(simple, {"char", "Character"}))
    return refused("uses `char`, a UTF-16 code unit");
  if (simple == "Object") return refused(std::string(kObjectReason));
  if (syntax::one_of(simple, {"List", "ArrayList", "LinkedList", "Collection", "Iterable"}))
    return array_of(element());
  // These sets iterate in a defined order, so an array can carry them; the hash sets below have
  // none and are refused.
  if (syntax::one_of(simple, {"TreeSet", "SortedSet", "NavigableSet", "LinkedHashSet"}))
    return is_java_util_or_bare(base) ? array_of(element()) : any_class();
  if (syntax::one_of(simple, {"Set", "HashSet"})) {
    if (!is_java_util_or_bare(base)) return any_class();
    return refused(fmt::format("uses `{}`, an unordered collection", simple));
  }
  if (syntax::one_of(simple, {"Map", "HashMap", "TreeMap", "LinkedHashMap"})) {
    // The key is judged first, so its reason wins when both key and value are refused.
    // `Map<Integer, String>` has the key text `int` and is refused.
    model::BridgeType key = element();
    if (!key.ok) return key;
    if (key.text != "string") return refused(fmt::format("`{}`: JSON object keys are strings", t));
    model::BridgeType value = map_type_arg(args, 1, simple, in_param, depth);
    if (!value.ok) return value;
    return model::BridgeType::type(fmt::format("Record<string, {}>", value.text));
  }
  if (simple == "Optional") {
    model::BridgeType inner = element();
    if (!inner.ok) return inner;
    return model::BridgeType::type(fmt::format("{} | undefined", inner.text));
  }
  if (syntax::one_of(simple, {"OptionalInt", "OptionalLong"}))
    return model::BridgeType::type("int | undefined");
  if (simple == "OptionalDouble") return model::BridgeType::type("number | undefined");
  if (syntax::one_of(simple, {"Stream", "IntStream", "Iterator"}))
    return refused(fmt::format("uses `{}`, a lazy sequence", simple));
  if (syntax::one_of(simple, {"Function", "BiFunction", "Supplier", "Consumer", "Predicate",
                              "Runnable", "Callable", "Comparator"}))
    return refused("takes or returns a function");
  // Names no case knows end here, empty text included.
  return any_class();
}

}  // namespace

// Cuts at the last dot, so `java.util.TreeSet` passes but `java.util.concurrent.TreeSet` does not.
bool is_java_util_or_bare(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || name.substr(0, dot) == "java.util";
}

// `in_param` decides whether a `? extends` bound is looked through.
model::BridgeType java_bridge_type(std::string_view type, bool in_param) {
  return map_type(type, in_param, 0);
}

}  // namespace zelvane::front_end
