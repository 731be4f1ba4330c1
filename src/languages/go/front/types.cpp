// Go type texts in the bridge's type vocabulary, and the plain struct types of a file.
#include <fmt/format.h>

#include "base/text.h"
#include "languages/go/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Each `[]` or `map[...]` that map_type peels off adds one level, and text nested deeper than this
// is refused instead of recursing on. Basic types are looked up before the limit is tested, so
// `int` behind 65 `[]` still maps.
constexpr int kMaxDepth = 64;

// Compares the whole text, so the caller has to trim it first. Integer width and sign are dropped:
// `uint8`, `rune` and `int64` all become `int`.
std::optional<model::BridgeType> basic_type(std::string_view t) {
  static constexpr std::pair<std::string_view, std::string_view> kBasic[] = {
      {"bool", "boolean"},  {"int", "int"},    {"int8", "int"},       {"int16", "int"},
      {"int32", "int"},     {"int64", "int"},  {"uint", "int"},       {"uint8", "int"},
      {"uint16", "int"},    {"uint32", "int"}, {"uint64", "int"},     {"uintptr", "int"},
      {"byte", "int"},      {"rune", "int"},   {"float32", "number"}, {"float64", "number"},
      {"string", "string"},
  };
  for (auto [name, type] : kBasic) {
    if (name == t) return model::BridgeType::type(std::string(type));
  }
  return std::nullopt;
}

// A refused element is passed on unchanged, so `[][]chan int` is refused with the reason found for
// the channel.
model::BridgeType array_of(const model::BridgeType& element) {
  return element.ok ? model::BridgeType::type(model::bridge_array_of(element.text)) : element;
}

// Peels one outer layer off the text and recurses on the rest. The order of the tests matters:
// `[]` has to be tried before the bare `[` of a fixed-size array, and the dot is looked for after
// the composite forms, so `[]time.Time` is refused for `time.Time` alone.
model::BridgeType map_type(std::string_view go_type, const GoStructTable& structs, int depth) {
  std::string_view t = trim(go_type);
  if (auto basic = basic_type(t)) return *basic;
  if (depth > kMaxDepth)
    return model::BridgeType::refused(
        fmt::format("uses the type `{}`, which is not a struct of plain fields declared in this "
                    "file",
                    t));
  if (t.starts_with("[]")) return array_of(map_type(t.substr(2), structs, depth + 1));
  if (t.starts_with("map[")) {
    int open = 1;
    // Counts brackets because a key may hold some itself. In `map[string][]int` the count reaches
    // zero at index 10, giving the key `string` and the value `[]int`; in `map[[2]string]int` it
    // rises to 2 first, and the key `[2]string` is refused. An unclosed key falls through to the
    // refusals below.
    for (std::size_t i = 4; i < t.size(); ++i) {
      if (t[i] == '[') ++open;
      if (t[i] == ']' && --open == 0) {
        if (trim(t.substr(4, i - 4)) != "string")
          return model::BridgeType::refused(fmt::format("`{}`: JSON object keys are strings", t));
        model::BridgeType value = map_type(t.substr(i + 1), structs, depth + 1);
        if (!value.ok) return value;
        return model::BridgeType::type(fmt::format("Record<string, {}>", value.text));
      }
    }
  }
  if (t.starts_with("*"))
    return model::BridgeType::refused(fmt::format("takes or returns a pointer (`{}`)", t));
  if (t.starts_with("func")) return model::BridgeType::refused("takes or returns a function");
  if (t.starts_with("chan") || t.starts_with("<-chan"))
    return model::BridgeType::refused("takes or returns a channel");
  if (t.starts_with("interface") || t == "any")
    return model::BridgeType::refused(fmt::format("`{}`: values of any type", t));
  if (t.starts_with("["))
    return model::BridgeType::refused(fmt::format(
        "`{}`: fixed-size array inside another type (only a whole parameter or result can be one)",
        t));
  if (t == "error") return model::BridgeType::refused("takes an `error` value");
  if (t.find('.') != std::string_view::npos)
    return model::BridgeType::refused(fmt::format("uses `{}` from another package", t));
  // The table holds finished texts, so a hit needs no recursion. A struct that go_struct_table
  // left out gets the same refusal as a name that was not declared.
  if (starts_with_uppercase(t)) {
    if (auto found = structs.find(t); found != structs.end())
      return model::BridgeType::type(found->second);
    return model::BridgeType::refused(fmt::format(
        "uses the type `{}`, which is not a struct of plain fields declared in this file", t));
  }
  return model::BridgeType::refused(fmt::format("uses the unexported type `{}`", t));
}

