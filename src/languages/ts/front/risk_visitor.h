// The walker of the TS/JS risk scan: the rules that note risk lines, imports, host runtimes and
// loops at the nodes of one syntax tree, and the checks of regular expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "languages/ts/front/syntax.h"
#include "model/file_risks.h"

namespace zelvane::ts {

/// The names a module's top level binds with `let` or `var` (`collect_module_mutable_names`),
/// collected when a rule first asks about one.
class ModuleMutableNames {
 public:
  ModuleMutableNames(TSNode program, std::string_view source)
      : program_(program), source_(source) {}
  bool contains(std::string_view name);

 private:
  TSNode program_;
  std::string_view source_;
  std::optional<std::set<std::string, std::less<>>> names_;
};

/// The risk walker's state; its findings go straight into `out`.
struct JsApiUseVisitor {
  std::string_view source;
  const std::vector<std::uint32_t>& line_starts;
  ModuleMutableNames& module_mutable_names;
  model::FileRisks& out;
  /// Whether a JSX element is a syntax error in this file (`jsx_is_syntax_error`): then each
  /// outermost one counts as a parse error.
  bool jsx_errors = false;

  /// Notes `kind` at the line of `offset`.
  void note(model::RiskKind kind, std::uint32_t offset);
  /// Applies the rules to one node (its children are the walk's business); `ancestors` are the
  /// nodes above it the walk passed through.
  void visit(TSNode node, syntax::Ancestors ancestors);
  /// `visit` for a node whose symbol the walk already read (`ts_node_symbol`).
  void visit(TSNode node, TSSymbol symbol, syntax::Ancestors ancestors);
};

/// Whether `node` is a JSX element (`is_jsx_element` by the node's symbol, for the walk).
bool is_jsx_node(TSNode node);

/// Notes `regex-syntax` when the pattern needs lookaround, backreferences or the sticky flag,
/// folds case differently or uses engine-dependent class escapes, and `string-offsets` for the
/// match-indices flag, all at `offset`.
void ts_regex_checks(JsApiUseVisitor& visitor, std::string_view pattern, std::string_view flags,
                     std::uint32_t offset);

/// The check of a `RegExp(...)` construction: a string-literal pattern goes through
/// `ts_regex_checks`, anything else is noted `dynamic-regex`.
void ts_scan_value_text(JsApiUseVisitor& visitor, std::optional<TSNode> first,
                        std::optional<TSNode> second, std::uint32_t offset);

}  // namespace zelvane::ts
