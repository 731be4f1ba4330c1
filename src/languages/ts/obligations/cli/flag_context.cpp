/*
 * Answers, for yargs and commander call chains, which object a call acts on, whether it comes from
 * a parser import, and which handler, flags or parsed arguments it carries. The walkers start at
 * the outermost expression and step inward through calls and members until a name or root call
 * decides, taking at most kFollowLimit steps and giving up with none, false or an unknown root.
 * receiver_root supplies the identities that receiver_roots_of_call and parsed_args_source hand
 * out, and roots_contain_tracked matches them. Only check_new_expression changes the visitor
 * state, by adding caveats, and it needs state.program_calls to be filled in beforehand.
 */
#include "languages/ts/obligations/cli/flag_context.h"

#include <algorithm>

#include "languages/ts/obligations/cli/readers.h"
#include "languages/ts/obligations/mounts/mount_readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

bool is_parser_package(std::string_view package) {
  return package == "yargs" || package == "commander" || package == "@commander-js/extra-typings";
}

// The package of the first import binding of `name`; none when no import binds it.
std::optional<std::string_view> import_package_of(const CliEvidenceVisitor& state,
                                                  std::string_view name) {
  for (const ImportRecord& record : state.imports)
    for (const ImportBinding& binding : record.bindings)
      if (binding.local == name) return std::string_view(record.package);
  return std::nullopt;
}

bool is_spread(const CliEvidenceVisitor& state, TSNode node) {
  return kind_of(node, state.source) == TsKind::SpreadElement;
}

bool is_function_value(const CliEvidenceVisitor& state, TSNode node) {
  TsKind kind = kind_of(ts_unwrap_expression(node), state.source);
  return kind == TsKind::ArrowFunctionExpression || kind == TsKind::FunctionExpression;
}

// The object of a call's callee member, through wrappers; none when the callee is no member.
std::optional<TSNode> callee_object(const TsCall& call) {
  std::optional<TsMember> member = ts_member(ts_unwrap_expression(call.callee));
  if (!member) return std::nullopt;
  return member->object;
}

std::optional<std::string> method_name(const CliEvidenceVisitor& state, const TsCall& call) {
  return ts_member_static_name(ts_unwrap_expression(call.callee), state.source);
}

}  // namespace

// A bare name and the last part of a member access give the same answer, so `new Command()` and
// `new commander.Command()` both yield "Command" for the comparisons in check_new_expression and
// option_flags_of.
std::optional<std::string> callee_name(const CliEvidenceVisitor& state, TSNode callee) {
  TSNode node = ts_unwrap_expression(callee);
  std::string_view name = expr_name(node, state.source);
  if (!name.empty()) return std::string(name);
  if (ts_member(node)) return ts_member_static_name(node, state.source);
  return std::nullopt;
}

// Tells whether no recorded use accounts for the `new` expression at these bytes, so that a caveat
// about it is justified. Both span ends are inclusive: an added span of 10 to 40 rules out an
// expression at 10 to 40 or 15 to 30, but not one at 5 to 20.
bool program_calls_admit(const CommanderProgramUses& uses, std::uint32_t start, std::uint32_t end) {
  for (const TsSpan& span : uses.added_spans)
    if (span.start <= start && end <= span.end) return false;
  if (uses.chain_new_starts.contains(start)) return false;
  // An expression assigned to a name is judged by what happens to that name, found through the
  // start byte of the expression.
  if (auto bound = uses.new_bindings.find(start); bound != uses.new_bindings.end())
    if (uses.added_names.contains(bound->second) || uses.chain_roots.contains(bound->second))
      return false;
  return true;
}

// For `yargs(args).option("a")` the walk goes from the outer call to its callee member, to the
// inner call, and then to the name `yargs`, whose import decides. Calls made with `new` are
// followed too, so `new Command().option("a")` ends at `Command`.
bool is_rooted_in_parser_import(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = expression;
  for (int step = 0; step < kFollowLimit; ++step) {
    node = ts_unwrap_expression(node);
    std::string_view name = expr_name(node, state.source);
    if (!name.empty()) {
      // An ambiguous name is refused before either lookup, since a match by text alone would not
      // show which binding is meant.
      if (state.ambiguous(name)) return false;
      if (state.parser_rooted_names.contains(std::string(name))) return true;
      std::optional<std::string_view> package = import_package_of(state, name);
      return package && is_parser_package(*package);
    }
    if (std::optional<TsCall> call = ts_call(node)) {
      // `require` must be recognised before the step to the callee below: the package stands in
      // the argument, and the callee would lead only to the name `require`.
      if (!call->is_new && call->arguments.size() == 1 &&
          expr_name(ts_unwrap_expression(call->callee), state.source) == "require") {
        // yargs' helper module (`hideBin`) is no parser.
        std::optional<std::string> specifier = string_literal_value(state, call->arguments[0]);
        return specifier && *specifier != "yargs/helpers" &&
               is_parser_package(package_of_specifier(*specifier));
      }
      node = call->callee;
      continue;
    }
    if (std::optional<TsMember> member = ts_member(node)) {
      node = member->object;
      continue;
    }
    return false;
  }
  return false;
}

