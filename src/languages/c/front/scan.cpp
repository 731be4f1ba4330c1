// The C risk scan and the walks over a C tree that other readers share: includes, callees,
// allocating calls, and the header that belongs to a source file.
#include <tree_sitter/api.h>

#include "base/text.h"
#include "lang/common/source_paths.h"
#include "languages/c/front/front_end.h"

namespace zelvane::lang {
namespace {

using model::FileRisks;
using model::RiskKind;

std::string_view strip_both(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  return text;
}

std::string include_text(std::string_view path) {
  if (path.starts_with('"')) return std::string(strip_both(path, "\""));
  return "<" + std::string(strip_both(path, "<>")) + ">";
}

std::optional<RiskKind> call_risk(std::string_view callee) {
  if (syntax::one_of(callee, {"free", "malloc", "calloc", "realloc", "memcpy", "memmove"}))
    return RiskKind::Pointers;
  if (syntax::one_of(callee, {"exit", "abort", "setjmp", "longjmp", "signal"}))
    return RiskKind::Exceptions;
  if (syntax::one_of(callee, {"strlen", "strcpy", "strcat", "strcmp", "strchr", "strstr", "strncpy",
                              "sprintf", "snprintf"})) {
    return RiskKind::StringOffsets;
  }
  if (syntax::one_of(callee, {"pthread_create", "atomic_fetch_add", "pthread_mutex_lock"}))
    return RiskKind::Concurrency;
  return std::nullopt;
}

// Appends the include of a `preproc_include` node.
void add_include(TSNode node, std::string_view source, FileRisks& risks) {
  if (std::optional<TSNode> path = syntax::child_by_field(node, "path"))
    risks.imports.push_back(
        model::ImportRef{.specifier = include_text(syntax::node_text(*path, source))});
}

void visit_risk_node(TSNode node, std::string_view source, FileRisks& risks) {
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, node); };
  std::string_view kind = syntax::node_kind(node);
  if (kind == "null") {
    note(RiskKind::NullReferences);
  } else if (kind == "preproc_call") {
    std::string_view text = syntax::node_text(node, source);
    if (trim_start(text).starts_with("#pragma") && text.find("pack") != std::string_view::npos)
      note(RiskKind::PlatformSpecific);
  } else if (syntax::one_of(kind, {"do_statement", "for_statement", "while_statement"})) {
    ++risks.loops;
  } else if (kind == "type_qualifier") {
    if (syntax::node_text(node, source) == "volatile") note(RiskKind::PlatformSpecific);
  } else if (kind == "preproc_include") {
    add_include(node, source, risks);
  } else if (kind == "cast_expression") {
    note(RiskKind::IntegerSemantics);
    std::optional<TSNode> value = syntax::child_by_field(node, "value");
    if (syntax::field_text(node, "type", source).find('*') != std::string_view::npos && value &&
        syntax::node_kind(*value) == "number_literal") {
      note(RiskKind::PlatformSpecific);
    }
  } else if (syntax::one_of(kind,
                            {"bitfield_clause", "gnu_asm_expression", "ms_declspec_modifier"})) {
    note(RiskKind::PlatformSpecific);
  } else if (kind == "binary_expression") {
    std::string_view op = syntax::field_text(node, "operator", source);
    if (op == "/" || op == "%") note(RiskKind::DivisionSemantics);
    if (op == "<<" || op == ">>") note(RiskKind::IntegerSemantics);
  } else if (kind == "pointer_expression" || kind == "pointer_declarator") {
    note(RiskKind::Pointers);
  } else if (kind == "attribute_specifier" || kind == "attribute_declaration") {
    std::string_view text = syntax::node_text(node, source);
    for (std::string_view word : {"packed", "aligned", "section", "interrupt", "naked"}) {
      if (text.find(word) != std::string_view::npos) {
        note(RiskKind::PlatformSpecific);
        break;
      }
    }
  } else if (kind == "preproc_function_def") {
    note(RiskKind::Reflection);
  } else if (kind == "call_expression") {
    if (std::optional<TSNode> callee = syntax::child_by_field(node, "function")) {
      if (std::optional<RiskKind> risk = call_risk(syntax::node_text(*callee, source))) note(*risk);
    }
  }
}

}  // namespace

model::FileRisks c_scan_file(std::string_view text) {
  return c_scan_file(syntax::parse_source(syntax::Grammar::C, std::string(text)));
}

model::FileRisks c_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, syntax::kSlashCommentMarkers);
  risks.parse_errors = ts_node_has_error(tree.root()) ? 1 : 0;
  c_risk_walk(tree.root(), tree.source(), risks);
  return risks;
}

void c_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node) { visit_risk_node(node, source, risks); });
}

void c_quoted_includes(TSNode node, std::string_view source, std::vector<std::string>& out) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "preproc_include") return;
    std::optional<TSNode> path = syntax::child_by_field(n, "path");
    if (path && syntax::node_kind(*path) == "string_literal")
      out.emplace_back(strip_both(syntax::node_text(*path, source), "\""));
  });
}

void c_called_names(TSNode node, std::string_view source, std::set<std::string>& out) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (syntax::node_kind(n) != "call_expression") return;
    if (std::optional<TSNode> callee = syntax::child_by_field(n, "function"))
      out.emplace(syntax::node_text(*callee, source));
  });
}

void c_calls_allocator(TSNode node, std::string_view source, bool& found) {
  syntax::walk_preorder(node, [&](TSNode n) {
    if (found || syntax::node_kind(n) != "call_expression") return;
    std::string_view callee = syntax::field_text(n, "function", source);
    for (std::string_view part : {"alloc", "dup", "printf"}) {
      if (callee.find(part) != std::string_view::npos) found = true;
    }
  });
}

std::optional<std::pair<std::string, std::string>> c_header_candidates(
    const std::filesystem::path& root, std::string_view relative_path) {
  if (!relative_path.ends_with(".c")) return std::nullopt;
  std::string_view stem = relative_path.substr(0, relative_path.size() - 2);
  std::size_t slash = stem.rfind('/');
  std::string_view name = slash == std::string_view::npos ? stem : stem.substr(slash + 1);
  for (std::string candidate : {std::string(stem) + ".h", "include/" + std::string(name) + ".h"}) {
    if (std::optional<std::string> text = read_project_text(root, candidate))
      return std::pair{std::move(candidate), std::move(*text)};
  }
  return std::nullopt;
}

void append_c_header_imports(const std::filesystem::path& root, std::string_view relative_path,
                             FileRisks& risks,
                             std::unordered_map<std::string, CFileTypes>* header_types) {
  std::optional<std::pair<std::string, std::string>> header =
      c_header_candidates(root, relative_path);
  if (!header) return;
  // Only the header's includes are wanted of its risk scan.
  const syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::C, std::move(header->second));
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    if (syntax::node_kind(node) == "preproc_include") add_include(node, tree.source(), risks);
  });
  if (header_types != nullptr)
    header_types->try_emplace(std::move(header->first), c_file_types(tree.root(), tree.source()));
}

}  // namespace zelvane::lang
