// Swift type texts mapped into the bridge's type vocabulary, purely textually.
#include <fmt/format.h>

#include "base/text.h"
#include "languages/swift/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Deeper nesting is refused rather than followed, so a hostile type text cannot exhaust the
// stack.
constexpr int kMaxDepth = 64;

// Declared early because it and the helpers below call each other.
model::BridgeType map_type(std::string_view text, int depth);

// A refusal passes through unchanged, so the reason found deepest in the type is the one the
// caller sees.
model::BridgeType array_of(const model::BridgeType& element) {
  if (!element.ok) return element;
  return model::BridgeType::type(model::bridge_array_of(element.text));
}

model::BridgeType optional_of(const model::BridgeType& inner) {
  if (!inner.ok) return inner;
  return model::BridgeType::type(inner.text + " | undefined");
}

// The key is tested after mapping, so `Swift.String` is accepted as well as `String`, while an
// `Int` key is refused. `[String: Int]` becomes `Record<string, int>`. `whole` serves only the
// message.
model::BridgeType dictionary_of(std::string_view key, std::string_view value,
                                std::string_view whole, int depth) {
  model::BridgeType key_type = map_type(key, depth + 1);
  if (!key_type.ok) return key_type;
  if (key_type.text != "string")
    return model::BridgeType::refused(fmt::format("`{}`: JSON object keys are strings", whole));
  model::BridgeType value_type = map_type(value, depth + 1);
  if (!value_type.ok) return value_type;
  return model::BridgeType::type(fmt::format("Record<string, {}>", value_type.text));
}

// Exact, case-sensitive lookup of a bare name. Every integer width becomes `int`, so the width is
// not kept in the bridge type.
std::optional<std::string_view> base_type(std::string_view base) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"Int", "int"},        {"Int8", "int"},       {"Int16", "int"},    {"Int32", "int"},
      {"Int64", "int"},      {"UInt", "int"},       {"UInt8", "int"},    {"UInt16", "int"},
      {"UInt32", "int"},     {"UInt64", "int"},     {"Float", "number"}, {"Double", "number"},
      {"Float32", "number"}, {"Float64", "number"}, {"Bool", "boolean"}, {"String", "string"},
      {"Void", "void"},      {"Never", "void"},
  };
  for (auto [name, type] : kTable) {
    if (name == base) return type;
  }
  return std::nullopt;
}

// Picks the wording of a refusal and never accepts a type. Names with no wording of their own end
// in the last message.
model::BridgeType refused_base(std::string_view base) {
  if (base == "Set")
    return model::BridgeType::refused("uses a `Set`, whose order changes from run to run");
  if (base == "Any" || base == "AnyObject")
    return model::BridgeType::refused("takes or returns `Any`: values of any type");
  if (base == "URL" || base == "Date" || base == "Data" || base == "UUID")
    return model::BridgeType::refused(fmt::format("uses the Foundation type `{}`", base));
  if (base == "Decimal")
    return model::BridgeType::refused("uses `Decimal`, a decimal no JSON number keeps exactly");
  if (base == "Character")
    return model::BridgeType::refused("uses a `Character`: one grapheme cluster");
  if (base == "Substring")
    return model::BridgeType::refused("uses a `Substring`, which shares its string's storage");
  return model::BridgeType::refused(fmt::format("uses the class `{}`", base));
}

// Peels one layer per call and recurses on what is inside. The order of the tests matters, since a
// later test assumes that the earlier forms are gone.
model::BridgeType map_type(std::string_view text, int depth) {
  std::string_view t = trim(text);
  // The outermost call has depth 0, so `Int` followed by 64 question marks still maps and one more
  // is refused.
  if (depth > kMaxDepth) return model::BridgeType::refused(fmt::format("uses the class `{}`", t));
  // Searched anywhere in the text and before the other forms, so `((Int) -> Void)?` is reported as
  // a closure and not as an optional or a tuple.
  if (t.find("->") != std::string_view::npos)
    return model::BridgeType::refused("takes or returns a closure");
  if (t.starts_with("inout ")) return model::BridgeType::refused("takes an `inout` parameter");
  if (t.starts_with("some ") || t.starts_with("any "))
    return model::BridgeType::refused(fmt::format("uses an existential or opaque type `{}`", t));
  // The suffix goes before the brackets are looked at: `[Int]?` is first an optional, then an
  // array.
  if (t.ends_with("?") || t.ends_with("!"))
    return optional_of(map_type(t.substr(0, t.size() - 1), depth + 1));
  if (t.starts_with("(")) {
    return t == "()" ? model::BridgeType::type("void") : model::BridgeType::refused("uses a tuple");
  }
  if (t.size() >= 2 && t.starts_with("[") && t.ends_with("]")) {
    std::string_view inner = t.substr(1, t.size() - 2);
    // A colon outside inner brackets marks a dictionary. In `[[String: Int]]` the colon lies one
    // level deeper, so this is an array whose element is a dictionary.
    if (std::optional<std::size_t> colon = top_level_colon(inner))
      return dictionary_of(inner.substr(0, *colon), inner.substr(*colon + 1), t, depth);
    return array_of(map_type(inner, depth + 1));
  }
  std::string_view base = t;
  std::vector<std::string> args;
  if (std::size_t open = t.find('<'); open != std::string_view::npos && t.ends_with(">")) {
    base = t.substr(0, open);
    // The length leaves out the base and both angle brackets: for `Array<Int>`, `open` is 5 and 10
    // - 5 - 2 = 3 characters remain, `Int`.
    args = split_type_args(t.substr(open + 1, t.size() - open - 2));
  }
  base = trim(base);
  // Removed before the lookups below, so qualified and bare standard names take the same path.
  if (base.starts_with("Swift.")) base.remove_prefix(6);
  if (auto type = base_type(base)) return model::BridgeType::type(std::string(*type));
  if (base == "Optional" || base == "Array" || base == "ContiguousArray") {
    if (args.empty()) return model::BridgeType::refused(fmt::format("raw `{}`", base));
    model::BridgeType element = map_type(args.front(), depth + 1);
    return base == "Optional" ? optional_of(element) : array_of(element);
  }
  if (base == "Dictionary") {
    // Both a key and a value are needed, so any other number of arguments is refused.
    if (args.size() != 2) return model::BridgeType::refused(fmt::format("raw `{}`", base));
    return dictionary_of(args[0], args[1], t, depth);
  }
  return refused_base(base);
}

// A `>` counts as a closing bracket. That holds inside `map_type` because texts with an arrow are
// refused before they get this far.
int depth_step(char c) {
  if (c == '(' || c == '<' || c == '[') return 1;
  if (c == ')' || c == '>' || c == ']') return -1;
  return 0;
}

}  // namespace

model::BridgeType swift_bridge_type(std::string_view type) {
  return map_type(type, 0);
}

// Commas inside brackets do not split: `String, Array<Int>` gives two pieces. `map_type` trims
// each piece, so spaces around them do no harm.
std::vector<std::string> split_type_args(std::string_view text) {
  return split_outside_brackets(text, ',', "(<[", ")>]");
}

// Returns the first colon at depth 0: for `String: [String: Int]` that is index 6.
std::optional<std::size_t> top_level_colon(std::string_view text) {
  long depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    depth += depth_step(text[i]);
    if (text[i] == ':' && depth == 0) return i;
  }
  return std::nullopt;
}

}  // namespace zelvane::front_end
