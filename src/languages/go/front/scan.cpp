// The risk scan of one Go file: constructs a port to Rust has to treat with care, loops, imports,
// and iteration over the maps the file declares.
#include <set>

#include "base/text.h"
#include "languages/go/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::RiskKind;

// Judges by the source text alone, as no type information is at hand. It accepts a map type or
// literal (`map[string]int{}`), a `make(map[...])` call and a call into the `maps` package; a
// named map type is not recognised.
bool is_map_like(std::string_view text) {
  text = trim(text);
  return text.starts_with("map[") || text.starts_with("make(map[") || text.starts_with("maps.");
}

using MapNames = std::set<std::string, std::less<>>;

// Gathers the names declared with a map in one flat set for the whole file, without regard to
// scope. go_risk_walk later looks up range operands in it.
void go_short_var_walk(TSNode root, std::string_view source, MapNames& names) {
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    if (kind == "short_var_declaration") {
      auto left = syntax::child_by_field(node, "left");
      auto right = syntax::child_by_field(node, "right");
      // The whole right side is tested as one text, so its first expression decides for all names
      // on the left: `m, n := map[string]int{}, 1` adds both `m` and `n`.
      if (!left || !right || !is_map_like(syntax::node_text(*right, source))) return;
      std::string_view text = syntax::node_text(*left, source);
      for (std::size_t start = 0;;) {
        // For "a, b" the first comma is at 1, giving "a"; the next start is 2 and " b" trims to
        // "b". With no comma left, `comma - start` is a huge count that substr cuts at the end of
        // the text.
        std::size_t comma = text.find(',', start);
        names.emplace(trim(text.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    } else if (kind == "var_spec" || kind == "field_declaration" ||
               kind == "parameter_declaration") {
      // Either part is enough: `var m = make(map[string]int)` has no type, while a field or a
      // parameter shows the map in its type.
      if (!is_map_like(syntax::field_text(node, "type", source)) &&
          !is_map_like(syntax::field_text(node, "value", source)))
        return;
      for (TSNode name : syntax::children_by_field(node, "name"))
        names.emplace(syntax::node_text(name, source));
    }
  });
}

// Go import paths may be written in double quotes or backquotes, so both are removed.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '`'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '`'))
    text.remove_suffix(1);
  return text;
}

// Any "map" in the operand's text counts, as in `maps.Keys(m)`. Otherwise the part after the last
// dot is looked up: `s.counts` gives "counts", which matches a struct field collected under that
// bare name.
bool ranges_over_map(TSNode clause, std::string_view source, const MapNames& names) {
  auto right = syntax::child_by_field(clause, "right");
  if (!right) return false;
  std::string_view text = syntax::node_text(*right, source);
  if (text.find("map") != std::string_view::npos) return true;
  if (names.empty()) return false;
  std::size_t dot = text.rfind('.');
  std::string_view last = trim(dot == std::string_view::npos ? text : text.substr(dot + 1));
  return names.contains(last);
}

// `names` must already hold the maps of the whole file, since a range loop can stand above the
// declaration of the field or variable it walks.
void go_risk_walk(TSNode root, std::string_view source, model::FileRisks& risks,
                  const MapNames& names) {
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (kind == "nil") {
      note(RiskKind::NullReferences);
    } else if (kind == "import_spec") {
      auto path = syntax::child_by_field(node, "path");
      if (!path) return;
      std::string_view import = strip_quotes(syntax::node_text(*path, source));
      if (import == "sync" || import == "sync/atomic") note(RiskKind::Concurrency);
      if (import == "unsafe") note(RiskKind::Pointers);
      if (import == "regexp") note(RiskKind::RegexSyntax);
      if (import == "reflect") note(RiskKind::Reflection);
      if (import == "encoding/json") note(RiskKind::Json);
      // Every import with a path is recorded, whether or not it also noted a risk above.
      risks.imports.push_back({.specifier = std::string(import)});
    } else if (kind == "go_statement" || kind == "channel_type" || kind == "send_statement" ||
               kind == "select_statement") {
      note(RiskKind::Concurrency);
    } else if (kind == "pointer_type") {
      note(RiskKind::Pointers);
    } else if (kind == "unary_expression") {
      // A unary expression begins with its operator, so the first character tells taking an
      // address from `-x` or `!x`.
      if (syntax::node_text(node, source).starts_with("&")) note(RiskKind::Pointers);
    } else if (kind == "func_literal" || kind == "function_type") {
      note(RiskKind::Callbacks);
    } else if (kind == "interface_type" || kind == "type_switch_statement" ||
               kind == "type_assertion_expression") {
      note(RiskKind::DynamicTyping);
    } else if (kind == "defer_statement") {
      note(RiskKind::Exceptions);
    } else if (kind == "call_expression") {
      std::string_view function = syntax::field_text(node, "function", source);
      if (function == "panic" || function == "recover") note(RiskKind::Exceptions);
      // `int(x)` has the same syntax as a function call, so the grammar reports it as a call and
      // the conversion is known only by the callee's name. Conversions to types that cannot be
      // mistaken for a function arrive as type_conversion_expression below.
      static constexpr std::string_view kConversions[] = {
          "int", "uint", "byte", "int32", "int64", "uint8", "uint32", "uint64", "float64"};
      for (std::string_view conversion : kConversions) {
        if (function == conversion) note(RiskKind::IntegerSemantics);
      }
    } else if (kind == "type_conversion_expression") {
      note(RiskKind::IntegerSemantics);
    } else if (kind == "binary_expression") {
      std::string_view op = syntax::field_text(node, "operator", source);
      if (op == "<<" || op == ">>") note(RiskKind::IntegerSemantics);
      if (op == "/" || op == "%") note(RiskKind::DivisionSemantics);
    } else if (kind == "slice_expression") {
      note(RiskKind::StringOffsets);
    } else if (kind == "for_statement") {
      ++risks.loops;
    } else if (kind == "range_clause") {
      ++risks.loops;
      if (ranges_over_map(node, source, names)) note(RiskKind::UnorderedIteration);
    }
  });
}

}  // namespace

model::FileRisks go_scan_file(std::string_view source) {
  return go_scan_file(syntax::parse_source(syntax::Grammar::Go, std::string(source)));
}

// Collects the map names in a first walk and notes the risks in a second. A source with syntax
// errors is still scanned; parse_errors is then 1, a flag rather than a count.
model::FileRisks go_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view source = tree.source();
  model::FileRisks risks;
  risks.loc = syntax::count_code_lines(source, syntax::kSlashCommentMarkers);
  TSNode root = tree.root();
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  MapNames names;
  go_short_var_walk(root, tree.source(), names);
  go_risk_walk(root, tree.source(), risks, names);
  return risks;
}

}  // namespace zelvane::front_end
