/*
 * Reports the places where the process object or a command-line parser passes out of local use, so
 * that reads of environment variables, arguments, commands or flags may happen elsewhere. One walk
 * over the named nodes sends each node below the root to check(), which branches on the grammar
 * kind. Most branches ask ts_use_stays_local whether the use can still be followed, and otherwise
 * append a caveat or an argv note to the caller's findings. The inputs must already hold the names
 * bound to process, env and argv.
 */
#include "languages/ts/obligations/parser_escape.h"

#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

class EscapeWalk {
 public:
  EscapeWalk(const ParserEscapeInputs& inputs, ParserEscapeFindings& findings)
      : in_(inputs), out_(findings) {}

  void walk(const TsNamedNodes& nodes) {
    walk_named_nodes_and_kinds(
        nodes, [&](TSNode node, std::string_view kind, syntax::Ancestors ancestors) {
          // check() reads ancestors.back(), so a node without ancestors must not reach it.
          if (!ancestors.empty()) check(node, kind, ancestors);  // not the program itself
          return syntax::Walk::Into;
        });
  }

 private:
  std::uint32_t line(TSNode node) const {
    return line_of_offset(*in_.line_starts, ts_node_start_byte(node));
  }
  void caveat(Family family, TSNode at, std::string_view text) {
    out_.caveats.push_back({std::string(text), line(at), family});
  }
  void parser_escape(TSNode at) {
    caveat(Family::Command, at, kParserEscapeText);
    caveat(Family::Flag, at, kParserEscapeText);
  }
  // The process object carries both env and argv, so one escape is recorded twice, once for each.
  void process_escape(TSNode at) {
    caveat(Family::Env, at, kProcessEscapeText);
    out_.argv_notes.emplace_back(line(at), std::string(kProcessEscapeText));
  }
  bool stays(syntax::Ancestors ancestors, TSNode node, bool parser_mode) const {
    return ts_use_stays_local(ancestors, ts_node_start_byte(node), parser_mode, in_.source);
  }
  std::string_view text(TSNode node) const { return syntax::node_text(node, in_.source); }

  // Known aliases count first. The bare name process counts as the global only if the file
  // declares no binding of that name.
  bool is_process_name(std::string_view name) const {
    if (in_.process_names->contains(name)) return true;
    return name == "process" && !in_.declared->binding_counts.contains(name);
  }

