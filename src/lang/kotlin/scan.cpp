// The Kotlin risk scan: one parse, then a pre-order walk noting risks, loops and imports.
#include "base/text.h"
#include "lang/kotlin/front_end.h"
#include "risks/regex_checks.h"
#include "risks/singleton.h"

namespace zelvane::lang {
namespace {

using model::FileRisks;
using model::RiskKind;

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// Lets a callee that is split over lines match a name written without gaps: `Config\n
// .getInstance` becomes `Config.getInstance`.
std::string without_white_space(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  }
  return out;
}

// Records the import for later classification and, when its path names a risky library, notes a
// risk on its line. The import is recorded whether or not a risk was found.
void note_import(TSNode node, std::string_view source, FileRisks& risks) {
  std::string_view path = syntax::node_text(node, source);
  // The node's text still holds the keyword. Removing its six characters leaves the space before
  // the path, which ends the loop, so a package whose own name starts with `import` keeps its
  // name.
  while (path.starts_with("import"))
    path.remove_prefix(6);
  path = trim(path);
  // The tests form one chain, so an import yields at most one kind and the first match decides.
  // `java.util.HashMap` misses the prefixes and is caught by the name test.
  std::optional<RiskKind> kind;
  if (path.starts_with("kotlinx.coroutines")) {
    kind = RiskKind::Concurrency;
  } else if (path.starts_with("kotlin.reflect")) {
    kind = RiskKind::Reflection;
  } else if (path.starts_with("java.util.regex") || path.starts_with("kotlin.text.Regex")) {
    kind = RiskKind::RegexSyntax;
  } else if (contains(path, "HashMap") || contains(path, "HashSet")) {
    kind = RiskKind::UnorderedIteration;
  }
  if (kind) syntax::note_risk_line(risks, *kind, node);
  // The specifier keeps a trailing `.*` or ` as Name`; kotlin_import_kind deals with both.
  risks.imports.push_back({.specifier = std::string(path)});
}

// Matches on the text of the whole call, receiver and arguments included, so a call that wraps
// `s.substring(1)` matches as well as the inner one. The tests do not exclude each other: one call
// can be noted under several kinds.
void note_call(TSNode call, std::string_view source, FileRisks& risks) {
  struct Pattern {
    std::string_view text;
    RiskKind kind;
  };
  // An entry ending in `(` matches only when the name ends there: `toInt(` skips `toIntOrNull(`,
  // whereas `substring` also matches `substringBefore`.
  static constexpr Pattern kPatterns[] = {
      {"substring", RiskKind::StringOffsets},      {"charAt", RiskKind::StringOffsets},
      {"indexOf", RiskKind::StringOffsets},        {"toInt(", RiskKind::IntegerSemantics},
      {"toLong(", RiskKind::IntegerSemantics},     {"getClass", RiskKind::Reflection},
      {"javaClass", RiskKind::Reflection},         {"forName", RiskKind::Reflection},
      {"getDeclaredMethod", RiskKind::Reflection}, {"newInstance", RiskKind::Reflection},
      {"::class", RiskKind::Reflection},           {"synchronized(", RiskKind::Concurrency},
  };
  std::string_view text = syntax::node_text(call, source);
  for (const Pattern& pattern : kPatterns) {
    if (contains(text, pattern.text)) syntax::note_risk_line(risks, pattern.kind, call);
  }
  // The first child of a call is the expression being called, so arguments cannot make a call look
  // like a singleton accessor.
  if (auto callee = syntax::first_child_node(call);
      callee &&
      risks::is_singleton_accessor(without_white_space(syntax::node_text(*callee, source)))) {
    syntax::note_risk_line(risks, RiskKind::AppState, call);
  }
  constexpr std::string_view kRegex = "Regex(";
  // Judges the text from the first `Regex(` up to the next one, or to the end of the call. For
  // `Regex("a").matches(Regex("b").pattern)` that is `"a").matches(`, so the second expression
  // does not affect the verdict on the first.
  if (std::size_t at = text.find(kRegex); at != std::string_view::npos) {
    std::string_view rest = text.substr(at + kRegex.size());
    std::string_view pattern = rest.substr(0, rest.find(kRegex));
    if (risks::regex_needs_fancy(pattern, ""))
      syntax::note_risk_line(risks, RiskKind::RegexSyntax, call);
  }
}

}  // namespace

// Adds to `risks` without resetting it. The branches are exclusive, so a node is handled under one
// kind only, while its descendants are visited in their own right.
void kotlin_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node) {
    // Tree-sitter gives a keyword token its own text as its kind, so without this test an unnamed
    // `import` token would enter the import branch too.
    if (!ts_node_is_named(node)) return;
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (kind == "call_expression") {
      note_call(node, source, risks);
    } else if (kind == "import") {
      note_import(node, source, risks);
    } else if (syntax::one_of(kind, {"type_test", "is_expression", "as_expression"})) {
      note(RiskKind::DynamicTyping);
    } else if (kind == "annotation") {
      std::string_view text = syntax::node_text(node, source);
      if (contains(text, "Synchronized") || contains(text, "Volatile")) note(RiskKind::Concurrency);
    } else if (kind == "nullable_type") {
      note(RiskKind::NullReferences);
    } else if (syntax::one_of(kind, {"for_statement", "while_statement", "do_while_statement"})) {
      ++risks.loops;
    } else if (kind == "try_expression" || kind == "throw_expression") {
      note(RiskKind::Exceptions);
    } else if (kind == "lambda_parameters") {
      note(RiskKind::Callbacks);
    } else if (kind == "delegation_specifiers") {
      note(RiskKind::ClassInheritance);
    } else if (kind == "binary_expression") {
      // A node without an operator field gives an empty text, which matches neither group.
      // Addition, subtraction and comparisons are likewise left unnoted.
      auto op = syntax::child_by_field(node, "operator");
      std::string_view text = op ? syntax::node_text(*op, source) : "";
      if (text == "%" || text == "/") {
        note(RiskKind::DivisionSemantics);
      } else if (syntax::one_of(text, {"*", "<<", ">>", ">>>"})) {
        note(RiskKind::IntegerSemantics);
      }
    }
  });
}

// The temporary tree lives until the inner call returns, and the result keeps no views into it:
// import specifiers are copied into strings.
model::FileRisks kotlin_scan_file(std::string_view text) {
  return kotlin_scan_file(syntax::parse_source(syntax::Grammar::Kotlin, std::string(text)));
}

model::FileRisks kotlin_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, syntax::kSlashCommentMarkers);
  TSNode root = tree.root();
  // A flag, not a count: it is 1 however many errors the tree holds. The walk still runs on a tree
  // with errors.
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  kotlin_risk_walk(root, tree.source(), risks);
  return risks;
}

}  // namespace zelvane::lang
