// The exported top-level functions of a Go file, with their parameters and results in the
// bridge's type vocabulary and the first reason one cannot be bridged.
#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "languages/go/front/front_end.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

using model::ExportedFn;
using model::Param;

// Maps one parameter or result; a refusal becomes the blocker when none is set yet.
std::string bridged(std::string_view go_type, const GoStructTable& structs,
                    std::optional<std::string>& blocker) {
  // The mapping's text is the bridge type when ok and the reason for refusal otherwise.
  model::BridgeType mapped = go_param_bridge_type(go_type, structs);
  if (mapped.ok) return mapped.text;
  if (!blocker) blocker = mapped.text;
  // The placeholder keeps the parameter or result in its position even though the function is
  // blocked.
  return "unknown";
}

// White space is only remembered when met and written as one space before the next visible
// character, so leading and trailing runs vanish: " a \n\t b " becomes "a b".
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool in_space = false;
  for (Utf8Char c : Utf8Chars(text)) {
    if (is_whitespace(c.code_point)) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out.push_back(' ');
    in_space = false;
    out.append(text.substr(c.offset, c.length));
  }
  return out;
}

// Gives one type per result value, in order: `(a, b int, err error)` yields int, int, error.
std::vector<std::string> result_types(TSNode declaration, std::string_view source) {
  std::vector<std::string> results;
  auto result = syntax::child_by_field(declaration, "result");
  if (!result) return results;
  // A lone result without parentheses is the type node itself, not a list.
  if (syntax::node_kind(*result) != "parameter_list") {
    results.emplace_back(syntax::node_text(*result, source));
    return results;
  }
  for (TSNode child : syntax::node_children(*result)) {
    if (syntax::node_kind(child) == "comment") continue;
    std::string type = std::string(syntax::field_text(child, "type", source));
    std::size_t names = syntax::children_by_field(child, "name").size();
    // An unnamed result has zero names but still counts once.
    for (std::size_t i = 0; i < std::max<std::size_t>(names, 1); ++i)
      results.push_back(type);
  }
  return results;
}

// Gives nothing for a name that is missing or does not start in upper case. A function that cannot
// be bridged is still returned, with its blocker set, so callers must look at that field.
std::optional<ExportedFn> read_function(std::string_view path, std::string_view source,
                                        TSNode declaration, const GoStructTable& structs) {
  auto name_node = syntax::child_by_field(declaration, "name");
  if (!name_node) return std::nullopt;
  std::string_view name = syntax::node_text(*name_node, source);
  if (!starts_with_uppercase(name)) return std::nullopt;

  ExportedFn fn;
  fn.name = std::string(name);
  fn.file = std::string(path);
  fn.line = syntax::node_line(declaration);
  std::optional<std::string> blocker;
  // Checked first, so this reason wins over those found later; each later step sets the blocker
  // only while it is empty.
  if (syntax::child_by_field(declaration, "type_parameters"))
    blocker = "generic: Go instantiates it per type";

  if (auto parameters = syntax::child_by_field(declaration, "parameters")) {
    std::size_t k = 0;
    for (TSNode child : syntax::node_children(*parameters)) {
      if (syntax::node_kind(child) == "comment") continue;
      const bool variadic = syntax::node_kind(child) == "variadic_parameter_declaration";
      // Set before the type is mapped, so a variadic parameter of a refused type is reported as
      // variadic.
      if (variadic && !blocker) blocker = "is variadic";
      std::string go_type = std::string(syntax::field_text(child, "type", source));
      std::string ts_type = bridged(go_type, structs, blocker);
      std::vector<TSNode> names = syntax::children_by_field(child, "name");
      std::vector<std::string> texts;
      for (TSNode n : names)
        texts.emplace_back(syntax::node_text(n, source));
      // Only unnamed parameters get here, and Go does not let them mix with named ones, so k
      // equals the position: `(int, string)` gives arg0 and arg1.
      if (texts.empty()) texts.push_back(fmt::format("arg{}", k));
      for (std::string& text : texts) {
        // Here the position comes from the parameters already added, as one declaration may name
        // several: in `(a, b int, _ string)` the blank one becomes arg2.
        if (text == "_") text = fmt::format("arg{}", fn.params.size());
        fn.params.push_back(
            Param{.name = text, .ts_type = ts_type, .rest = variadic, .native_type = go_type});
      }
      ++k;
    }
  }

  std::vector<std::string> results = result_types(declaration, source);
  // Only an error in last place is taken off; one elsewhere goes through the type mapping like
  // other results.
  bool error_removed = !results.empty() && results.back() == "error";
  if (error_removed) results.pop_back();
  std::vector<std::string> bridged_results;
  for (const std::string& result : results)
    bridged_results.push_back(bridged(result, structs, blocker));
  if (bridged_results.empty()) {
    fn.returns = "void";
  } else if (bridged_results.size() == 1) {
    fn.returns = bridged_results.front();
  } else {
    fn.returns = fmt::format("[{}]", fmt::join(bridged_results, ", "));
  }
  // Puts the removed error back for the native form: `(int, error)` is rebuilt with ", error", a
  // lone error gives "(error)", and no results give "()".
  std::string_view suffix = !error_removed ? "" : results.empty() ? "error" : ", error";
  fn.native_return = fmt::format("({}{})", fmt::join(results, ", "), suffix);

  std::string_view whole = syntax::node_text(declaration, source);
  std::string_view signature = whole;
  if (auto body = syntax::child_by_field(declaration, "body")) {
    std::uint32_t start = ts_node_start_byte(declaration);
    // Node offsets count from the start of the source, so the length is the body's start less the
    // declaration's. A declaration without a body keeps its whole text.
    signature = trim(source.substr(start, ts_node_start_byte(*body) - start));
  }
  fn.prototype = collapse_white_space(signature);

  std::vector<std::string> names;
  for (const Param& p : fn.params)
    names.push_back(p.name);
  // The body is searched for effects only when the signature gave no reason, so signature reasons
  // take precedence.
  if (!blocker) blocker = effects::effect_blocker_note(Language::Go, names, whole, true);
  fn.blocker = std::move(blocker);
  // Needs fn.params complete, placeholder names included.
  surface::MutatedParams mutated = surface::mutated_params(Language::Go, fn.params, whole);
  fn.mutates = std::move(mutated.names);
  fn.prints = mutated.prints;
  return fn;
}

}  // namespace

std::vector<ExportedFn> go_list_functions(std::string_view path, std::string_view source) {
  // The temporary tree lasts until the call returns.
  return go_list_functions(path, syntax::parse_source(syntax::Grammar::Go, std::string(source)));
}

std::vector<ExportedFn> go_list_functions(std::string_view path, const syntax::SyntaxTree& tree) {
  // The overload taking text has already parsed it by the time this check turns the path away.
  if (path.size() < 3 || !path.ends_with(".go") || path.ends_with("_test.go")) return {};
  std::vector<TSNode> top = syntax::node_children(tree.root());
  // Built from the top-level nodes before any function is read, so a signature may use a struct
  // declared further down.
  GoStructTable structs = go_struct_table(top, tree.source());
  std::vector<ExportedFn> functions;
  for (TSNode node : top) {
    // Methods have a node kind of their own and are passed over here.
    if (syntax::node_kind(node) != "function_declaration") continue;
    if (auto fn = read_function(path, tree.source(), node, structs))
      functions.push_back(std::move(*fn));
  }
  return functions;
}

}  // namespace zelvane::front_end
