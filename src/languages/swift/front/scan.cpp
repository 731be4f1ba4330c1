// The risk scan of one Swift file: runtime traps, grapheme-counted strings, concurrency and the
// other constructs a port to Rust has to treat with care.
#include "languages/swift/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::RiskKind;

// Each node takes the first branch that matches its kind, and one branch can note several risks.
// The tests see syntax and text only, never resolved types, so they lean towards noting too much.
// `floating_point` is one answer for the whole file, worked out by the caller.
void swift_risk_walk(TSNode root, std::string_view source, model::FileRisks& risks,
                     bool floating_point) {
  syntax::walk_preorder(root, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    // A bang counts only directly under a postfix expression, as in the force unwrap `x!`. The
    // walk's ancestors supply the parent, which is null for the root.
    if (kind == "bang") {
      TSNode parent = syntax::ancestor_in_walk(node, ancestors);
      if (!ts_node_is_null(parent) && syntax::node_kind(parent) == "postfix_expression")
        note(RiskKind::SwiftTraps);
    } else if (kind == "additive_expression" || kind == "multiplicative_expression") {
      // Swift integer arithmetic traps on overflow and on division by zero. Operand types are
      // unknown here, so `a + b` on strings or doubles is noted as well.
      if (syntax::one_of(syntax::field_text(node, "op", source), {"+", "-", "*", "/", "%"}))
        note(RiskKind::SwiftTraps);
    } else if (kind == "call_expression") {
      // The callee is the whole text of the first child, compared exactly. In
      // `DispatchQueue.global().async { }` the outer callee matches nothing, but the walk goes on
      // to the inner call, whose callee is `DispatchQueue.global`.
      auto callee_node = syntax::first_child_node(node);
      std::string_view callee = callee_node ? syntax::node_text(*callee_node, source) : "";
      if (syntax::one_of(callee,
                         {"Int", "UInt", "Int32", "Int64", "UInt8", "fatalError", "precondition"}))
        note(RiskKind::SwiftTraps);
      if (syntax::one_of(callee, {"Date", "UUID"})) note(RiskKind::ClockAndRandom);
      if (syntax::one_of(callee, {"Task", "DispatchQueue.global", "DispatchQueue.main.async"}))
        note(RiskKind::Concurrency);
      if (syntax::one_of(callee, {"Regex", "NSRegularExpression"})) note(RiskKind::RegexSyntax);
      if (callee == "Mirror") note(RiskKind::Reflection);
      // The argument's type is not known, so `String(x)` counts only in a file that mentions a
      // floating-point type.
      if (callee == "String" && floating_point) note(RiskKind::DoubleFormatting);
    } else if (kind == "interpolated_expression") {
      if (floating_point) note(RiskKind::DoubleFormatting);
    } else if (kind == "catch_block" || kind == "try_operator" || kind == "throw_keyword") {
      note(RiskKind::Exceptions);
    } else if (kind == "lambda_literal") {
      note(RiskKind::Callbacks);
    } else if (kind == "await_expression") {
      note(RiskKind::Concurrency);
    } else if (kind == "class_declaration") {
      // Actors and classes share one node kind, so the declaration keyword has to tell them apart.
      std::string_view declared = syntax::field_text(node, "declaration_kind", source);
      if (declared == "actor") note(RiskKind::Concurrency);
      if (declared == "class") {
        // Leaving at the first specifier gives one note per class: `class A: B, C` is noted once.
        // A protocol after the colon counts too, because the syntax does not separate it from a
        // superclass.
        for (TSNode child : syntax::node_children(node)) {
          if (syntax::node_kind(child) == "inheritance_specifier") {
            note(RiskKind::ClassInheritance);
            break;
          }
        }
      }
    } else if (kind == "custom_operator") {
      // These operators wrap or mask where the plain ones trap or shift fully, so a port must
      // choose the matching Rust operation.
      if (syntax::one_of(syntax::node_text(node, source), {"&+", "&-", "&*", "&<<", "&>>"}))
        note(RiskKind::IntegerSemantics);
    } else if (kind == "bitwise_operation") {
      if (syntax::one_of(syntax::field_text(node, "op", source), {"<<", ">>"}))
        note(RiskKind::IntegerSemantics);
    } else if (kind == "dictionary_type") {
      note(RiskKind::UnorderedIteration);
    } else if (kind == "user_type") {
      std::string_view text = syntax::node_text(node, source);
      if (syntax::one_of(text, {"Set", "Dictionary"})) note(RiskKind::UnorderedIteration);
      if (syntax::one_of(text, {"Regex", "NSRegularExpression"})) note(RiskKind::RegexSyntax);
      if (text == "Mirror") note(RiskKind::Reflection);
      if (syntax::one_of(text, {"Character", "String.Index"})) note(RiskKind::GraphemeStrings);
    } else if (kind == "navigation_suffix") {
      std::string_view suffix = syntax::field_text(node, "suffix", source);
      // Only the member name is compared, so `items.count` on an array is noted just like
      // `text.count` on a string.
      if (syntax::one_of(
              suffix, {"count", "first", "last", "index", "utf16", "prefix", "suffix", "startIndex",
                       "endIndex", "dropFirst", "dropLast", "reversed", "unicodeScalars"}))
        note(RiskKind::GraphemeStrings);
      if (suffix == "random") note(RiskKind::ClockAndRandom);
    } else if (kind == "import_declaration") {
      // The first identifier names the module, and stopping there keeps one entry per import
      // statement.
      for (TSNode child : syntax::node_children(node)) {
        if (syntax::node_kind(child) == "identifier") {
          risks.imports.push_back({.specifier = std::string(syntax::node_text(child, source))});
          break;
        }
      }
    } else if (kind == "for_statement" || kind == "while_statement" ||
               kind == "repeat_while_statement") {
      ++risks.loops;
    }
  });
}

}  // namespace

// The parser receives its own copy of the text, then the overload for trees does the scan.
model::FileRisks swift_scan_file(std::string_view source) {
  return swift_scan_file(syntax::parse_source(syntax::Grammar::Swift, std::string(source)));
}

model::FileRisks swift_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view source = tree.source();
  model::FileRisks risks;
  risks.loc = syntax::count_code_lines(source, syntax::kSlashCommentMarkers);
  TSNode root = tree.root();
  // This is a flag for the whole tree, not a count of the errors in it.
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  // A plain substring search, so `CGFloat` or a word in a comment also turns it on.
  bool floating_point = source.find("Double") != std::string_view::npos ||
                        source.find("Float") != std::string_view::npos;
  swift_risk_walk(root, tree.source(), risks, floating_point);
  // Only direct children of the root are checked, so an async method inside a type adds no note
  // here. The note points at the function, not at the keyword.
  for (TSNode child : syntax::node_children(root)) {
    if (syntax::node_kind(child) != "function_declaration") continue;
    for (const syntax::FieldChild& part : syntax::children_with_fields(child)) {
      if (syntax::node_kind(part.node) == "async") {
        syntax::note_risk_line(risks, RiskKind::Async, child);
        break;
      }
    }
  }
  return risks;
}

}  // namespace zelvane::front_end
