/*
 * Walks the syntax tree below each top-level statement and sorts what it meets into exports,
 * caveats, error paths and gaps. A statement enters through visit_guarded, which counts nesting,
 * then visit, which dispatches on the node kind and usually descends again through visit_children.
 * Names travel down in shared state: a declarator, property or assignment leaves a pending name,
 * the next function takes it onto a stack, and error sites read the top of that stack. Code that
 * understands a use of the exports object must mark it as handled before descending, or the walk
 * below reports that use as a caveat.
 */
#include "languages/ts/obligations/ts_file_visitor.h"

#include <fmt/format.h>

#include <initializer_list>
#include <string_view>

#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/syntax.h"
#include "obligations/module_files.h"

namespace zelvane::obligations {
namespace {

using syntax::node_kind;
using syntax::one_of;

// Tests the node's own kind without unwrapping it: a function in parentheses gives false, so its
// declarator or property leaves no pending name for it.
bool is_function_value(TSNode node) {
  return one_of(node_kind(node),
                {"function_expression", "function", "arrow_function", "generator_function"});
}

// The expression of a top-level expression statement.
std::optional<TSNode> statement_expression(TSNode statement) {
  for (TSNode child : ::zelvane::ts::code_children(statement))
    return child;
  return std::nullopt;
}

}  // namespace

// Each case label must equal the length of the names under it: `switch_body` has 11 characters,
// and under any other label it would never match. A new kind has to be placed by its length and
// also added to the plain set in the test.
bool is_grouping_kind(std::string_view kind) {
  // Every named node asks, so the kinds of its length are the only ones compared.
  auto any = [&](std::initializer_list<std::string_view> kinds) { return one_of(kind, kinds); };
  switch (kind.size()) {
    case 4:
      return kind == "pair";
    case 7:
      return kind == "comment";
    case 9:
      return any({"arguments", "enum_body"});
    case 10:
      return kind == "class_body";
    case 11:
      return any({"switch_body", "switch_case", "else_clause"});
    case 12:
      return any({"pair_pattern", "catch_clause"});
    case 13:
      return kind == "export_clause";
    case 14:
      return any({"switch_default", "finally_clause", "type_arguments", "class_heritage",
                  "extends_clause", "interface_body"});
    case 15:
      return kind == "type_annotation";
    case 16:
      return kind == "export_specifier";
    case 17:
      return kind == "formal_parameters";
    case 18:
      return any({"required_parameter", "optional_parameter"});
    case 19:
      return kind == "variable_declarator";
    case 21:
      return kind == "template_substitution";
    case 22:
      return kind == "computed_property_name";
    default:
      return false;
  }
}

// The source text, the line starts and the node list are borrowed, so they must outlive the
// visitor. A list that is not kept or is empty is dropped here; later code can therefore take a
// non-null nodes_ to mean that entry 0 exists.
TsFileExportsVisitor::TsFileExportsVisitor(std::string_view source,
                                           const ts::LineStarts& line_starts,
                                           std::set<std::string> top_level_class_names,
                                           const ts::TsNamedNodes* nodes)
    : source_(source),
      line_starts_(line_starts),
      top_level_class_names_(std::move(top_level_class_names)),
      nodes_(nodes && nodes->kept && !nodes->list.empty() ? nodes : nullptr) {}

// Depth, ancestors and the list position start afresh for each statement, while the recorded
// spans, the handled references and the results carry over from one statement to the next.
void TsFileExportsVisitor::visit_top_level_statement(TSNode statement) {
  // The span stored is that of the expression, not of the statement, because at_top_level is asked
  // about assignments and calls. For `exports.a = 1;` at the start of a file it is bytes 0 to 13,
  // without the semicolon at 13.
  if (node_kind(statement) == "expression_statement") {
    if (std::optional<TSNode> expression = statement_expression(statement))
      top_level_statement_spans_.emplace(ts_node_start_byte(*expression),
                                         ts_node_end_byte(*expression));
  }
  depth_ = 0;
  ancestors_.clear();
  listed_ = {};
  if (nodes_) {
    // The statements come in source order: each is looked for after the one before.
    for (std::uint32_t i = next_statement_; i < nodes_->ends[0]; i = nodes_->ends[i]) {
      if (nodes_->depths[i] != 1 || nodes_->list[i].id != statement.id) continue;
      listed_ = {statement.id, i};
      // Moving past the whole subtree keeps the next search from rereading it. A statement that is
      // not found leaves this index where it was and listed_ empty, so that statement is walked
      // from the tree instead.
      next_statement_ = nodes_->ends[i];
      break;
    }
  }
  visit_guarded(statement);
  pending_function_name_.reset();
}

void TsFileExportsVisitor::push_caveat(std::uint32_t offset, std::string text) {
  caveats.push_back({ts::line_of_offset(line_starts_, offset), std::move(text)});
}

// The site belongs to the innermost function that has a name. Unnamed functions push nothing on
// function_names_, so a throw in a bare callback inside `load` is reported under `load`, and one
// outside every named function under `(module)`.
void TsFileExportsVisitor::push_error_site(TSNode node) {
  std::string function = function_names_.empty() ? "(module)" : function_names_.back();
  error_paths.push_back({std::move(function), squeeze_whitespace(syntax::node_text(node, source_)),
                         ts::line_of_offset(line_starts_, ts_node_start_byte(node))});
}

// Keeps one depth gap per file, at the first place that is too deep. The earlier gap is recognised
// by its opening words, so the prefix tested here and the message built below have to change
// together.
void TsFileExportsVisitor::ts_file_depth_note(std::uint32_t offset) {
  for (const LineNote& gap : gaps) {
    if (gap.text.starts_with("the file nests")) return;
  }
  gaps.push_back({ts::line_of_offset(line_starts_, offset),
                  fmt::format("the file nests deeper than {} levels: the part below is not read",
                              kMaxNestingDepth)});
}

// An export that runs only when some function or block runs is not certain to exist, so it becomes
// a caveat that carries the name instead of an entry in exports.
void TsFileExportsVisitor::record_commonjs_export(std::string name, std::uint32_t offset,
                                                  bool top_level) {
  if (top_level) {
    exports.push_back({std::move(name), "commonjs", ts::line_of_offset(line_starts_, offset)});
  } else {
    push_caveat(offset, fmt::format("`{}` is exported inside a function or block", name));
  }
}

// Compares byte spans, so a node counts only when it is the entire expression of a top-level
// statement. An assignment inside an `if` or a function body has a span that was not recorded and
// gives false.
bool TsFileExportsVisitor::at_top_level(TSNode node) const {
  return top_level_statement_spans_.contains({ts_node_start_byte(node), ts_node_end_byte(node)});
}

// Decides which of two gaps fits by looking at the text the specifier starts with. In `"./" + name
// + ".js"` the tree groups to the left, so two steps through the left operands reach the string
// `"./"`, and the import is reported as relative.
void TsFileExportsVisitor::note_unresolved_import(std::uint32_t offset, TSNode specifier) {
  TSNode part = specifier;
  // The step limit bounds the descent through long concatenations. Stopping on a node that is
  // neither a string nor a template leaves the import in the second group, the module that is not
  // known.
  for (int step = 0; step < 256; ++step) {
    std::string_view kind = node_kind(part);
    if (kind == "parenthesized_expression") {
      std::optional<TSNode> inner = statement_expression(part);
      if (!inner) break;
      part = *inner;
    } else if (kind == "binary_expression") {
      std::optional<TSNode> left = ts::ts_field(part, ts::TsField::Left);
      if (!left) break;
      part = *left;
    } else {
      break;
    }
  }
  bool relative = false;
  auto is_relative = [](std::string_view text) {
    return text.starts_with("./") || text.starts_with("../");
  };
  if (node_kind(part) == "string") {
    std::optional<std::string> value = ts::ts_string_value(part, source_);
    relative = value && is_relative(*value);
  } else if (std::optional<ts::TsTemplate> view = ts::ts_template(part, source_)) {
    // Only the first fixed piece of a template is examined: `./lang/${code}` starts with `./lang/`
    // and counts as relative.
    relative = !view->quasis.empty() && view->quasis.front() && is_relative(*view->quasis.front());
  }
  gaps.push_back(
      {ts::line_of_offset(line_starts_, offset),
       relative
           ? "a relative import whose specifier is not a literal: the file it loads is not read"
           : "an import whose specifier is not a literal: the module it loads is not known"});
}

// The kind of `node`: the one the list keeps when it is the node last handed from there.
std::string_view TsFileExportsVisitor::kind_of(TSNode node) const {
  // A matching id is not enough to reuse the listed kind. The context words of a tree-sitter node
  // hold its position and its alias, and an alias changes the kind name, so they must agree as
  // well; otherwise the kind is read from the node itself.
  if (nodes_ && listed_.id != nullptr && listed_.id == node.id) {
    const TSNode& listed = nodes_->list[listed_.index];
    if (listed.tree == node.tree && listed.context[0] == node.context[0] &&
        listed.context[1] == node.context[1] && listed.context[2] == node.context[2] &&
        listed.context[3] == node.context[3])
      return nodes_->kinds[listed_.index];
  }
  return node_kind(node);
}

// Counts a level only for named nodes that are not grouping kinds, and takes it back after the
// visit, so siblings start from the same depth.
void TsFileExportsVisitor::visit_guarded(TSNode node) {
  if (ts_node_is_null(node)) return;
  bool level = ts_node_is_named(node) && !is_grouping_kind(kind_of(node));
  // The test comes before the increment: a node at level 256 is entered with depth_ at 255 and is
  // read, while a node that would be level 257 finds depth_ at 256, leaves the gap and is skipped
  // with everything below it.
  if (level && depth_ >= kMaxNestingDepth) {
    ts_file_depth_note(ts_node_start_byte(node));
    return;
  }
  if (level) ++depth_;
  visit(node);
  if (level) --depth_;
}

// Keeps ancestors_ in step with the descent, which the reference test for `exports` and the class
// check for methods rely on. Children come from the list only when `node` is the one last handed
// from it; a node reached through a field is read from the tree.
void TsFileExportsVisitor::visit_children(TSNode node) {
  ancestors_.push_back(node);
  if (nodes_ && listed_.id == node.id && !ts_node_is_null(node)) {
    // The named children are the nodes of its list one level deeper, each after the nodes of
    // the one before.
    const std::uint32_t parent = listed_.index;
    const std::uint32_t depth = nodes_->depths[parent] + 1;
    for (std::uint32_t i = parent + 1; i < nodes_->ends[parent]; i = nodes_->ends[i]) {
      if (nodes_->depths[i] != depth) continue;
      listed_ = {nodes_->list[i].id, i};
      visit_guarded(nodes_->list[i]);
    }
  } else {
    syntax::for_each_child(node, [&](TSNode child) {
      if (ts_node_is_named(child)) visit_guarded(child);
      return true;
    });
  }
  ancestors_.pop_back();
}

void TsFileExportsVisitor::visit(TSNode node) {
  std::string_view kind = kind_of(node);
  if (kind == "comment") return;
  if (kind == "identifier" || kind == "shorthand_property_identifier") {
    // Reports a bare `exports` unless an assignment or `Object` call has already accounted for it.
    // Handled references are keyed by start byte, so the mark has to be set before the walk
    // arrives here.
    if (syntax::node_text(node, source_) == "exports" &&
        !handled_exports_refs_.contains(ts_node_start_byte(node)) &&
        ::zelvane::ts::is_reference(node, syntax::Ancestors(ancestors_))) {
      push_caveat(ts_node_start_byte(node), "`exports` is used in a way the scan cannot follow");
    }
    return;
  }
  if (kind == "member_expression") {
    // Once `module.exports` has been reported, only its object is walked, with the node pushed on
    // ancestors_ by hand as visit_children would do. A handled one goes on to the ordinary walk of
    // its children.
    if (ts::is_exports_object(node, source_) && node_kind(node) == "member_expression" &&
        !handled_exports_refs_.contains(ts_node_start_byte(node))) {
      push_caveat(ts_node_start_byte(node),
                  "`module.exports` is used in a way the scan cannot follow");
      ancestors_.push_back(node);
      if (std::optional<TSNode> object = ts::ts_field(node, ts::TsField::Object))
        visit_guarded(*object);
      ancestors_.pop_back();
      return;
    }
    visit_children(node);
    return;
  }
  if (kind == "assignment_expression") return visit_assignment(node);
  if (kind == "call_expression" || kind == "new_expression") {
    if (kind == "call_expression") return visit_call(node);
    return visit_children(node);
  }
  if (kind == "throw_statement") {
    push_error_site(node);
    return visit_children(node);
  }
  if (kind == "function_declaration" || kind == "generator_function_declaration" ||
      kind == "function_expression" || kind == "function" || kind == "generator_function") {
    std::optional<std::string> own;
    if (std::optional<TSNode> name = ts::ts_field(node, ts::TsField::Name))
      own = std::string(syntax::node_text(*name, source_));
    return visit_function(node, std::move(own));
  }
  if (kind == "arrow_function") return visit_function(node, std::nullopt);
  if (kind == "class_declaration" || kind == "class" || kind == "abstract_class_declaration")
    return visit_class(node);
  // A method in a class body is called `Cart.add`, or just `add` when the class has no name, and a
  // computed key gives `(computed)` in place of the key. In an object literal a key without a
  // static name pushes nothing, so error sites inside fall to the enclosing named function.
  if (kind == "method_definition") {
    // The method is its own function here: it takes the name at once.
    std::optional<std::string> name;
    TSNode parent = ancestors_.empty() ? TSNode{} : ancestors_.back();
    std::optional<TSNode> key = ts::ts_field(node, ts::TsField::Name);
    bool in_class = !ts_node_is_null(parent) && node_kind(parent) == "class_body";
    if (in_class) {
      std::string key_text =
          key && node_kind(*key) == "computed_property_name"
              ? std::string("(computed)")
              : std::string(key ? syntax::node_text(*key, source_) : std::string_view());
      // The top entry can itself be empty: an unnamed class pushes one, which keeps its methods
      // from borrowing the name of an outer class.
      const std::optional<std::string>* cls = class_names_.empty() ? nullptr : &class_names_.back();
      name = cls && *cls ? fmt::format("{}.{}", **cls, key_text) : key_text;
    } else if (key) {
      name = ts::ts_key_static_name(*key, source_);
    }
    pending_function_name_.reset();
    if (name) function_names_.push_back(*name);
    visit_children(node);
    if (name) function_names_.pop_back();
    return;
  }
  // A field holding a function is named like a method, `Cart.add`. Here a computed key leaves no
  // name at all, unlike the `(computed)` of a method definition.
  if (kind == "public_field_definition") {
    std::optional<TSNode> value = ts::ts_field(node, ts::TsField::Value);
    std::optional<TSNode> key = ts::ts_field(node, ts::TsField::Name);
    std::optional<std::string> name;
    if (value && is_function_value(*value) && key && node_kind(*key) != "computed_property_name") {
      const std::optional<std::string>* cls = class_names_.empty() ? nullptr : &class_names_.back();
      std::string key_text(syntax::node_text(*key, source_));
      name = cls && *cls ? fmt::format("{}.{}", **cls, key_text) : key_text;
    }
    return visit_named_value(node, std::move(name));
  }
  if (kind == "pair") {
    std::optional<TSNode> value = ts::ts_field(node, ts::TsField::Value);
    std::optional<TSNode> key = ts::ts_field(node, ts::TsField::Key);
    std::optional<std::string> name;
    if (value && is_function_value(*value) && key) name = ts::ts_key_static_name(*key, source_);
    return visit_named_value(node, std::move(name));
  }
  if (kind == "variable_declarator") {
    std::optional<TSNode> value = ts::ts_field(node, ts::TsField::Value);
    std::optional<TSNode> target = ts::ts_field(node, ts::TsField::Name);
    std::optional<std::string> name;
    if (value && is_function_value(*value) && target && node_kind(*target) == "identifier")
      name = std::string(syntax::node_text(*target, source_));
    return visit_named_value(node, std::move(name));
  }
  visit_children(node);
}

// Offers `name` to the first function met among the children and withdraws it afterwards, so a
// name nobody took cannot land on a later, unrelated function. Moving from an optional leaves it
// engaged, so the last test still sees that a name was given.
void TsFileExportsVisitor::visit_named_value(TSNode node, std::optional<std::string> name) {
  if (name) pending_function_name_ = std::move(name);
  visit_children(node);
  if (name || pending_function_name_) pending_function_name_.reset();
}

// A function's own name wins over the pending one: in `const a = function b() {}` the sites inside
// are reported under `b`. The pending name is cleared before the descent, or the first unnamed
// function in the body would take it too.
void TsFileExportsVisitor::visit_function(TSNode node, std::optional<std::string> own_name) {
  std::optional<std::string> name = own_name ? std::move(own_name) : pending_function_name_;
  pending_function_name_.reset();
  if (name) function_names_.push_back(*name);
  visit_children(node);
  if (name) function_names_.pop_back();
}

// Pushes an entry even for a class without a name, so the top of class_names_ always describes the
// innermost class being walked. A name given by a variable is not used: the methods of `const A =
// class { run() {} }` are reported as `run`.
void TsFileExportsVisitor::visit_class(TSNode node) {
  pending_function_name_.reset();
  std::optional<std::string> name;
  if (std::optional<TSNode> id = ts::ts_field(node, ts::TsField::Name))
    name = std::string(syntax::node_text(*id, source_));
  class_names_.push_back(std::move(name));
  visit_children(node);
  class_names_.pop_back();
}

// Records one export per property, at the line of that property: `{ a, b: 1 }` gives `a` and `b`.
// Spreads and keys without a static name become caveats, and the remaining properties are still
// read.
void TsFileExportsVisitor::read_exported_object(TSNode object, bool top_level) {
  for (const ts::TsProperty& property : ts::ts_object_properties(object)) {
    std::uint32_t offset = ts_node_start_byte(property.node);
    if (property.form == ts::TsProperty::Form::Spread) {
      push_caveat(offset, "a spread in an exported object");
      continue;
    }
    std::optional<std::string> name =
        property.key ? ts::ts_key_static_name(*property.key, source_) : std::nullopt;
    if (name) {
      record_commonjs_export(std::move(*name), offset, top_level);
    } else {
      push_caveat(offset, "a computed key in an exported object");
    }
  }
}

// Sorts the target into three forms: the exports object itself, a member of it, or a member of
// something else. Only the first two can export; the last just lends its text as a name to a
// function on the right, so `app.run = () => {}` names that function `app.run`.
void TsFileExportsVisitor::visit_assignment(TSNode node) {
  std::optional<ts::TsAssignment> assignment = ts::ts_assignment(node, source_);
  if (!assignment) return visit_children(node);
  std::uint32_t offset = ts_node_start_byte(node);
  bool top_level = at_top_level(node);
  TSNode target = assignment->target;
  TSNode value = assignment->value;
  bool exported = false;  // a form after which an exported class is noted
  std::optional<std::string> pending;
  bool is_function = is_function_value(value);
  std::optional<ts::TsMember> member = ts::ts_member(target);
  if (node_kind(target) == "member_expression" && ts::is_exports_object(target, source_) &&
      node_kind(member->object) == "identifier") {
    // module.exports = ...
    handled_exports_refs_.insert(ts_node_start_byte(target));
    // A right side of `require(...)` hides the names being exported, so it is a caveat with no
    // export entry. An object literal is split into its properties, and any other value counts as
    // the single export `default`.
    std::optional<ts::TsCall> call = ts::ts_call(value);
    if (call && !call->is_new && node_kind(call->callee) == "identifier" &&
        syntax::node_text(call->callee, source_) == "require") {
      push_caveat(offset, "`module.exports` re-exports a `require(...)`");
    } else if (node_kind(value) == "object") {
      read_exported_object(value, top_level);
    } else {
      record_commonjs_export("default", offset, top_level);
    }
    exported = true;
  } else if (member && ts::is_exports_object(member->object, source_)) {
    handled_exports_refs_.insert(ts_node_start_byte(member->object));
    if (member->kind == ts::TsKind::StaticMemberExpression) {
      std::string name(syntax::node_text(member->property, source_));
      record_commonjs_export(name, offset, top_level);
      // The exported name doubles as the function name: with `exports.run = () => { throw e; }`
      // both the export and the error site carry `run`.
      if (is_function) pending = name;
      exported = true;
    } else if (member->kind == ts::TsKind::ComputedMemberExpression) {
      std::optional<std::string> key = node_kind(member->property) == "string"
                                           ? ts::ts_string_value(member->property, source_)
                                           : std::nullopt;
      if (key) {
        record_commonjs_export(*key, offset, top_level);
        if (is_function) pending = *key;
        exported = true;
      } else {
        push_caveat(offset, "a computed key on `exports`");
      }
    }
  } else if (member && member->kind == ts::TsKind::StaticMemberExpression && is_function) {
    pending = squeeze_whitespace(syntax::node_text(target, source_));
  }
  // An exported class stays in the list of exports, and the caveat is added beside it. `class A {}
  // module.exports = A;` gives the export `default` and a caveat on `A`; `module.exports = { A }`
  // gives no such caveat, since its value is an object and not an identifier.
  if (exported && top_level) {
    TSNode stripped = ts::ts_unwrap_expression(value);
    if (node_kind(stripped) == "identifier") {
      std::string name(syntax::node_text(stripped, source_));
      if (top_level_class_names_.contains(name))
        push_caveat(offset,
                    fmt::format("the class `{}` is exported by assignment: its methods are not "
                                "listed",
                                name));
    }
  }
  // Runs even when no name was found, as with a computed key, so that a function on the right does
  // not inherit a name left by an outer construct.
  if (is_function) pending_function_name_ = std::move(pending);
  // The two sides are visited through their fields and not through visit_children, so the node
  // must be pushed here for the ancestors to be complete. Neither side is the node last handed
  // from the list, so both are read from the tree.
  ancestors_.push_back(node);
  visit_guarded(target);
  visit_guarded(value);
  ancestors_.pop_back();
  pending_function_name_.reset();
}

void TsFileExportsVisitor::read_object_call_on_exports(TSNode call, std::string_view method,
                                                       const std::vector<TSNode>& arguments,
                                                       bool top_level) {
  std::uint32_t offset = ts_node_start_byte(call);
  if (method == "assign") {
    // Argument 0 is the exports object itself, so reading starts at 1. `Object.assign(exports, {
    // a, b }, rest)` records `a` and `b` and adds one caveat for `rest`.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      if (node_kind(arguments[i]) == "object") {
        read_exported_object(arguments[i], top_level);
      } else {
        push_caveat(offset,
                    "`Object.assign` on `exports` with a value that is not an object literal");
      }
    }
  } else if (method == "defineProperty") {
    std::optional<std::string> key = arguments.size() > 1 && node_kind(arguments[1]) == "string"
                                         ? ts::ts_string_value(arguments[1], source_)
                                         : std::nullopt;
    if (key) {
      record_commonjs_export(*key, offset, top_level);
    } else {
      push_caveat(offset, "`Object.defineProperty` on `exports` with a computed key");
    }
  } else {
    push_caveat(offset, "`exports` is passed to an `Object` method the scan cannot follow");
  }
}

