// The Java risk scan: one parse, then a pre-order walk over every node noting risks, loops and
// imports.
#include "base/names.h"
#include "base/text.h"
#include "languages/java/front/front_end.h"
#include "risks/regex_checks.h"
#include "risks/singleton.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

// Cuts the declaration's text down to the imported name: `import static java.util.Map.entry;`
// becomes `java.util.Map.entry`. A trailing `.*` stays in the specifier, and `java_import_kind`
// strips it when it looks for a folder.
void note_import(TSNode node, std::string_view source, FileRisks& risks) {
  std::string_view text = syntax::node_text(node, source);
  // The trim has to wait until after this loop. The space behind the keyword stops it, so in
  // `import importer.Task;` the package name keeps its first letters.
  while (text.starts_with("import"))
    text.remove_prefix(6);
  text = trim(text);
  while (text.starts_with("static "))
    text.remove_prefix(7);
  while (text.ends_with(";"))
    text.remove_suffix(1);
  // A second trim is needed for a space before the semicolon, as in `import a.B ;`.
  text = trim(text);
  // The two package tests match by prefix, so subpackages such as `java.util.concurrent.atomic`
  // count too. The hash containers must match exactly: `java.util.*` notes no risk here, and
  // `creates_hash_container` catches the containers where they are created.
  if (text.size() > 16 && text.starts_with("java.lang.reflect")) {
    syntax::note_risk_line(risks, RiskKind::Reflection, node);
  } else if (text.size() > 19 && text.starts_with("java.util.concurrent")) {
    syntax::note_risk_line(risks, RiskKind::Concurrency, node);
  } else if (text == "java.util.HashMap" || text == "java.util.HashSet") {
    syntax::note_risk_line(risks, RiskKind::UnorderedIteration, node);
  }
  // The name is copied because `text` is a view into the tree's source, which the overload taking
  // source text destroys on return.
  risks.imports.push_back({.specifier = std::string(text)});
}

// A literal pattern whose reading differs in Rust, or a pattern built at run time.
void check_regex_argument(TSNode call, std::string_view source, FileRisks& risks) {
  std::optional<TSNode> argument;
  if (auto arguments = syntax::child_by_field(call, "arguments"))
    argument = syntax::first_child_node(*arguments);
  // A variable, a concatenation such as `"a" + b` or a missing argument is not a string literal,
  // so the pattern counts as built at run time.
  if (!argument || syntax::node_kind(*argument) != "string_literal") {
    syntax::note_risk_line(risks, RiskKind::DynamicRegex, call);
    return;
  }
  std::string_view quoted = trim_chars(syntax::node_text(*argument, source), "\"");
  std::string pattern;
  // Undoes the doubling of backslashes in Java source, so the checks see the pattern the regex
  // engine gets: `\\d+` becomes `\d+`. Other escapes, such as `\n`, stay as written.
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    pattern += quoted[i];
    if (quoted[i] == '\\' && i + 1 < quoted.size() && quoted[i + 1] == '\\') ++i;
  }
  if (risks::regex_needs_fancy(pattern, "") || risks::regex_unsupported_escape(pattern))
    syntax::note_risk_line(risks, RiskKind::RegexSyntax, call);
}

// Works from the method's name alone, since the syntax tree carries no receiver types:
// `list.indexOf(x)` is noted as a string offset just like `text.indexOf(x)`. The singleton check
// at the end is separate, so one call can be noted under two kinds.
void note_method_invocation(TSNode call, std::string_view source, FileRisks& risks) {
  std::string_view name = syntax::field_text(call, "name", source);
  if (syntax::one_of(name,
                     {"charAt", "length", "indexOf", "lastIndexOf", "substring", "codePointAt"})) {
    syntax::note_risk_line(risks, RiskKind::StringOffsets, call);
  } else if (syntax::one_of(
                 name, {"getClass", "forName", "newInstance", "getDeclaredMethod", "invoke"})) {
    syntax::note_risk_line(risks, RiskKind::Reflection, call);
  } else if (name == "hashCode") {
    syntax::note_risk_line(risks, RiskKind::IntegerSemantics, call);
  } else if (syntax::one_of(name, {"split", "matches", "compile", "replaceAll", "replaceFirst"})) {
    check_regex_argument(call, source, risks);
  }
  std::string receiver = "Self";
  if (auto object = syntax::child_by_field(call, "object")) {
    // A receiver that is itself a call, as in `make().run()`, has no fixed name to test. Returning
    // here skips only the singleton check, because the other risks are already noted.
    if (!syntax::one_of(syntax::node_kind(*object), {"identifier", "field_access"})) return;
    receiver = strip_whitespace(syntax::node_text(*object, source));
  }
  if (risks::is_singleton_accessor(receiver + "." + std::string(name)))
    syntax::note_risk_line(risks, RiskKind::AppState, call);
}

