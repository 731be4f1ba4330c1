/*
 * Reads the functions a TS/JS module exports from its syntax tree and builds one record for each,
 * with parameters, return type, effect notes and flags. The main walk visits the top-level
 * statements once: functions exported where they are written are read on the spot, while names
 * that refer to a local are queued and resolved after the walk, since the local may be declared
 * further down. The different export forms end in the same reader, so types and notes are worked
 * out alike. Types come from annotations first and then from JSDoc, which is read lazily. The
 * remaining functions answer narrower questions about CommonJS exports and about variables that
 * hold functions.
 */
#include "languages/ts/front/exports.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "languages/ts/front/words.h"
#include "surface/export_notes.h"

namespace zelvane::ts {
namespace {

using model::ExportedFn;
using model::Param;
using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

// Holds borrowed views, so the path and the tree that owns the source must outlive it. The line
// table is mutable because the const `line_at` fills it on first use.
struct Context {
  std::string_view path;
  std::string_view source;

  // The line of `offset` in the source. The line starts are found when a function is first
  // read: most modules export none and need no line at all.
  std::uint32_t line_at(std::uint32_t offset) const {
    if (!line_starts) line_starts = line_starts_of(source);
    return line_of_offset(*line_starts, offset);
  }

  // Filled by `line_at`.
  mutable std::optional<std::vector<std::uint32_t>> line_starts = std::nullopt;
};

// A top-level function declaration or variable declarator, with where its statement starts (the
// JSDoc before it is read only for a local that is exported).
struct Local {
  // The function declaration itself, or the single declarator within a variable statement.
  TSNode node{};
  // Selects the reader once an export names this local: `read_ts_const_function` when true,
  // `read_ts_function` when false.
  bool declarator = false;
  std::uint32_t statement_start = 0;
};

// The JSDoc block before a statement, read when first asked for.
class StatementJsDoc {
 public:
  StatementJsDoc(std::string_view source, std::uint32_t statement_start)
      : source_(source), start_(statement_start) {}
  // A statement without a JSDoc block is cached as empty types, so the search is not repeated. The
  // reference points into this object and is valid as long as it lives.
  const JsDocTypes& get() {
    if (!types_) types_ = jsdoc_types_of(source_, start_).value_or(JsDocTypes{});
    return *types_;
  }