// The text of a tag's json name: after the first `json:"`, before the next quote and comma.
std::optional<std::string_view> json_name_of_tag(std::string_view tag) {
  // `json:"id,omitempty"` yields `id`. `json:",omitempty"` yields an empty text, not nullopt, and
  // go_struct_table falls back to the Go field name for both.
  constexpr std::string_view kJson = "json:\"";
  std::size_t at = tag.find(kJson);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view part = tag.substr(at + kJson.size());
  part = part.substr(0, part.find(kJson));
  part = part.substr(0, part.find('"'));
  return part.substr(0, part.find(','));
}

}  // namespace

model::BridgeType go_bridge_type(std::string_view go_type, const GoStructTable& structs) {
  return map_type(go_type, structs, 0);
}

model::BridgeType go_param_bridge_type(std::string_view go_type, const GoStructTable& structs) {
  // Only the outermost layer may be a fixed-size array: the element goes through map_type, which
  // refuses another one, so `[4]int` maps and `[4][3]int` does not.
  if (auto parts = go_fixed_array_parts(go_type)) {
    std::string_view element = trim(parts->second);
    bool stripped = false;
    while (element.starts_with("[]")) {
      element = trim(element.substr(2));
      stripped = true;
    }
    // stripped tells `[4][]byte`, which is refused, from `[4]byte`, which maps to an array of
    // `int`.
    if (stripped && (element == "byte" || element == "uint8"))
      return model::BridgeType::refused(
          fmt::format("`{}`: a fixed-size array of byte slices crosses as base64", trim(go_type)));
    return array_of(map_type(parts->second, structs, 1));
  }
  return map_type(go_type, structs, 0);
}

std::vector<TSNode> go_struct_field_decls(TSNode struct_type) {
  std::vector<TSNode> fields;
  for (TSNode child : syntax::node_children(struct_type)) {
    if (syntax::node_kind(child) != "field_declaration_list") continue;
    for (TSNode field : syntax::node_children(child)) {
      if (syntax::node_kind(field) == "field_declaration") fields.push_back(field);
    }
    break;
  }
  return fields;
}

GoStructTable go_struct_table(const std::vector<TSNode>& nodes, std::string_view source) {
  GoStructTable table;
  // Field types are mapped against this empty table, so a struct with an exported field of another
  // struct type, or of its own, is left out. Whether a struct is plain thus never depends on
  // declaration order.
  const GoStructTable none;
  for (TSNode node : nodes) {
    if (syntax::node_kind(node) != "type_declaration") continue;
    for (TSNode spec : syntax::node_children(node)) {
      if (syntax::node_kind(spec) != "type_spec") continue;
      auto name = syntax::child_by_field(spec, "name");
      auto type = syntax::child_by_field(spec, "type");
      if (!name || !type || syntax::node_kind(*type) != "struct_type") continue;
      bool plain = true;
      std::vector<std::string> members;
      for (TSNode field : go_struct_field_decls(*type)) {
        std::optional<std::string_view> json =
            json_name_of_tag(syntax::field_text(field, "tag", source));
        std::vector<TSNode> names = syntax::children_by_field(field, "name");
        // An embedded field has no name, and its promoted members are not worked out, so the whole
        // struct is left out.
        if (names.empty()) plain = false;
        for (TSNode field_name : names) {
          std::string_view text = syntax::node_text(field_name, source);
          // Skipped before the type is mapped, so an unexported `mu sync.Mutex` does not
          // disqualify the struct.
          if (!starts_with_uppercase(text) || json == "-") continue;
          model::BridgeType mapped =
              go_bridge_type(syntax::field_text(field, "type", source), none);
          if (!mapped.ok) {
            plain = false;
            continue;
          }
          std::string_view key = json && !json->empty() ? *json : text;
          members.push_back(fmt::format("{}: {}", key, mapped.text));
        }
      }
      // `struct { X int; Y, Z float64 }` is stored as `{ X: int; Y: number; Z: number }`.
      if (plain)
        table.insert_or_assign(std::string(syntax::node_text(*name, source)),
                               fmt::format("{{ {} }}", fmt::join(members, "; ")));
    }
  }
  return table;
}

}  // namespace zelvane::front_end