// Handles dynamic imports first, then the calls it knows by name. Whatever it recognises, it ends
// by walking the children, so functions, throws and further calls inside the arguments are still
// found.
void TsFileExportsVisitor::visit_call(TSNode node) {
  if (std::optional<TSNode> specifier = ts::ts_import_source(node)) {
    if (node_kind(*specifier) != "string")
      note_unresolved_import(ts_node_start_byte(node), *specifier);
    return visit_children(node);
  }
  std::optional<ts::TsCall> call = ts::ts_call(node);
  if (!call) return visit_children(node);
  const std::vector<TSNode>& arguments = call->arguments;
  // A leading spread hides what the first argument really is, so the checks below that read
  // argument 0 depend on this flag.
  bool first_plain = !arguments.empty() && node_kind(arguments[0]) != "spread_element";
  std::optional<ts::TsMember> member = ts::ts_member(call->callee);
  if (member && member->kind == ts::TsKind::StaticMemberExpression &&
      node_kind(member->object) == "identifier") {
    std::string_view object = syntax::node_text(member->object, source_);
    std::string_view method = syntax::node_text(member->property, source_);
    if ((object == "process" || object == "Deno") && method == "exit") {
      bool zero = first_plain && node_kind(arguments[0]) == "number" &&
                  ts::ts_number_value(arguments[0], source_) == 0.0;
      // `process.exit(1)` and `process.exit(code)` are recorded; a literal zero, a call without
      // arguments and a leading spread are not.
      if (first_plain && !zero) push_error_site(node);
    } else if ((object == "ctx" && method == "throw") ||
               (object == "Promise" && method == "reject")) {
      push_error_site(node);
    } else if (object == "Object" && first_plain && ts::is_exports_object(arguments[0], source_)) {
      // Marked before the children are walked at the end of this method; otherwise the same
      // argument would be reported again as a use the scan cannot follow.
      handled_exports_refs_.insert(ts_node_start_byte(arguments[0]));
      read_object_call_on_exports(node, method, arguments, at_top_level(node));
    }
  } else if (node_kind(call->callee) == "identifier" && !arguments.empty()) {
    std::string_view name = syntax::node_text(call->callee, source_);
    if (name == "eval") {
      push_caveat(ts_node_start_byte(node),
                  "code is evaluated from a string: the exports it makes are not listed");
    } else if (name == "require") {
      if (!first_plain) {
        gaps.push_back({ts::line_of_offset(line_starts_, ts_node_start_byte(node)),
                        "a `require` of a spread argument: the module it loads is not known"});
      } else if (node_kind(arguments[0]) != "string") {
        note_unresolved_import(ts_node_start_byte(node), arguments[0]);
      }
    }
  }
  visit_children(node);
}

}  // namespace zelvane::obligations