// Gives the identity under which calls on the same object are grouped. With no entry in `roots`,
// `cli.option("a").option("b")` yields the named root `cli`, while `yargs(args).option("a")`
// yields a root call at the start of `yargs(args)`. Unlike is_rooted_in_parser_import, it does not
// walk through `new`.
ReceiverRoot receiver_root(const CliEvidenceVisitor& state, const RootMap& roots,
                           TSNode expression) {
  TSNode node = expression;
  for (int step = 0; step < kFollowLimit; ++step) {
    node = ts_unwrap_expression(node);
    if (kind_of(node, state.source) == TsKind::AwaitExpression) {
      if (std::optional<TSNode> inner = ts_argument(node)) {
        node = *inner;
        continue;
      }
      return ReceiverRoot::unknown();
    }
    std::string_view name = expr_name(node, state.source);
    if (!name.empty()) {
      if (state.ambiguous(name)) return ReceiverRoot::unknown();
      std::string key(name);
      // A recorded root takes precedence over the import and over the name itself, so an alias
      // shares the identity of the object it stands for.
      if (auto found = roots.find(key); found != roots.end()) return found->second;
      std::optional<std::string_view> package = import_package_of(state, name);
      // Every unambiguous name imported from yargs without an entry in `roots` shares one root,
      // whatever its local spelling; names from other packages stay separate by name.
      if (package && *package == "yargs") return ReceiverRoot::parser_import();
      return ReceiverRoot::named(std::move(key));
    }
    if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
      std::optional<TsMember> member = ts_member(ts_unwrap_expression(call->callee));
      // Only a method with a static name is stepped over; otherwise the call itself becomes the
      // root.
      if (member && method_name(state, *call)) {
        node = member->object;
        continue;
      }
      return ReceiverRoot::root_call(ts_start(call->node));
    }
    if (std::optional<TsMember> member = ts_member(node)) {
      node = member->object;
      continue;
    }
    return ReceiverRoot::unknown();
  }
  return ReceiverRoot::unknown();
}

std::vector<RootList> receiver_roots_of_call(const CliEvidenceVisitor& state, const RootMap& roots,
                                             const TsCall& call) {
  std::optional<TSNode> object = callee_object(call);
  ReceiverRoot root = object ? receiver_root(state, roots, *object) : ReceiverRoot::unknown();
  // A `command` call counts both as its own root and as its receiver's. The end byte identifies it
  // because chained calls share a start: in `cli.command("a").command("b")` both begin at `cli`
  // but end at different places.
  if (method_name(state, call) == "command")
    return {RootList{ReceiverRoot::command_call(ts_node_end_byte(call.node)), std::move(root)}};
  return {RootList{std::move(root)}};
}

// None means the expression is not recognised as parsed arguments; a list holding an unknown root
// means it is, but the parser behind it could not be identified. For `await
// yargs(args).parseAsync()` the await is removed first, and the receiver `yargs(args)` then gives
// the root.
std::optional<std::vector<RootList>> parsed_args_source(const CliEvidenceVisitor& state,
                                                        const RootMap& roots,
                                                        const ParsedArgsMap& parsed,
                                                        TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  for (int step = 0; step < kFollowLimit && kind_of(node, state.source) == TsKind::AwaitExpression;
       ++step) {
    std::optional<TSNode> inner = ts_argument(node);
    if (!inner) return std::nullopt;
    node = ts_unwrap_expression(*inner);
  }
  std::string_view name = expr_name(node, state.source);
  if (!name.empty()) {
    auto found = parsed.find(std::string(name));
    if (found == parsed.end()) return std::nullopt;
    return found->second;
  }
  if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
    if (!is_parse_call(state, *call)) return std::nullopt;
    // The dereference relies on is_parse_call, which returns true only when the callee has an
    // object.
    return std::vector<RootList>{
        RootList{receiver_root(state, roots, *callee_object(*call))},
    };
  }
  if (std::optional<TsMember> member = ts_member(node);
      member && member->kind == TsKind::StaticMemberExpression &&
      ts_name_text(member->property, state.source) == "argv" &&
      is_rooted_in_parser_import(state, member->object))
    return std::vector<RootList>{RootList{receiver_root(state, roots, member->object)}};
  return std::nullopt;
}

// Unknown roots are left out even if `tracked` holds one, because two receivers that could not be
// followed are not thereby the same object.
bool roots_contain_tracked(const std::set<ReceiverRoot>& tracked, const RootList& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const ReceiverRoot& root) {
    return !root.is_unknown() && tracked.contains(root);
  });
}

// The method name alone is not enough, as `JSON.parse(text)` has it too; the receiver must also
// lead back to a parser import.
bool is_parse_call(const CliEvidenceVisitor& state, const TsCall& call) {
  if (call.is_new) return false;
  std::optional<std::string> method = method_name(state, call);
  if (method != "parse" && method != "parseSync" && method != "parseAsync") return false;
  std::optional<TSNode> object = callee_object(call);
  return object && is_rooted_in_parser_import(state, *object);
}

