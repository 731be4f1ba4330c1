// The C# risk scan: one parse and a pre-order walk noting risky constructs, loops and the
// namespaces the file imports with `using`; and the file's `using` directives as written.
#include <tree_sitter/api.h>

#include "base/text.h"
#include "languages/csharp/front/front_end.h"
#include "risks/regex_checks.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

// Turns the nodes of one syntax tree into risk lines, a loop count and a list of imports. The kind
// of a node picks the risk, while using directives, calls and object creations go to visitors of
// their own because there the names matter too. The visitors share the one FileRisks record that
// the walk hands down and only add to it. Names are compared as written in the source, without
// resolving them to types. Regex calls and constructors also pass their pattern argument to a
// common check that tells literal patterns from computed ones.
void visit_using(TSNode node, std::string_view source, FileRisks& risks) {
  std::optional<TSNode> name_node;
  for (TSNode child : syntax::node_children(node)) {
    std::string_view kind = syntax::node_kind(child);
    // The last matching child is kept, so in `using J = A.B;` the namespace replaces the alias.
    if (kind == "identifier" || kind == "qualified_name") name_node = child;
  }
  if (!name_node) return;
  std::string_view name = syntax::node_text(*name_node, source);
  bool is_static = syntax::node_text(node, source).find("using static") != std::string_view::npos;
  if (name == "System.Threading") {
    syntax::note_risk_line(risks, RiskKind::Concurrency, node);
  } else if (name.size() >= 17 && name.starts_with("System.Reflection")) {
    syntax::note_risk_line(risks, RiskKind::Reflection, node);
  } else if (name.starts_with("System.Threading")) {
    syntax::note_risk_line(risks, RiskKind::Concurrency, node);
  } else if (name.starts_with("System.Text.RegularExpressions")) {
    syntax::note_risk_line(risks, RiskKind::RegexSyntax, node);
  }
  // A `using static` of a single undotted name adds no import; `using static A.B;` is recorded
  // whole, type name included.
  if (is_static && name.find('.') == std::string_view::npos) return;
  risks.imports.push_back(model::ImportRef{.specifier = std::string(name)});
}

void visit_invocation(TSNode node, std::string_view source, FileRisks& risks) {
  // Regex calls end the visit here, so the name checks further down see only other calls.
  if (dotnet_regex_calls(node, source)) {
    std::optional<TSNode> pattern;
    // The static Regex methods take the input first and the pattern second. With fewer than two
    // arguments the pattern stays empty, which regex_pattern_risk reports as dynamic.
    if (std::optional<TSNode> arguments = syntax::child_by_field(node, "arguments")) {
      std::vector<TSNode> args = syntax::node_children(*arguments);
      if (args.size() >= 2) pattern = syntax::first_child_node(args[1]);
    }
    if (std::optional<RiskKind> risk = regex_pattern_risk(pattern, source))
      syntax::note_risk_line(risks, *risk, node);
    return;
  }
  std::string_view callee = syntax::field_text(node, "function", source);
  // Only the name after the last dot is compared, so `line.Trim().IndexOf` is seen as IndexOf; a
  // callee without a dot is compared whole.
  if (std::size_t dot = callee.rfind('.'); dot != std::string_view::npos)
    callee = callee.substr(dot + 1);
  if (syntax::one_of(callee, {"Substring", "IndexOf", "LastIndexOf", "Insert", "Remove", "PadLeft",
                              "PadRight"})) {
    syntax::note_risk_line(risks, RiskKind::StringOffsets, node);
  } else if (syntax::one_of(callee,
                            {"GetType", "GetMethod", "GetProperty", "Invoke", "CreateInstance"})) {
    syntax::note_risk_line(risks, RiskKind::Reflection, node);
  } else if (callee == "GetHashCode") {
    syntax::note_risk_line(risks, RiskKind::IntegerSemantics, node);
  }
}

void visit_object_creation(TSNode node, std::string_view source, FileRisks& risks) {
  std::optional<TSNode> type_node = syntax::child_by_field(node, "type");
  if (!type_node) return;
  std::string_view type = syntax::node_text(*type_node, source);
  if (type == "Regex") {
    std::optional<TSNode> pattern;
    if (std::optional<TSNode> arguments = syntax::child_by_field(node, "arguments")) {
      // The constructor takes the pattern as its first argument, unlike the static calls. The
      // second lookup steps from the argument node to the expression inside it.
      if (std::optional<TSNode> first = syntax::first_child_node(*arguments))
        pattern = syntax::first_child_node(*first);
    }
    if (std::optional<RiskKind> risk = regex_pattern_risk(pattern, source))
      syntax::note_risk_line(risks, *risk, node);
  } else if (type == "HashSet" || type == "Dictionary" || type.starts_with("HashSet<") ||
             type.starts_with("Dictionary<")) {
    // The prefixes end in `<`, so `Dictionary<string, int>` counts while DictionaryEntry does not.
    syntax::note_risk_line(risks, RiskKind::UnorderedIteration, node);
  }
}