 private:
  std::string_view source_;
  std::uint32_t start_;
  std::optional<JsDocTypes> types_;
};

// Whether a JSDoc block could give `function` a type: its return type or a parameter's is not
// written out.
// `params` are the function's parameters as `parameters_of` reads them.
bool takes_jsdoc_types(const FunctionView& function, std::span<const ParamView> params) {
  // `function f(a: number): string` has nothing left for JSDoc to add and gives false. `function
  // f(a): string` gives true because of `a`.
  if (!function.return_type) return true;
  if (!function.parameters) return false;
  // A `this` parameter is ignored, as `param_list_of` leaves it out of the list too.
  return std::any_of(params.begin(), params.end(),
                     [](const ParamView& view) { return !view.is_this && !view.type; });
}

// Reads a type off a parameter's default value, so `n = 3` gives "number". Other expressions,
// among them `null`, arrays and `-1` (a unary expression, not a number node), give nothing and the
// parameter stays "unknown".
std::optional<std::string> literal_type(TSNode value) {
  std::string_view kind = node_kind(value);
  if (kind == "string" || kind == "template_string") return "string";
  if (kind == "true" || kind == "false") return "boolean";
  if (kind == "number") return "number";
  return std::nullopt;
}

// A callback note takes precedence: the general blocker check runs when no untyped parameter is
// found to be a callback. Both work on the final parameter list, so the types must be filled in
// before this is called.
std::optional<std::string> ts_effect_notes(const std::vector<Param>& params,
                                           std::string_view text) {
  std::vector<std::string> untyped;
  std::vector<std::string> names;
  for (const Param& p : params) {
    names.push_back(p.name);
    // "unknown" is what `param_list_of` writes when it finds no type, and a parameter annotated as
    // `unknown` counts the same. A rest parameter is excluded here, but its name still goes to the
    // blocker check.
    if (p.ts_type == "unknown" && !p.rest) untyped.push_back(p.name);
  }
  // Only an untyped parameter can be a callback: with none, its text is not searched.
  if (!untyped.empty()) {
    if (auto note = effects::callback_param_note(Language::Ts, untyped, text)) return note;
  }
  return effects::effect_blocker_note(Language::Ts, names, text, false, false);
}

std::string ts_return_type(std::string type, std::string_view text, bool generator,
                           bool block_body) {
  // A block such as `{ log(x); }` has no `return` with a value, so its unknown type becomes
  // "void". An arrow with an expression body returns a value without the keyword, and calling a
  // generator gives an iterator, so both keep "unknown".
  if (type == "unknown" && !generator && block_body &&
      !effects::has_valued_return(Language::Ts, text)) {
    return "void";
  }
  return type;
}

// Builds the record for every export form. `name` is the exported name, which may differ from the
// one in the source. `always_blocker` asks for effect notes even when the view has no body. The
// parameters have to be filled in first, because the notes and the mutation check both take
// `fn.params`.
std::optional<ExportedFn> read_function(const Context& ctx, const FunctionView& function,
                                        std::string_view name, StatementJsDoc& statement_jsdoc,
                                        bool always_blocker) {
  // Static, so that the `jsdoc` reference below can bind to it without a copy when the JSDoc is
  // not needed.
  static const JsDocTypes kNoTypes;
  // The parameters are read once, for the JSDoc question and for the list.
  const std::vector<ParamView> views =
      function.parameters ? parameters_of(*function.parameters) : std::vector<ParamView>();
  const JsDocTypes& jsdoc = takes_jsdoc_types(function, views) ? statement_jsdoc.get() : kNoTypes;
  std::string_view text = node_text(function.node, ctx.source);
  ExportedFn fn;
  fn.name = std::string(name);
  fn.file = std::string(ctx.path);
  fn.line = ctx.line_at(ts_node_start_byte(function.node));
  if (function.parameters) fn.params = param_list_of(views, ctx.source, jsdoc);
  // A written annotation wins over the JSDoc return type, and "unknown" is the last resort that
  // `ts_return_type` may still turn into "void".
  std::string raw = function.return_type ? annotation_text(*function.return_type, ctx.source)
                    : jsdoc.returns      ? *jsdoc.returns
                                         : "unknown";
  bool block_body = function.body && node_kind(*function.body) == "statement_block";
  fn.returns = ts_return_type(std::move(raw), text, function.is_generator, block_body);
  // A bare signature has no code to examine, so it gets no note unless the caller insists.
  if (function.body || always_blocker) fn.blocker = ts_effect_notes(fn.params, text);
  surface::MutatedParams mutated = surface::mutated_params(Language::Ts, fn.params, text);
  fn.mutates = std::move(mutated.names);
  fn.prints = mutated.prints;
  fn.type_params = type_param_texts(function.type_parameters, ctx.source);
  fn.is_async = function.is_async;
  fn.is_generator = function.is_generator;
  fn.uses_instanceof = mentions_instanceof(text);
  return fn;
}

// Gives nothing for a function without a name. `exported` replaces the declared name, so for
// `export { f as g }` the record of `f` is named `g`.
std::optional<ExportedFn> read_ts_function(const Context& ctx, TSNode node, StatementJsDoc& jsdoc,
                                           std::optional<std::string_view> exported) {
  std::optional<FunctionView> function = function_view(node);
  if (!function || !function->name) return std::nullopt;
  std::string_view name = exported ? *exported : node_text(*function->name, ctx.source);
  return read_function(ctx, *function, name, jsdoc, false);
}

// Accepts a declarator that binds a plain identifier to a function value. A destructuring pattern
// or a value such as `3` gives nothing, so callers can pass any declarator without checking it
// first.
std::optional<ExportedFn> read_ts_const_function(const Context& ctx, TSNode declarator,
                                                 StatementJsDoc& jsdoc,
                                                 std::optional<std::string_view> exported) {
  std::optional<TSNode> binding = child_by_field(declarator, "name");
  std::optional<TSNode> value = child_by_field(declarator, "value");
  if (!binding || !value || node_kind(*binding) != "identifier" || !is_function_value(*value))
    return std::nullopt;
  std::optional<FunctionView> function = function_view(*value);
  if (!function) return std::nullopt;
  std::string_view name = exported ? *exported : node_text(*binding, ctx.source);
  return read_function(ctx, *function, name, jsdoc, true);
}

// The bodiless function declaration an export statement carries, if any.
std::optional<TSNode> signature_of(TSNode declaration) {
  // `export declare function f(): void` wraps the signature in an ambient declaration, so that
  // node's children are searched as well.
  if (node_kind(declaration) == "function_signature") return declaration;
  if (node_kind(declaration) == "ambient_declaration") {
    for (TSNode child : code_children(declaration)) {
      if (node_kind(child) == "function_signature") return child;
    }
  }
  return std::nullopt;
}

// `module.exports` (or `module.exports.NAME` when `named`), by the shape of a member expression.
bool is_module_exports(TSNode node, std::string_view source) {
  // Compares nodes rather than text, so spaces around the dot do not matter. `module.exports.f`
  // itself gives false, because its object is a member expression and not the identifier `module`.
  // The caller tests that object instead.
  if (node_kind(node) != "member_expression") return false;
  std::optional<TSNode> object = child_by_field(node, "object");
  std::optional<TSNode> property = child_by_field(node, "property");
  return object && property && node_kind(*object) == "identifier" &&
         node_text(*object, source) == "module" && node_text(*property, source) == "exports";
}

// A property value that is a function written in place: a function expression, an arrow
// function or a method (`{ f() {} }`); getters and setters are not.
std::optional<TSNode> function_in_place(TSNode value) {
  if (is_function_value(value)) return value;
  // Getters and setters are parsed as method definitions too, and their `get` or `set` token is
  // what tells them apart.
  if (node_kind(value) != "method_definition" || has_token(value, "get") || has_token(value, "set"))
    return std::nullopt;
  return value;
}

// The name a property key gives: an identifier's name or a string's text.
std::optional<std::string> key_name(TSNode key, std::string_view source) {
  // Other kinds of key, such as a computed `[name]` or a number, give no name and the property is
  // skipped.
  if (node_kind(key) == "property_identifier") return std::string(node_text(key, source));
  if (node_kind(key) == "string") return string_value(key, source);
  return std::nullopt;
}

// What the CommonJS assignments of a module export: names bound to a top-level local, and
// functions written in place.
struct CommonJsExports {
  // `read_exports` empties this after each expression statement, whereas `in_place` keeps growing
  // and is read from the index where the statement began.
  std::vector<std::pair<std::string, std::string>> locals;  // (local, exported)
  struct InPlace {
    // For a method this is the whole method definition, for other forms the function value.
    TSNode function{};
    std::string exported;
    std::uint32_t doc_start = 0;  // where the JSDoc before it ends
  };
  std::vector<InPlace> in_place;
};

// Sorts one property of a `module.exports = { ... }` object into `found`. Property kinds not
// handled here, such as a spread, add nothing.
void commonjs_export_property(TSNode property, std::string_view source, CommonJsExports& found) {
  std::string_view kind = node_kind(property);
  if (kind == "shorthand_property_identifier") {
    std::string name(node_text(property, source));
    found.locals.emplace_back(name, name);
    return;
  }
  if (kind == "method_definition") {
    std::optional<TSNode> key = child_by_field(property, "name");
    std::optional<std::string> name = key ? key_name(*key, source) : std::nullopt;
    if (name && function_in_place(property))
      found.in_place.push_back({property, *name, ts_node_start_byte(property)});
    return;
  }
  if (kind != "pair") return;
  std::optional<TSNode> key = child_by_field(property, "key");
  std::optional<TSNode> value = child_by_field(property, "value");
  if (!key || !value) return;
  std::optional<std::string> name = key_name(*key, source);
  if (!name) return;
  if (node_kind(*value) == "identifier") {
    // The local is the value and the exported name is the key: `{ run: start }` records ("start",
    // "run").
    found.locals.emplace_back(std::string(node_text(*value, source)), *name);
  } else if (is_function_value(*value)) {
    // The JSDoc stands before the key, so the search for it begins at the property and not at the
    // function value.
    found.in_place.push_back({*value, *name, ts_node_start_byte(property)});
  }
}

// The exports of a CommonJS assignment statement.
void commonjs_exports(TSNode statement, std::string_view source, CommonJsExports& found) {
  // Handles `module.exports = { ... }`, `exports.NAME = value` and `module.exports.NAME = value`.
  // Other statements leave `found` unchanged.
  std::vector<TSNode> children = code_children(statement);
  if (children.empty() || node_kind(children[0]) != "assignment_expression") return;
  std::optional<TSNode> left = child_by_field(children[0], "left");
  std::optional<TSNode> right = child_by_field(children[0], "right");
  if (!left || !right) return;
  if (is_module_exports(*left, source)) {
    // `module.exports = f` gives no named export, so nothing is recorded for it here.
    // `exports_the_module_as_a_function` answers for that form.
    if (node_kind(*right) != "object") return;
    for (TSNode property : code_children(*right))
      commonjs_export_property(property, source, found);
    return;
  }
  if (node_kind(*left) != "member_expression") return;
  std::optional<TSNode> object = child_by_field(*left, "object");
  std::optional<TSNode> property = child_by_field(*left, "property");
  if (!object || !property || node_kind(*property) != "property_identifier") return;
  // The object to the left of the last dot must be `exports` or `module.exports`, so an assignment
  // such as `other.f = g` is ignored.
  bool exports_object =
      (node_kind(*object) == "identifier" && node_text(*object, source) == "exports") ||
      is_module_exports(*object, source);
  if (!exports_object) return;
  std::string name(node_text(*property, source));
  if (node_kind(*right) == "identifier") {
    found.locals.emplace_back(std::string(node_text(*right, source)), std::move(name));
  } else if (is_function_value(*right)) {
    // The JSDoc of an assigned function precedes the whole statement, hence the statement's start.
    found.in_place.push_back({*right, std::move(name), ts_node_start_byte(statement)});
  }
}

}  // namespace

// Rebuilds each parameter from its name and bound, which drops a default: `<T extends object =
// {}>` gives "T extends object". Without a type parameter list the result is empty.
std::vector<std::string> type_param_texts(std::optional<TSNode> type_parameters,
                                          std::string_view source) {
  std::vector<std::string> texts;
  if (!type_parameters) return texts;
  for (TSNode parameter : code_children(*type_parameters)) {
    std::optional<TSNode> name = child_by_field(parameter, "name");
    if (!name) continue;
    std::string text(node_text(*name, source));
    if (std::optional<TSNode> constraint = child_by_field(parameter, "constraint")) {
      // The constraint node includes the `extends` keyword, so the bound is taken from its first
      // code child and the keyword is written again with single spaces.
      std::vector<TSNode> bound = code_children(*constraint);
      if (!bound.empty()) text += " extends " + std::string(node_text(bound[0], source));
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<Param> ts_param_list(TSNode parameters, std::string_view source,
                                 const JsDocTypes& jsdoc) {
  return param_list_of(parameters_of(parameters), source, jsdoc);
}

// Turns parameter views into the model's list, leaving out `this`. For each parameter the name is
// settled first, because the JSDoc entry is looked up by that name.
std::vector<Param> param_list_of(std::span<const ParamView> views, std::string_view source,
                                 const JsDocTypes& jsdoc) {
  std::vector<Param> params;
  // Held back during the loop and appended at the end, so the rest parameter is last in the list.
  std::optional<Param> rest;
  std::size_t position = 0;
  for (const ParamView& view : views) {
    if (view.is_this) continue;
    bool identifier = node_kind(view.pattern) == "identifier";
    Param param;
    if (view.rest) {
      param.name = identifier ? std::string(node_text(view.pattern, source)) : "rest";
    } else {
      // A destructured parameter has no name of its own and is named after its position: `({ a },
      // b, [c])` gives arg0, b and arg2. A leading `this` was skipped before the counter moved, so
      // it does not shift the numbers.
      param.name = identifier ? std::string(node_text(view.pattern, source))
                              : "arg" + std::to_string(position);
    }
    ++position;
    const JsDocParam* entry = nullptr;
    // The first JSDoc entry with a matching name is used, and later ones with the same name are
    // ignored.
    for (const JsDocParam& candidate : jsdoc.params) {
      if (candidate.name == param.name) {
        entry = &candidate;
        break;
      }
    }
    // The type is chosen in the order annotation, JSDoc, literal default, "unknown". With `n = 2`
    // and no JSDoc type for `n`, it is "number".
    if (view.type) {
      param.ts_type = annotation_text(*view.type, source);
    } else if (entry && entry->ts_type) {
      param.ts_type = *entry->ts_type;
    } else if (std::optional<std::string> literal =
                   view.value && !view.rest ? literal_type(*view.value) : std::nullopt) {
      param.ts_type = *literal;
    } else {
      param.ts_type = "unknown";
    }
    if (view.rest) {
      param.optional = true;
      param.rest = true;
      rest = std::move(param);
      continue;
    }
    // A `?` or a default value in the code makes the parameter optional. JSDoc is consulted when
    // the code has neither and also no annotation, so it cannot loosen a parameter that is typed
    // in the source.
    if (view.optional || view.value) {
      param.optional = true;
    } else if (!view.type && entry) {
      param.optional = entry->optional;
    }
    params.push_back(std::move(param));
  }
  if (rest) params.push_back(std::move(*rest));
  return params;
}

bool mentions_instanceof(std::string_view text) {
  // The words are split only for a text that holds the letters at all.
  if (text.find("instanceof") == std::string_view::npos) return false;
  // Matching whole words keeps a longer identifier such as `instanceofCheck` from counting.
  return any_word(text, true, [](std::string_view word) { return word == "instanceof"; });
}

// Collects the names of top-level functions while noting what `module.exports` is set to, and
// compares the two after the loop. This way `module.exports = f` is recognised even when `function
// f` comes later. The collected names are views into the tree's source.
bool exports_the_module_as_a_function(const syntax::SyntaxTree& tree) {
  const std::string_view source = tree.source();
  std::set<std::string_view> functions;
  std::string_view exported_name;  // empty unless a name is what the module exports
  bool exported_function = false;
  for (TSNode statement : code_children(tree.root())) {
    if (is_function_declaration(statement)) {
      if (std::optional<TSNode> name = child_by_field(statement, "name"))
        functions.insert(node_text(*name, source));
    } else if (is_variable_declaration(statement)) {
      for (TSNode declarator : code_children(statement)) {
        std::optional<TSNode> name = child_by_field(declarator, "name");
        std::optional<TSNode> value = child_by_field(declarator, "value");
        if (name && value && node_kind(*name) == "identifier" && is_function_value(*value))
          functions.insert(node_text(*name, source));
      }
    } else if (node_kind(statement) == "expression_statement") {
      std::vector<TSNode> children = code_children(statement);
      if (children.empty() || node_kind(children[0]) != "assignment_expression") continue;
      std::optional<TSNode> left = child_by_field(children[0], "left");
      std::optional<TSNode> right = child_by_field(children[0], "right");
      if (!left || !right || !is_module_exports(*left, source)) continue;
      // The last assignment is the one importers see.
      exported_function = is_function_value(*right);
      // Both variables are overwritten on each assignment, so `module.exports = f; module.exports
      // = {}` ends with no function and an empty name, and the result is false.
      exported_name = node_kind(*right) == "identifier" ? node_text(*right, source) : "";
    }
  }
  return exported_function || (!exported_name.empty() && functions.contains(exported_name));
}

// The path selects the grammar. The parsed tree is a temporary that lives until the call has
// returned its records.
std::vector<ExportedFn> read_ts_exports(std::string_view path, std::string_view text,
                                        bool declaration_mode) {
  return read_ts_exports(path, syntax::parse_source(ts_grammar(path), std::string(text)),
                         declaration_mode);
}

namespace {

// The module's exports (`read_ts_exports`); `through_exports`, when given, gets the names of
// those a CommonJS assignment exports that are not function declarations.
std::vector<ExportedFn> read_exports(std::string_view path, const syntax::SyntaxTree& tree,
                                     bool declaration_mode,
                                     std::vector<std::string>* through_exports) {
  // Works in two phases: the walk over the statements, then the queue of names. The result
  // therefore lists functions read during the walk before those exported by local name, whatever
  // their order in the file.
  Context ctx{path, tree.source()};
  // Top-level functions and variables by name. A later declaration of the same name overwrites the
  // earlier one.
  std::unordered_map<std::string, Local> locals;
  // (local, exported, through a CommonJS assignment), in statement order.
  std::vector<std::tuple<std::string, std::string, bool>> pending;
  CommonJsExports commonjs;
  std::vector<ExportedFn> out;
  auto append = [&](std::optional<ExportedFn> fn) {
    if (fn) out.push_back(std::move(*fn));
  };
  // A later CommonJS assignment of a name replaces the earlier one: it is what importers see.
  auto append_commonjs = [&](std::optional<ExportedFn> fn) {
    if (!fn) return;
    // The replacement takes the place of the earlier record, so the order of the list does not
    // change.
    auto same = std::find_if(out.begin(), out.end(),
                             [&](const ExportedFn& other) { return other.name == fn->name; });
    if (same != out.end()) {
      *same = std::move(*fn);
    } else {
      out.push_back(std::move(*fn));
    }
  };
  for (TSNode statement : code_children(tree.root())) {
    const std::uint32_t start = ts_node_start_byte(statement);
    std::string_view kind = node_kind(statement);
    if (is_function_declaration(statement)) {
      std::optional<TSNode> name = child_by_field(statement, "name");
      // A function without a body, such as an overload signature, is not recorded, so an export
      // list resolves to the implementation.
      if (name && child_by_field(statement, "body"))
        locals[std::string(node_text(*name, ctx.source))] = {statement, false, start};
    } else if (is_variable_declaration(statement)) {
      for (TSNode declarator : code_children(statement)) {
        std::optional<TSNode> name = child_by_field(declarator, "name");
        // Variables are stored whatever their value is. `read_ts_const_function` rejects those
        // that hold no function if an export names them.
        if (name && node_kind(*name) == "identifier")
          locals[std::string(node_text(*name, ctx.source))] = {declarator, true, start};
      }
    } else if (kind == "export_statement") {
      if (std::optional<TSNode> declaration = child_by_field(statement, "declaration")) {
        // One object serves all declarators of the statement, so `export const a = ..., b = ...`
        // reads its JSDoc block at most once.
        StatementJsDoc jsdoc(ctx.source, start);
        // In declaration mode the exports are signatures without bodies, so the other declaration
        // forms are passed over.
        if (declaration_mode) {
          if (std::optional<TSNode> signature = signature_of(*declaration))
            append(read_ts_function(ctx, *signature, jsdoc, std::nullopt));
        } else if (is_function_declaration(*declaration)) {
          append(read_ts_function(ctx, *declaration, jsdoc, std::nullopt));
        } else if (is_variable_declaration(*declaration)) {
          for (TSNode declarator : code_children(*declaration))
            append(read_ts_const_function(ctx, declarator, jsdoc, std::nullopt));
        }
        continue;
      }
      // Export lists and CommonJS assignments are not read in declaration mode, which leaves the
      // queue empty.
      if (declaration_mode) continue;
      for (auto& [local, exported] : export_list_names(statement, ctx.source))
        pending.emplace_back(std::move(local), std::move(exported), false);
    } else if (kind == "expression_statement" && !declaration_mode) {
      // Marks where this statement's functions begin in `in_place`, so that those of earlier
      // statements are not read again.
      const std::size_t before = commonjs.in_place.size();
      commonjs_exports(statement, ctx.source, commonjs);
      for (auto& [local, exported] : commonjs.locals)
        pending.emplace_back(std::move(local), std::move(exported), true);
      // The entries were moved from, and leaving them in place would queue them again at the next
      // expression statement.
      commonjs.locals.clear();
      for (std::size_t i = before; i < commonjs.in_place.size(); ++i) {
        const CommonJsExports::InPlace& entry = commonjs.in_place[i];
        std::optional<FunctionView> function = function_view(entry.function);
        if (!function) continue;
        StatementJsDoc jsdoc(ctx.source, entry.doc_start);
        append_commonjs(read_function(ctx, *function, entry.exported, jsdoc, false));
        // Functions written in place are reported here whether or not they replaced an earlier
        // record, so a name assigned twice is listed twice.
        if (through_exports) through_exports->push_back(entry.exported);
      }
    }
  }
  for (const auto& [local, exported, through_commonjs] : pending) {
    auto it = locals.find(local);
    // The name has no recorded top-level function or variable, as with an import or a class, so no
    // record is made.
    if (it == locals.end()) continue;
    const Local& found = it->second;
    StatementJsDoc jsdoc(ctx.source, found.statement_start);
    if (!found.declarator) {
      // A function declaration is not added to `through_exports`, even when a CommonJS assignment
      // exports it.
      append(read_ts_function(ctx, found.node, jsdoc, exported));
      continue;
    }
    std::optional<ExportedFn> fn = read_ts_const_function(ctx, found.node, jsdoc, exported);
    // Checked before `fn` is moved into the list. A variable that holds no function gave no record
    // and is not reported either.
    if (fn && through_commonjs && through_exports) through_exports->push_back(exported);
    append(std::move(fn));
  }
  return out;
}

}  // namespace

std::vector<ExportedFn> read_ts_exports(std::string_view path, const syntax::SyntaxTree& tree,
                                        bool declaration_mode) {
  return read_exports(path, tree, declaration_mode, nullptr);
}

// Runs the full reader and keeps just the names it reports, discarding the records. Declaration
// mode must be off, since CommonJS assignments are skipped in it.
std::vector<std::string> exports_through_exports_object(std::string_view path,
                                                        const syntax::SyntaxTree& tree) {
  std::vector<std::string> names;
  read_exports(path, tree, false, &names);
  return names;
}

// Finds top-level variables, exported or not, that hold a function and whose name is in `names`.
// The byte offsets returned refer to `text`, and the names are copied because the tree they are
// read from ends with this call.
std::vector<FunctionVariable> function_variables(std::string_view path, std::string_view text,
                                                 std::span<const std::string> names) {
  const syntax::SyntaxTree tree = syntax::parse_source(ts_grammar(path), std::string(text));
  std::vector<FunctionVariable> out;
  for (TSNode statement : code_children(tree.root())) {
    TSNode declaration = statement;
    if (node_kind(statement) == "export_statement") {
      std::optional<TSNode> declared = child_by_field(statement, "declaration");
      if (!declared) continue;
      declaration = *declared;
    }
    // The child count is checked first because the keyword is taken from child 0 below.
    if (!is_variable_declaration(declaration) || ts_node_child_count(declaration) == 0) continue;
    const TSNode keyword = ts_node_child(declaration, 0);
    const bool is_const = std::string_view(ts_node_type(keyword)) == "const";
    for (TSNode declarator : code_children(declaration)) {
      std::optional<TSNode> binding = child_by_field(declarator, "name");
      std::optional<TSNode> value = child_by_field(declarator, "value");
      if (!binding || !value || node_kind(*binding) != "identifier" || !is_function_value(*value))
        continue;
      const std::string_view name = node_text(*binding, tree.source());
      if (std::find(names.begin(), names.end(), name) == names.end()) continue;
      // The keyword offset is set for `const` and empty otherwise. In `const f = () => 1` the
      // keyword is at 0 and the value spans 10 to 17. Declarators that share one `const` get the
      // same keyword offset.
      out.push_back(
          {std::string(name),
           is_const ? std::optional<std::size_t>(ts_node_start_byte(keyword)) : std::nullopt,
           ts_node_start_byte(*value), ts_node_end_byte(*value)});
    }
  }
  return out;
}

std::vector<std::string> exports_through_exports_object(std::string_view path,
                                                        std::string_view text) {
  return exports_through_exports_object(path,
                                        syntax::parse_source(ts_grammar(path), std::string(text)));
}

}  // namespace zelvane::ts
