// The walk of a TS/JS file for its exports reader: CommonJS exports (`module.exports = ...`,
// `exports.x = ...`, `Object.assign` and `Object.defineProperty` on the exports object), the uses
// of the exports object it cannot follow, imports whose specifier is not a literal, and the
// places that throw, exit with a failure code or reject, each with its enclosing function.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/shared_helpers.h"
#include "obligations/file_surface.h"
#include "syntax/syntax.h"

namespace zelvane::obligations {

/// The levels of syntax the walk reads below a top-level statement (a top-level statement is
/// level 1); a deeper part becomes one gap.
inline constexpr std::uint32_t kMaxNestingDepth = 256;

/// Whether a node of the grammar kind `kind` only groups the parts of the node above it (a call's
/// arguments, a declarator, a class body, a comment, ...): it is no level of nesting of its own.
bool is_grouping_kind(std::string_view kind);

/// The walk of one file, fed its top-level statements one by one.
class TsFileExportsVisitor {
 public:
  /// `top_level_class_names`: the names of the file's top-level class declarations. `nodes`, when
  /// given, lists the named nodes of the file: the walk then takes a node's children from the
  /// list instead of from the tree, when the list is kept.
  TsFileExportsVisitor(std::string_view source, const ts::LineStarts& line_starts,
                       std::set<std::string> top_level_class_names,
                       const ts::TsNamedNodes* nodes = nullptr);

  /// Walks one top-level statement.
  void visit_top_level_statement(TSNode statement);

  std::vector<SurfaceExport> exports;
  std::vector<LineNote> caveats;
  std::vector<ErrorPathSite> error_paths;
  std::vector<LineNote> gaps;

 private:
  void visit_guarded(TSNode node);
  void visit(TSNode node);
  void visit_children(TSNode node);
  void visit_assignment(TSNode node);
  void visit_call(TSNode node);
  void visit_function(TSNode node, std::optional<std::string> own_name);
  void visit_class(TSNode node);
  void visit_named_value(TSNode node, std::optional<std::string> name);
  void read_exported_object(TSNode object, bool at_top_level);
  void read_object_call_on_exports(TSNode call, std::string_view method,
                                   const std::vector<TSNode>& arguments, bool at_top_level);
  void record_commonjs_export(std::string name, std::uint32_t offset, bool at_top_level);
  void push_caveat(std::uint32_t offset, std::string text);
  void push_error_site(TSNode node);
  void ts_file_depth_note(std::uint32_t offset);
  void note_unresolved_import(std::uint32_t offset, TSNode specifier);
  bool at_top_level(TSNode node) const;
  std::string_view kind_of(TSNode node) const;
  std::optional<std::string> member_key_name(TSNode key) const;

  std::string_view source_;
  const ts::LineStarts& line_starts_;
  std::set<std::string> top_level_class_names_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> top_level_statement_spans_;
  std::set<std::uint32_t> handled_exports_refs_;
  std::vector<std::string> function_names_;
  std::vector<std::optional<std::string>> class_names_;
  std::optional<std::string> pending_function_name_;
  std::vector<TSNode> ancestors_;
  std::uint32_t depth_ = 0;
  // The kept list of the file's named nodes; none when the walk reads the tree.
  const ts::TsNamedNodes* nodes_ = nullptr;
  // The node the walk was last handed from the list, and its index there.
  struct Listed {
    const void* id = nullptr;
    std::uint32_t index = 0;
  } listed_;
  // Where the next top-level statement is looked for in the list.
  std::uint32_t next_statement_ = 1;
};

}  // namespace zelvane::obligations