  // Checks `node`, of the grammar kind `kind`.
  void check(TSNode node, std::string_view kind, syntax::Ancestors ancestors) {
    TSNode parent = ancestors.back();
    if (kind == "identifier" || kind == "shorthand_property_identifier") {
      // For a name in an export list the ancestors end in export_statement, export_clause,
      // export_specifier, so the third from the end is the statement that may hold a source.
      // Re-exports from process are handled in the export_statement branch.
      bool in_export_list = node_kind(parent) == "export_specifier";
      // In `export { a } from "m"` the names are the other module's, not references.
      if (in_export_list && ancestors.size() >= 3 &&
          ts_field(ancestors[ancestors.size() - 3], TsField::Source))
        return;
      if (!in_export_list && !ts_is_reference(node, ancestors)) return;
      std::string_view name = text(node);
      if (is_process_name(name)) {
        if (!stays(ancestors, node, false)) process_escape(node);
      } else if (in_.is_parser_name && in_.is_parser_name(name) && !stays(ancestors, node, true)) {
        parser_escape(node);
      }
      // These checks apply even when the name was found to stay local, because exporting an env or
      // argv alias lets other modules read through it.
      if (in_export_list) {
        if (in_.env_names->contains(name)) caveat(Family::Env, node, kEnvExportText);
        if (in_.argv_names->contains(name))
          out_.argv_notes.emplace_back(line(node), std::string(kArgvExportText));
      }
      return;
    }
    if (kind == "member_expression" || kind == "subscript_expression") {
      std::optional<std::string> property = ts_member_static_name(node, in_.source);
      std::optional<TsMember> member = ts_member(node);
      if (property && *property == "process" && member) {
        TSNode object = ts_unwrap_expression(member->object);
        if (node_kind(object) == "identifier" &&
            (text(object) == "globalThis" || text(object) == "global") &&
            !stays(ancestors, node, false))
          process_escape(node);
      }
      return;
    }
    if (kind == "call_expression") {
      if (std::optional<TSNode> import_source = ts_import_source(node)) {
        std::optional<std::string> specifier = ts_string_literal_value(*import_source, in_.source);
        if (!specifier || package_of_specifier(*specifier) != "process") return;
        // Steps outward over parentheses to find an await, so await (import("process")) is treated
        // like the plain form. Without an await the value is a promise, and it is reported without
        // asking whether it stays local.
        std::size_t index = ancestors.size();
        while (index > 0 && node_kind(ancestors[index - 1]) == "parenthesized_expression")
          --index;
        if (index > 0 && node_kind(ancestors[index - 1]) == "await_expression") {
          if (!stays(ancestors, node, false)) process_escape(node);
        } else {
          process_escape(node);
        }
        return;
      }
      std::optional<TsCall> call = ts_call(node);
      if (!call) return;
      TSNode callee = ts_unwrap_expression(call->callee);
      // A require of another package does not return here but goes on to the parser-call test
      // below.
      if (node_kind(callee) == "identifier" && text(callee) == "require" &&
          call->arguments.size() == 1 && node_kind(call->arguments[0]) == "string") {
        std::optional<std::string> specifier = ts_string_value(call->arguments[0], in_.source);
        if (specifier && package_of_specifier(*specifier) == "process") {
          if (!stays(ancestors, node, false)) process_escape(node);
          return;
        }
      }
      if (in_.is_parser_call && in_.is_parser_call(node) && !stays(ancestors, node, true))
        parser_escape(node);
      return;
    }
    if (kind == "new_expression") {
      std::optional<TsCall> call = ts_call(node);
      if (in_.commander_imported && call &&
          ts_callee_name(call->callee, in_.source) == std::optional<std::string>("Command") &&
          !stays(ancestors, node, true))
        parser_escape(node);
      return;
    }
    if (kind == "variable_declarator") {
      // In export const e = process.env the declarator's parent is the declaration and its
      // grandparent the export statement, hence the second ancestor from the end.
      if (ancestors.size() < 2 || node_kind(ancestors[ancestors.size() - 2]) != "export_statement")
        return;
      std::optional<TSNode> target = ts_field(node, TsField::Name);
      std::optional<TSNode> value = ts_field(node, TsField::Value);
      if (target && value && node_kind(*target) == "identifier" && in_.is_env_object_expression &&
          in_.is_env_object_expression(*value))
        caveat(Family::Env, node, kEnvExportText);
      return;
    }
    if (kind == "export_statement") {
      std::optional<TSNode> source_node = ts_field(node, TsField::Source);
      if (!source_node) return;
      std::optional<std::string> specifier = ts_string_value(*source_node, in_.source);
      if (!specifier || package_of_specifier(*specifier) != "process") return;
      std::optional<TSNode> clause = syntax::first_child_of_kind(node, "export_clause");
      // Without a clause, as in export * from "process", the whole module is passed on.
      if (!clause) {
        process_escape(node);
        return;
      }
      for (TSNode spec : ::zelvane::ts::code_children(*clause)) {
        if (node_kind(spec) != "export_specifier") continue;
        // This is the name on the process side: export { env as settings } is judged by env. Names
        // other than env, argv and default, such as exit, add nothing.
        std::optional<TSNode> local = ts_field(spec, TsField::Name);
        if (!local) continue;
        std::optional<std::string> name = node_kind(*local) == "string"
                                              ? ts_string_value(*local, in_.source)
                                              : std::optional<std::string>(text(*local));
        if (!name) continue;
        if (*name == "env") {
          caveat(Family::Env, spec, kEnvExportText);
        } else if (*name == "argv") {
          out_.argv_notes.emplace_back(line(spec), std::string(kArgvExportText));
        } else if (*name == "default") {
          process_escape(spec);
        }
      }
    }
  }

  // Both are borrowed, so the caller's objects must outlive the walk. The pointers inside the
  // inputs are dereferenced without a null check, while the callbacks may be left unset, which
  // turns their tests off.
  const ParserEscapeInputs& in_;
  ParserEscapeFindings& out_;
};

}  // namespace

void run_parser_escape_visitor(const ParserEscapeInputs& inputs, const TsNamedNodes& nodes,
                               ParserEscapeFindings& findings) {
  EscapeWalk walk(inputs, findings);
  walk.walk(nodes);
}

}  // namespace zelvane::obligations::ts