// Type arguments are cut before the qualifier, since they may hold dots of their own: in
// `java.util.HashMap<java.lang.String, Integer>` the last dot would otherwise be the one before
// `String`. `LinkedHashMap` does not match, as the test is on the start of the name.
bool creates_hash_container(TSNode creation, std::string_view source) {
  std::string_view type = syntax::field_text(creation, "type", source);
  type = type.substr(0, type.find('<'));
  if (std::size_t dot = type.rfind('.'); dot != std::string_view::npos) type = type.substr(dot + 1);
  return type.starts_with("HashMap") || type.starts_with("HashSet") ||
         type.starts_with("Hashtable");
}

// Each node takes at most one branch, and its children are visited in their own right, so a `try`
// with a `catch` notes both nodes.
void java_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  syntax::walk_preorder(root, [&](TSNode node) {
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (syntax::one_of(kind, {"catch_clause", "try_statement", "throw_statement"})) {
      note(RiskKind::Exceptions);
    } else if (kind == "null_literal") {
      note(RiskKind::NullReferences);
    } else if (kind == "cast_expression" || kind == "instanceof_expression") {
      note(RiskKind::DynamicTyping);
    } else if (kind == "superclass" || kind == "super_interfaces") {
      note(RiskKind::ClassInheritance);
    } else if (kind == "lambda_expression" || kind == "method_reference") {
      note(RiskKind::Callbacks);
    } else if (kind == "synchronized_statement") {
      note(RiskKind::Concurrency);
    } else if (kind == "modifiers") {
      std::string_view text = syntax::node_text(node, source);
      if (text.find("synchronized") != std::string_view::npos ||
          text.find("volatile") != std::string_view::npos)
        note(RiskKind::Concurrency);
    } else if (kind == "field_declaration") {
      if (is_static_mutable(node, source)) note(RiskKind::AppState);
    } else if (syntax::one_of(kind, {"do_statement", "for_statement", "while_statement",
                                     "enhanced_for_statement"})) {
      ++risks.loops;
    } else if (kind == "binary_expression") {
      // Operand types are unknown here, so a division of doubles is noted as well as one of
      // integers.
      std::string_view op = syntax::field_text(node, "operator", source);
      if (op == "/" || op == "%") {
        note(RiskKind::DivisionSemantics);
      } else if (syntax::one_of(op, {"*", "<<", ">>", ">>>"})) {
        note(RiskKind::IntegerSemantics);
      }
    } else if (kind == "object_creation_expression") {
      if (creates_hash_container(node, source)) note(RiskKind::UnorderedIteration);
    } else if (kind == "method_invocation") {
      note_method_invocation(node, source, risks);
    } else if (kind == "import_declaration") {
      note_import(node, source, risks);
    }
  });
}

}  // namespace

// The temporary tree lives until the inner call has returned.
model::FileRisks java_scan_file(std::string_view source) {
  return java_scan_file(syntax::parse_source(syntax::Grammar::Java, std::string(source)));
}

model::FileRisks java_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view source = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(source, syntax::kSlashCommentMarkers);
  TSNode root = tree.root();
  // A flag rather than a count: a file with several errors still gives 1. The walk runs either way
  // over what the parser recovered.
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  java_risk_walk(root, tree.source(), risks);
  return risks;
}

}  // namespace zelvane::front_end