// Only a literal `false` turns the setting off: `strict()`, `strict(...args)` and
// `strict(enabled)` all count as on. False is also the answer for calls that are not strict calls,
// so the result does not tell the two apart.
bool strict_call_setting(const CliEvidenceVisitor& state, const TsCall& call) {
  if (call.is_new) return false;
  std::optional<std::string> method = method_name(state, call);
  if (method != "strict" && method != "strictOptions") return false;
  if (call.arguments.empty() || is_spread(state, call.arguments[0])) return true;
  TSNode first = ts_unwrap_expression(call.arguments[0]);
  if (kind_of(first, state.source) == TsKind::BooleanLiteral) return state.text(first) == "true";
  return true;
}

// Finds a handler written in place: the first argument of `check` or `middleware`, the `handler`
// property in `command({...})`, or the fourth argument in `command("serve", "Start", builder,
// (argv) => {})`. A handler passed by name gives none.
std::optional<TSNode> handler_of_call(const CliEvidenceVisitor& state, const TsCall& call) {
  if (call.is_new || call.arguments.empty() || is_spread(state, call.arguments[0]))
    return std::nullopt;
  std::optional<std::string> method = method_name(state, call);
  std::optional<TSNode> candidate;
  if (method == "check" || method == "middleware") {
    candidate = call.arguments[0];
  } else if (method == "command") {
    TSNode first = ts_unwrap_expression(call.arguments[0]);
    if (kind_of(first, state.source) == TsKind::ObjectExpression) {
      for (const TsProperty& p : ts_object_properties(first))
        if (p.form != TsProperty::Form::Spread && p.key &&
            ts_property_key_name(*p.key, state.source) == "handler") {
          candidate = p.value;
          break;
        }
    } else if (call.arguments.size() >= 4 && !is_spread(state, call.arguments[3])) {
      candidate = call.arguments[3];
    }
  }
  if (!candidate || !is_function_value(state, *candidate)) return std::nullopt;
  return ts_unwrap_expression(*candidate);
}

// Works back through chained calls to the constructor, so `new Option("-p, --port
// <n>").default(80)` steps from `default` to the `new` and returns "-p, --port <n>". A name met on
// the way is answered from option_bindings alone.
std::optional<std::string> option_flags_of(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = expression;
  for (int step = 0; step < kFollowLimit; ++step) {
    node = ts_unwrap_expression(node);
    std::string_view name = expr_name(node, state.source);
    if (!name.empty()) {
      if (state.ambiguous(name)) return std::nullopt;
      auto found = state.option_bindings.find(std::string(name));
      if (found == state.option_bindings.end()) return std::nullopt;
      return found->second;
    }
    std::optional<TsCall> call = ts_call(node);
    if (!call) return std::nullopt;
    if (call->is_new) {
      if (callee_name(state, call->callee) != "Option" || call->arguments.empty() ||
          is_spread(state, call->arguments[0]))
        return std::nullopt;
      return string_literal_value(state, call->arguments[0]);
    }
    std::optional<TSNode> object = callee_object(*call);
    if (!object) return std::nullopt;
    node = *object;
  }
  return std::nullopt;
}

void check_new_expression(CliEvidenceVisitor& state, const TsCall& call) {
  if (!call.is_new) return;
  std::optional<std::string> made = callee_name(state, call.callee);
  if (!made) return;
  std::uint32_t start = ts_start(call.node);
  if (*made == "Router" && state.route_view && !state.route_view->server_frameworks.empty()) {
    // The constructor may not be recognised; the last argument below is then false, just as for a
    // constructor that is not a koa router.
    std::optional<ServerConstructor> built = server_constructor_of(*state.route_view, call);
    check_router_options(
        *state.route_view,
        call.arguments.empty() ? std::nullopt : std::optional<TSNode>(call.arguments[0]), start,
        built && built->kind == ServerKind::Koa && built->is_router);
  }
  if (*made != "Command" || !state.commander_imported || call.arguments.empty() ||
      is_spread(state, call.arguments[0]))
    return;
  // Commands already accounted for by a recorded use stop here. A use recorded only after this
  // call would come too late to hold back the caveat.
  if (!program_calls_admit(state.program_calls, start, ts_node_end_byte(call.node))) return;
  std::optional<std::string> spec = string_literal_value(state, call.arguments[0]);
  if (!spec) return;
  std::vector<std::string> words = split_words(*spec);
  if (words.empty()) return;
  // Only the first word of the spec is reported, so `new Command("build <dir>")` is named `build`.
  push_flag_and_command_caveat(state, state.line_of_position(start),
                               "command " + words.front() +
                                   " is declared here but attached elsewhere or nowhere, so its "
                                   "parent command is unknown");
}

}  // namespace zelvane::obligations::ts::cli