// The branches exclude each other, so a node is judged by its own kind only and nested constructs
// are noted when the walk reaches them. A try statement with two catch clauses therefore calls
// note three times.
void visit_risk_node(TSNode node, std::string_view source, FileRisks& risks) {
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, node); };
  std::string_view kind = syntax::node_kind(node);
  if (kind == "modifier") {
    std::string_view text = syntax::node_text(node, source);
    if (text == "volatile") note(RiskKind::Concurrency);
    if (text == "async") note(RiskKind::Async);
    if (text == "unsafe") note(RiskKind::Pointers);
  } else if (kind == "base_list") {
    note(RiskKind::ClassInheritance);
  } else if (kind == "identifier") {
    if (syntax::node_text(node, source) == "dynamic") note(RiskKind::DynamicTyping);
  } else if (syntax::one_of(kind, {"is_expression", "as_expression", "is_pattern_expression",
                                   "cast_expression"})) {
    note(RiskKind::DynamicTyping);
  } else if (syntax::one_of(kind, {"pointer_type", "fixed_statement", "unsafe_statement"})) {
    note(RiskKind::Pointers);
  } else if (kind == "null_literal") {
    note(RiskKind::NullReferences);
  } else if (syntax::one_of(
                 kind, {"catch_clause", "try_statement", "throw_statement", "throw_expression"})) {
    note(RiskKind::Exceptions);
  } else if (kind == "lock_statement") {
    note(RiskKind::Concurrency);
  } else if (kind == "await_expression") {
    note(RiskKind::Async);
  } else if (kind == "yield_statement" || kind == "query_expression") {
    note(RiskKind::Generators);
  } else if (kind == "lambda_expression" || kind == "anonymous_method_expression") {
    note(RiskKind::Callbacks);
  } else if (kind == "predefined_type") {
    if (syntax::node_text(node, source) == "decimal") note(RiskKind::NumberSemantics);
  } else if (kind == "binary_expression") {
    std::string_view op = syntax::field_text(node, "operator", source);
    if (op == "/" || op == "%") note(RiskKind::DivisionSemantics);
    if (syntax::one_of(op, {"*", "<<", ">>", ">>>"})) note(RiskKind::IntegerSemantics);
  } else if (syntax::one_of(
                 kind, {"do_statement", "for_statement", "foreach_statement", "while_statement"})) {
    // Loops only raise a count; no risk line is recorded for them.
    ++risks.loops;
  } else if (kind == "using_directive") {
    visit_using(node, source, risks);
  } else if (kind == "invocation_expression") {
    visit_invocation(node, source, risks);
  } else if (kind == "object_creation_expression") {
    visit_object_creation(node, source, risks);
  }
}

// Takes off every quote at both ends, not just one pair. Text made of quotes alone ends up empty,
// and the empty checks keep front() and back() from being called on it.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == '"')
    text.remove_suffix(1);
  return text;
}

}  // namespace

FileRisks csharp_scan_file(std::string_view text) {
  // The temporary tree lives until the other overload has returned, so the views it takes into the
  // tree's source stay valid during the scan.
  return csharp_scan_file(syntax::parse_source(syntax::Grammar::CSharp, std::string(text)));
}

FileRisks csharp_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, syntax::kSlashCommentMarkers);
  // This is a flag, not a count: 1 if there is a syntax error anywhere in the tree. The walk runs
  // either way and collects risks from the nodes that were recognised.
  risks.parse_errors = ts_node_has_error(tree.root()) ? 1 : 0;
  csharp_risk_walk(tree.root(), tree.source(), risks);
  return risks;
}

// Adds to the record without resetting it, so results from several roots can be gathered in one.
// The source must be the text the tree was parsed from, because node texts are cut out of it.
void csharp_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node) { visit_risk_node(node, source, risks); });
}

// Looks at the callee's text alone: it must begin with `Regex.` and end in one of the listed
// methods. `Regex.IsMatch` passes, while `Regex.Escape` and `rx.IsMatch` do not.
bool dotnet_regex_calls(TSNode invocation, std::string_view source) {
  std::optional<TSNode> function = syntax::child_by_field(invocation, "function");
  if (!function) return false;
  std::string_view text = syntax::node_text(*function, source);
  if (text.size() <= 5 || !text.starts_with("Regex.")) return false;
  for (std::string_view method : {".IsMatch", ".Match", ".Matches", ".Replace", ".Split"}) {
    if (text.ends_with(method)) return true;
  }
  return false;
}

// A pattern that is absent or not a plain literal is dynamic, since its text cannot be known here.
// A literal is a risk only if regex_needs_fancy says so; otherwise the result is empty and the
// callers note nothing.
std::optional<RiskKind> regex_pattern_risk(std::optional<TSNode> pattern, std::string_view source) {
  if (!pattern) return RiskKind::DynamicRegex;
  std::string_view kind = syntax::node_kind(*pattern);
  std::string text;
  if (kind == "verbatim_string_literal") {
    // Backslashes stand for themselves in a verbatim string, so only the @ and the quotes come
    // off.
    std::string_view raw = syntax::node_text(*pattern, source);
    while (!raw.empty() && raw.front() == '@')
      raw.remove_prefix(1);
    text = strip_quotes(raw);
  } else if (kind == "string_literal") {
    std::string_view raw = strip_quotes(syntax::node_text(*pattern, source));
    for (std::size_t k = 0; k < raw.size(); ++k) {
      text += raw[k];
      // Folds each pair of backslashes into one, as a regular literal spells the pattern `\d` as
      // `\\d`: the first backslash is copied, the second skipped, then d is copied. Other escapes
      // stay as written.
      if (raw[k] == '\\' && k + 1 < raw.size() && raw[k + 1] == '\\') ++k;
    }
  } else {
    return RiskKind::DynamicRegex;
  }
  if (risks::regex_needs_fancy(text, "")) return RiskKind::RegexSyntax;
  return std::nullopt;
}

// Returns whole directives in source order, from the keyword to the semicolon, with duplicates
// kept. The texts are copied into strings because the tree they are cut from ends with this
// function.
std::vector<std::string> csharp_using_directives(std::string_view source) {
  std::vector<std::string> out;
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::CSharp, std::string(source));
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    if (syntax::node_kind(node) == "using_directive")
      out.emplace_back(trim(syntax::node_text(node, tree.source())));
  });
  return out;
}

}  // namespace zelvane::front_end
