// The Ruby risk scan: one parse and one pre-order walk over every node, keyword tokens included,
// noting risks by node kind, method name, receiver and operator, with requires as imports.
#include <algorithm>
#include <initializer_list>

#include "base/text.h"
#include "languages/ruby/front/front_end.h"
#include "risks/regex_checks.h"

namespace zelvane::front_end {
namespace {

using model::FileRisks;
using model::RiskKind;

const std::vector<std::string_view> kRubyCommentMarkers = {"#", "=begin"};

// The match is on the full text of the name, so `class String` qualifies and `class Foo::String`
// does not. The walk below adds the condition that the class stands at the top level.
bool is_core_class(std::string_view name) {
  return syntax::one_of(name, {"Hash", "Time", "Proc", "Array", "Float", "Class", "Range", "String",
                               "Object", "Kernel", "Symbol", "Module", "Integer", "Numeric",
                               "NilClass", "Comparable", "Enumerable"});
}

// The receiver's text is compared whole: `Queue.new` matches, a qualified `Thread::Queue.new` does
// not.
bool is_concurrency_receiver(TSNode node, std::string_view source) {
  return syntax::one_of(syntax::node_text(node, source), {"Thread", "Mutex", "Queue", "Ractor"});
}

bool is_regexp_receiver(TSNode node, std::string_view source) {
  return syntax::node_text(node, source) == "Regexp";
}

// Only the pattern between the slashes is judged, without the flags. For `/a\/b/i` the search from
// the end finds the closing slash, not the escaped one, and leaves `a\/b`. A `%r{...}` literal
// does not start with a slash and is judged with its delimiters. The test for `\h`, a hex digit in
// Ruby, is made here in addition to the shared regex check.
bool regex_literal_needs_fancy(TSNode regex, std::string_view source) {
  std::string_view text = syntax::node_text(regex, source);
  std::string_view pattern = text;
  if (text.starts_with('/')) {
    std::size_t last = text.rfind('/');
    // A lone slash is found at position 0; the test keeps `last - 1` from wrapping around.
    if (last > 0) pattern = text.substr(1, last - 1);
  }
  return risks::regex_needs_fancy(pattern, "") || pattern.find("\\h") != std::string_view::npos;
}

// An import is recorded only when its name can be read from the source. A call without an
// argument, with something other than a string literal, or with `#{...}` in the string is noted as
// dynamic code instead and adds nothing to `imports`.
void apply_import_rule(TSNode call, std::string_view method, std::string_view source,
                       FileRisks& risks) {
  std::optional<TSNode> argument;
  if (auto arguments = syntax::child_by_field(call, "arguments"))
    argument = syntax::first_child_node(*arguments);
  std::string_view text = argument ? syntax::node_text(*argument, source) : std::string_view();
  if (!argument || syntax::node_kind(*argument) != "string" ||
      text.find("#{") != std::string_view::npos) {
    syntax::note_risk_line(risks, RiskKind::DynamicCode, call);
    return;
  }
  // The node's text still has its quotes, so they are trimmed off. `require_relative "a/b"` is
  // then recorded as "./a/b" and `require "a/b"` as "a/b"; `ruby_import_kind` relies on this
  // prefix to tell them apart.
  std::string_view name = trim_chars(text, "'\"");
  risks.imports.push_back(
      {.specifier = method == "require_relative" ? "./" + std::string(name) : std::string(name)});
}

// The branches form one chain, so a call falls under the first group that lists its method. A
// method name added to two groups would take effect in the earlier one alone. Methods are matched
// by name whatever the receiver's type, since the tree carries no types.
void apply_call_rules(TSNode call, std::string_view source, FileRisks& risks) {
  auto method_node = syntax::child_by_field(call, "method");
  if (!method_node) return;
  std::string_view method = syntax::node_text(*method_node, source);
  if (method.empty()) return;
  auto receiver = syntax::child_by_field(call, "receiver");
  auto note = [&](RiskKind kind) { syntax::note_risk_line(risks, kind, call); };
  if (syntax::one_of(method, {"map", "each", "times", "select", "reduce", "inject", "flat_map",
                              "each_char", "each_with_index", "each_with_object"})) {
    // Iterating methods raise the same counter as the loop keywords in the walk and leave no line
    // note.
    ++risks.loops;
  } else if (method == "new") {
    if (receiver && is_concurrency_receiver(*receiver, source)) {
      note(RiskKind::Concurrency);
    } else if (receiver && is_regexp_receiver(*receiver, source)) {
      note(RiskKind::DynamicRegex);
    }
  } else if (syntax::one_of(method, {"eval", "class_exec", "instance_exec"})) {
    note(RiskKind::DynamicCode);
  } else if (syntax::one_of(method, {"send", "__send__", "public_send", "method", "is_a?",
                                     "kind_of?", "instance_of?", "respond_to?", "const_get"})) {
    note(RiskKind::Reflection);
  } else if (syntax::one_of(method, {"refine", "prepend", "const_set", "class_eval", "module_eval",
                                     "instance_eval", "define_method", "remove_method",
                                     "alias_method", "method_missing", "respond_to_missing?",
                                     "instance_variable_get", "instance_variable_set"})) {
    note(RiskKind::Monkeypatching);
  } else if (syntax::one_of(method, {"sort", "uniq", "tally", "sort_by", "group_by"})) {
    note(RiskKind::OrderedCollections);
  } else if (method == "fail" || method == "raise") {
    note(RiskKind::Exceptions);
  } else if (syntax::one_of(method, {"parse", "generate", "to_json"})) {
    // `parse` and `generate` are common names, so the text of the whole call, arguments included,
    // must mention JSON: `JSON.parse(s)` is noted and `Date.parse(s)` is not.
    if (syntax::node_text(call, source).find("JSON") != std::string_view::npos)
      note(RiskKind::Json);
  } else if (syntax::one_of(method, {"require", "load", "require_relative"})) {
    // With a receiver, as in `config.load("x")`, the call is a method of some object and not a
    // file being loaded.
    if (!receiver) apply_import_rule(call, method, source, risks);
  }
}

// These operators give different results in other languages. Ruby rounds integer division down, so
// `-7 / 2` is -4 where C gives -3, and its integers grow without overflow under `**` and `<<`. The
// operator's text decides alone, so `list << item` is noted as well.
void apply_operator_rules(TSNode node, std::string_view source, FileRisks& risks) {
  auto op = syntax::child_by_field(node, "operator");
  if (!op) return;
  std::string_view text = syntax::node_text(*op, source);
  if (syntax::one_of(text, {"/", "%", "/=", "%="})) {
    syntax::note_risk_line(risks, RiskKind::DivisionSemantics, node);
  } else if (syntax::one_of(text, {"**", "<<", "**=", "<<="})) {
    syntax::note_risk_line(risks, RiskKind::IntegerSemantics, node);
  }
}

void ruby_risk_walk(TSNode root, std::string_view source, FileRisks& risks) {
  // The callback handles one node and never descends itself; the walk brings the children later. A
  // `raise` inside a block inside a method is therefore reached whatever surrounds it, and no
  // branch needs to recurse.
  syntax::walk_preorder(root, [&](TSNode node, syntax::Ancestors ancestors) {
    std::string_view kind = syntax::node_kind(node);
    auto note = [&](RiskKind risk) { syntax::note_risk_line(risks, risk, node); };
    if (kind == "call") {
      apply_call_rules(node, source, risks);
    } else if (kind == "nil" && ts_node_is_named(node)) {
      // The grammar gives the `nil` node a keyword token of the same kind; one note per nil.
      note(RiskKind::NullReferences);
    } else if (kind == "for" || kind == "while" || kind == "until") {
      ++risks.loops;
    } else if (kind == "hash") {
      note(RiskKind::OrderedCollections);
    } else if (kind == "element_reference") {
      note(RiskKind::StringOffsets);
    } else if (syntax::one_of(kind, {"block", "do_block", "lambda", "block_parameter"})) {
      note(RiskKind::Callbacks);
    } else if (kind == "yield") {
      note(RiskKind::Generators);
    } else if (kind == "rescue" || kind == "ensure") {
      note(RiskKind::Exceptions);
    } else if (kind == "method" || kind == "singleton_method") {
      note(RiskKind::DynamicTyping);
    } else if (kind == "singleton_class") {
      note(RiskKind::Monkeypatching);
    } else if (kind == "regex") {
      // A plain pattern leaves no note; only syntax that the shared check or the `\h` test picks
      // out does.
      if (regex_literal_needs_fancy(node, source)) note(RiskKind::RegexSyntax);
    } else if (kind == "binary" || kind == "operator_assignment") {
      apply_operator_rules(node, source, risks);
    } else if (kind == "class" || kind == "module") {
      // The keyword token `class` has the same kind as the class node but no fields, so both
      // lookups come back empty for it and it adds no note.
      if (syntax::child_by_field(node, "superclass")) note(RiskKind::ClassInheritance);
      auto name = syntax::child_by_field(node, "name");
      TSNode parent = syntax::ancestor_in_walk(node, ancestors);
      // Only a direct child of the program reopens the core class: `class String` inside `module
      // Foo` defines `Foo::String`. The null test has to come before `node_kind` reads the parent.
      if (name && is_core_class(syntax::node_text(*name, source)) && !ts_node_is_null(parent) &&
          syntax::node_kind(parent) == "program") {
        note(RiskKind::Monkeypatching);
      }
    }
  });
}

}  // namespace

model::FileRisks ruby_scan_file(std::string_view text) {
  // The temporary tree lives until the inner call has returned, so the text views and nodes used
  // during the scan stay valid.
  return ruby_scan_file(syntax::parse_source(syntax::Grammar::Ruby, std::string(text)));
}

model::FileRisks ruby_scan_file(const syntax::SyntaxTree& tree) {
  std::string_view text = tree.source();
  FileRisks risks;
  risks.loc = syntax::count_code_lines(text, kRubyCommentMarkers);
  TSNode root = tree.root();
  // This is a flag, 0 or 1, and not a count of errors. The walk runs in either case, because
  // tree-sitter still yields a tree for source it cannot fully parse.
  risks.parse_errors = ts_node_has_error(root) ? 1 : 0;
  ruby_risk_walk(root, tree.source(), risks);
  return risks;
}

}  // namespace zelvane::front_end
