// The main walk over a TS/JS file and the checks it enters: calls, declarators, member reads of
// the environment and the argument vector, and identifiers that stand for them.
#include <algorithm>
#include <array>
#include <string>

#include "languages/ts/obligations/cli/flag_context.h"
#include "languages/ts/obligations/cli/parser_objects.h"
#include "languages/ts/obligations/cli/readers.h"
#include "languages/ts/obligations/mounts/mount_readers.h"
#include "languages/ts/obligations/mounts/route_calls.h"
#include "languages/ts/obligations/visitor_support.h"

namespace zelvane::obligations::ts::cli {

namespace {

using syntax::node_kind;

// Used both by whole_env_use, which can be silenced for a position, and directly for `Deno.env`
// methods, which cannot.
constexpr std::string_view kWholeEnv =
    "the whole environment object is used (spread, iterated, copied or passed on), so the "
    "variable names cannot be listed";
constexpr std::string_view kNotLiteralEnv = "environment variable name is not a string literal";
constexpr std::string_view kProcessEscape =
    "the process object is passed on, exported or taken apart, so the environment variables and "
    "arguments read through it cannot be listed";
constexpr std::string_view kArgvRead = "process.argv is read directly";

// The index in the kept list of `node`, looked for among the nodes below the one the walk is
// visiting; `kUnlisted` when there is no list or the node is not found there soon (an anonymous
// node, a node elsewhere, one past many siblings).
std::size_t listed_index_below(const CliEvidenceVisitor& state, TSNode node) {
  // The search needs an index to start from, so it gives up when the visited node itself came from
  // a tree walk. Giving up costs speed only: walk then goes over the tree instead of the list.
  const std::size_t above = state.visiting_index;
  if (state.listed == nullptr || above == CliEvidenceVisitor::kUnlisted || ts_node_is_null(node))
    return CliEvidenceVisitor::kUnlisted;
  const TsNamedNodes& nodes = *state.listed;
  // Node ids are compared below, and they only identify a node within one tree, so a node of
  // another tree is turned away first.
  if (above >= nodes.list.size() || node.tree != nodes.list[above].tree)
    return CliEvidenceVisitor::kUnlisted;
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  // Only the nodes whose span holds the node's are gone into, and a node far along (the last
  // of many arguments) is walked in the tree instead: the calls for each of many siblings would
  // otherwise pass over all the ones before.
  constexpr int kSearchSteps = 64;
  // The list holds a node before its descendants, and `ends[j]` is the index just past the last
  // descendant of `j`. So `++j` goes down into a node and `j = ends[j]` jumps over its whole
  // subtree. For the 70th of 100 sibling arguments the 64 steps run out among the earlier siblings
  // and the answer is kUnlisted.
  std::size_t j = above + 1;
  for (int step = 0; step < kSearchSteps && j < nodes.ends[above]; ++step) {
    TSNode at = nodes.list[j];
    if (at.id == node.id) return j;
    if (ts_node_start_byte(at) <= start && end <= ts_node_end_byte(at))
      ++j;
    else
      j = nodes.ends[j];
  }
  return CliEvidenceVisitor::kUnlisted;
}

// Declared ahead because the checks and the walk call each other: a check hands parts of its node
// back to walk, which visits them through the same checks.
void walk(CliEvidenceVisitor& state, TSNode root);
syntax::Walk visit_in_walk(CliEvidenceVisitor& state, const TSNode& outer, TSNode node,
                           std::string_view kind, syntax::Ancestors inner);
void check_call(CliEvidenceVisitor& state, TSNode node, const TsCall& call);

// Positions in accounted_env_uses have been explained by another reading, such as a child process
// given the environment. They have to be inserted before the walk reaches that position, since a
// caveat already pushed is not taken back.
void whole_env_use(CliEvidenceVisitor& state, std::uint32_t position) {
  if (!state.accounted_env_uses.contains(position))
    push_caveat(state, Family::Env, position, kWholeEnv);
}

// The process object leads to both the environment and the arguments, so its escape is noted
// twice: as an environment caveat and as an argument note with its line.
void note_process_escape(CliEvidenceVisitor& state, std::uint32_t position) {
  push_caveat(state, Family::Env, position, kProcessEscape);
  state.argument_notes.emplace_back(state.line_of_position(position), std::string(kProcessEscape));
}

// A plain name is judged by the recorded aliases alone. Anything else must be the member `env` of
// `import.meta` itself, with wrappers such as parentheses removed at both levels.
bool is_meta_env(const CliEvidenceVisitor& state, TSNode object) {
  TSNode node = ts_unwrap_expression(object);
  std::string_view name = expr_name(node, state.source);
  if (!name.empty()) return state.process_aliases.meta_env_aliases.contains(std::string(name));
  std::optional<TsMember> member = ts_member(node);
  return member && ts_member_static_name(node, state.source) == "env" &&
         ts_is_import_meta(ts_unwrap_expression(member->object), state.source);
}

// The listed names are methods every plain object inherits, so `process.env.hasOwnProperty` is no
// variable called "hasOwnProperty". It counts as a use of the whole environment, which stays
// silent when the position is accounted for.
void record_env_name(CliEvidenceVisitor& state, const std::string& name, std::uint32_t position,
                     std::optional<std::string> detail) {
  static constexpr std::array<std::string_view, 7> kObjectMethods = {
      "valueOf",        "toString",       "constructor",         "isPrototypeOf",
      "hasOwnProperty", "toLocaleString", "propertyIsEnumerable"};
  for (std::string_view method : kObjectMethods)
    if (name == method) {
      whole_env_use(state, position);
      return;
    }
  push_fact(state, Family::Env, name, position, std::nullopt, std::move(detail));
}

// Adds to record_env_name the two checks that need the object being read: whether its name is
// ambiguous, and whether it is `import.meta.env`. Pass the environment expression itself as
// `object`, not the object that holds it.
void record_env_read(CliEvidenceVisitor& state, TSNode object, const std::string& name,
                     std::uint32_t position, std::optional<std::string> detail = std::nullopt) {
  TSNode stripped = ts_unwrap_expression(object);
  std::string_view alias = expr_name(stripped, state.source);
  if (!alias.empty() && state.ambiguous(alias)) {
    push_caveat(state, Family::Env, position,
                "environment alias is bound more than once in the file, so what it reads cannot "
                "be told");
    return;
  }
  // These five names are set by the build tool on `import.meta.env` and are not settings a user
  // supplies. `import.meta.env.MODE` therefore records nothing, while `process.env.MODE` is
  // recorded like any other variable.
  if (is_meta_env(state, stripped))
    for (std::string_view builtin : {"BASE_URL", "PROD", "MODE", "DEV", "SSR"})
      if (name == builtin) return;
  record_env_name(state, name, position, std::move(detail));
}

// The escaped rendering of a default value: "default \"...\"".
std::optional<std::string> default_value_note(const CliEvidenceVisitor& state, TSNode target) {
  // Gives nothing when there is no default or when the default is no string literal, so a computed
  // default leaves the fact without a detail. A default of `a"b` becomes `default "a\"b"`. Other
  // bytes are copied as they are, which keeps multi-byte UTF-8 text intact.
  std::optional<TsDefaulted> defaulted = ts_defaulted(target);
  if (!defaulted) return std::nullopt;
  std::optional<std::string> value = string_literal_value(state, defaulted->default_value);
  if (!value) return std::nullopt;
  std::string out = "default \"";
  for (char c : *value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// The properties of an object pattern read as environment variables.
void read_env_pattern(CliEvidenceVisitor& state, TSNode init, TSNode pattern, bool through_alias) {
  // A target that is no object pattern takes the environment as a whole, so no names can be read
  // from it. The same holds for a rest element, though the properties beside `...rest` are still
  // recorded by name.
  TsKind kind = kind_of(pattern, state.source);
  if (kind != TsKind::ObjectPattern) {
    whole_env_use(state, ts_start(pattern));
    return;
  }
  for (const TsProperty& p : ts_object_properties(pattern)) {
    if (p.form == TsProperty::Form::Spread) {
      whole_env_use(state, ts_start(p.node));
      continue;
    }
    std::optional<std::string> key =
        p.key ? ts_property_key_name(*p.key, state.source) : std::nullopt;
    if (!key) {
      push_caveat(state, Family::Env, ts_start(p.node), kNotLiteralEnv);
      continue;
    }
    // A default can hang on the property (`{ A = 'x' }`) or on its value (`{ A: a = 'x' }`), so
    // both places are tried, the property first.
    std::optional<std::string> note = default_value_note(state, p.node);
    if (!note) note = default_value_note(state, p.value);
    // With through_alias, `init` is the environment expression and its alias and `import.meta`
    // checks apply. Without it, as in `const { env: { A } } = process`, `init` is the object
    // holding the environment, so the name is recorded without those checks.
    if (through_alias)
      record_env_read(state, init, *key, ts_start(p.node), std::move(note));
    else
      record_env_name(state, *key, ts_start(p.node), std::move(note));
  }
}

// `process.argv`, `Bun.argv`, `Deno.args` or an argv alias: the note it gives when read.
std::optional<std::string_view> argv_note(const CliEvidenceVisitor& state, TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = expr_name(node, state.source);
  // A plain name is decided here and does not fall through to the member test. An alias bound more
  // than once gives no note, because it may hold something else at this point.
  if (!name.empty())
    return state.process_aliases.argv_aliases.contains(std::string(name)) && !state.ambiguous(name)
               ? std::optional<std::string_view>(kArgvRead)
               : std::nullopt;
  std::optional<TsMember> member = ts_member(node);
  if (!member) return std::nullopt;
  std::optional<std::string> property = ts_member_static_name(node, state.source);
  TSNode object = ts_unwrap_expression(member->object);
  std::string_view object_name = expr_name(object, state.source);
  if (property == "argv" && is_process_object(state, object)) return kArgvRead;
  if (property == "argv" && object_name == "Bun") return "Bun.argv is read directly";
  if (property == "args" && object_name == "Deno") return "Deno.args is read directly";
  return std::nullopt;
}

// Marks the vector handed to a parser: `process.argv`, `process.argv.slice(2)`,
// `hideBin(process.argv)`.
void account_vector(CliEvidenceVisitor& state, TSNode expression) {
  // Peels one call per step until an argument vector appears. `hideBin(process.argv)` has a plain
  // callee, so its first argument is looked at next; `process.argv.slice(2)` has a member callee,
  // so the object before `.slice` is. What is stored is the start of the vector expression, the
  // same position check_member and check_identifier_reference look up later.
  TSNode node = ts_unwrap_expression(expression);
  for (int step = 0; step < kFollowLimit; ++step) {
    if (argv_note(state, node)) {
      state.accounted_argv_uses.insert(ts_start(node));
      return;
    }
    std::optional<TsCall> call = ts_call(node);
    if (!call || call->is_new) return;
    TSNode callee = ts_unwrap_expression(call->callee);
    if (std::optional<TsMember> member = ts_member(callee)) {
      node = ts_unwrap_expression(member->object);
    } else if (!call->arguments.empty()) {
      node = ts_unwrap_expression(call->arguments[0]);
    } else {
      return;
    }
  }
}

// The argument vector handed to a parser is not read by hand.
void mark_vector_handed_on(CliEvidenceVisitor& state, const TsCall& call) {
  // Has to run before the arguments are walked, since that walk raises the notes this marking
  // prevents. A `parse` method is accepted on any receiver not known to be something else, whereas
  // a call without a method name must be a definite parser or `hideBin`.
  TSNode callee = ts_unwrap_expression(call.callee);
  std::optional<std::string> method = ts_member_static_name(callee, state.source);
  bool parser = false;
  if (method && (*method == "parse" || *method == "parseAsync" || *method == "parseSync")) {
    parser = parser_object_class(state, ts_member(callee)->object) != ReceiverClass::No;
  } else if (!method) {
    parser = parser_object_class(state, call.node) == ReceiverClass::Yes ||
             expr_name(callee, state.source) == "hideBin";
  }
  if (parser)
    for (TSNode argument : call.arguments)
      account_vector(state, argument);
  // Covers `parseArgs({ args: process.argv.slice(2) })`, both as a plain call and as a member such
  // as `util.parseArgs`. Here the vector sits in the `args` property of the first argument and not
  // in the argument itself.
  if ((method == "parseArgs" || expr_name(callee, state.source) == "parseArgs") &&
      !call.arguments.empty())
    for (const TsProperty& p : ts_object_properties(ts_unwrap_expression(call.arguments[0])))
      if (p.form == TsProperty::Form::KeyValue && p.key &&
          ts_property_key_name(*p.key, state.source) == "args")
        account_vector(state, p.value);
}

}  // namespace

// Whether an expression (through wrappers) refers to the module `module`: a default or
// namespace import of it, or `require("module")`.
bool refers_to_module(const CliEvidenceVisitor& state, TSNode expression, std::string_view module) {
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = expr_name(node, state.source);
  // The first import that binds the name decides the answer. `binding.imported` is empty for
  // default and namespace imports, so a named import such as `import { x } from "m"` does not
  // stand for the module. A name bound more than once is refused before the imports are searched.
  if (!name.empty()) {
    if (state.ambiguous(name)) return false;
    for (const ImportRecord& record : state.imports)
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name) return record.package == module && !binding.imported;
    return false;
  }
  std::optional<TsCall> call = ts_call(node);
  if (!call || call->is_new || call->arguments.size() != 1 ||
      expr_name(ts_unwrap_expression(call->callee), state.source) != "require")
    return false;
  std::optional<std::string> specifier = string_literal_value(state, call->arguments[0]);
  return specifier && package_of_specifier(*specifier) == module;
}

bool is_launcher(const CliEvidenceVisitor& state, const TsCall& call) {
  static constexpr std::array<std::string_view, 7> kLaunchers = {
      "spawn", "spawnSync", "exec", "execSync", "execFile", "execFileSync", "fork"};
  auto launches = [](std::string_view name) {
    for (std::string_view launcher : kLaunchers)
      if (name == launcher) return true;
    return false;
  };
  TSNode callee = ts_unwrap_expression(call.callee);
  std::string_view name = expr_name(callee, state.source);
  // For child_process the imported name is tested, not the local one, so `import { spawn as run }`
  // makes `run(...)` a launcher. Whatever is bound from execa or cross-spawn counts without a name
  // check. A function that merely happens to be called `spawn` and is not imported does not count.
  if (!name.empty()) {
    for (const ImportRecord& record : state.imports)
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name) {
          if (record.package == "execa" || record.package == "cross-spawn") return true;
          return record.package == "child_process" && binding.imported &&
                 launches(*binding.imported);
        }
    return false;
  }
  // On child_process only the listed methods start a process; on execa and cross-spawn any member
  // call is accepted.
  std::optional<TsMember> member = ts_member(callee);
  if (!member) return false;
  std::optional<std::string> method = ts_member_static_name(callee, state.source);
  return (method && launches(*method) &&
          refers_to_module(state, member->object, "child_process")) ||
         refers_to_module(state, member->object, "execa") ||
         refers_to_module(state, member->object, "cross-spawn");
}

// `Worker` of worker_threads: imported by that name, a `Worker` no import binds, or
// `worker_threads.Worker`.
bool is_worker_constructor(const CliEvidenceVisitor& state, TSNode callee) {
  TSNode node = ts_unwrap_expression(callee);
  std::string_view name = expr_name(node, state.source);
  // An import of `Worker` from another package settles the answer as false. Only when no import
  // binds the name, and the file does not bind it more than once, does a bare `Worker` count.
  if (!name.empty()) {
    for (const ImportRecord& record : state.imports)
      for (const ImportBinding& binding : record.bindings)
        if (binding.local == name)
          return record.package == "worker_threads" && binding.imported == "Worker";
    return name == "Worker" && !state.ambiguous(name);
  }
  std::optional<TsMember> member = ts_member(node);
  return member && ts_member_static_name(node, state.source) == "Worker" &&
         refers_to_module(state, member->object, "worker_threads");
}

// An environment handed on to a child process, whole or spread into a new object, hides no
// variable names.
void mark_env_passed_on(CliEvidenceVisitor& state, TSNode expression, int depth = 0) {
  // Follows spreads inside spreads, as in `{ ...{ ...process.env } }`, with the depth limit
  // bounding the recursion. Properties beside the spread are left for the ordinary walk, so `{
  // ...process.env, A: process.env.B }` still records B.
  if (depth > kFollowLimit) return;
  TSNode node = ts_unwrap_expression(expression);
  if (is_env_object(state, node)) {
    state.accounted_env_uses.insert(ts_start(node));
    return;
  }
  for (const TsProperty& p : ts_object_properties(node))
    if (p.form == TsProperty::Form::Spread) mark_env_passed_on(state, p.value, depth + 1);
}

namespace {

// `"X" in process.env`: a read of X.
bool check_env_in_test(CliEvidenceVisitor& state, TSNode node) {
  // Only the left side is walked afterwards. Walking the right side would visit `process.env` on
  // its own and report a use of the whole environment for what is a test of one name.
  std::optional<TsBinary> binary = ts_binary(node, state.source);
  if (!binary || binary->op != "in" || !is_env_object(state, binary->right)) return false;
  if (std::optional<std::string> name = string_literal_value(state, binary->left))
    record_env_read(state, binary->right, *name, ts_start(node));
  else
    push_caveat(state, Family::Env, ts_start(node), kNotLiteralEnv);
  walk(state, binary->left);
  return true;
}

// `delete process.env.X` removes a variable; it reads nothing.
bool check_env_delete(CliEvidenceVisitor& state, TSNode node) {
  std::optional<TsUnary> unary = ts_unary(node, state.source);
  if (!unary || unary->op != "delete") return false;
  std::optional<TsMember> member = ts_member(ts_unwrap_expression(unary->argument));
  if (!member || !is_env_object(state, member->object)) return false;
  // The key of a computed member is still evaluated, so `delete process.env[process.env.K]` does
  // read K. The member itself is not walked, as that would record the removed variable as read.
  if (member->kind == TsKind::ComputedMemberExpression) walk(state, member->property);
  return true;
}

// `process.env.X = v` writes X; `e = process.env` makes `e` an alias; `({ A } = process.env)`
// reads A.
bool check_env_assignment(CliEvidenceVisitor& state, TSNode node) {
  // Only a plain `=` is handled. Operators such as `+=` or `||=` read the old value too, so they
  // return false here and check_member records the read when the walk reaches the target.
  std::optional<TsAssignment> assignment = ts_assignment(node, state.source);
  if (!assignment || assignment->op != "=") return false;
  TSNode target = ts_unwrap_expression(assignment->target);
  if (std::optional<TsMember> member = ts_member(target)) {
    if (!is_env_object(state, member->object)) return false;
    if (member->kind == TsKind::ComputedMemberExpression) walk(state, member->property);
    walk(state, assignment->value);
    return true;
  }
  // Returning true keeps the walk away from the value, where `process.env` standing alone would be
  // reported as a use of the whole environment. The alias or pattern recorded here takes the place
  // of that report.
  if (!is_env_object(state, assignment->value)) return false;
  TsKind kind = kind_of(target, state.source);
  std::string_view name = state.text(target);
  if (kind == TsKind::IdentifierReference || kind == TsKind::BindingIdentifier)
    state.env_aliases.insert(std::string(name));
  else
    read_env_pattern(state, assignment->value, target, true);
  return true;
}

// `Deno.env.get("X")`, `.has("X")`: a read; `.set`, `.delete`: writes; any other method uses
// the whole environment.
bool check_deno_env_call(CliEvidenceVisitor& state, const TsCall& call) {
  // Runs before the callee is walked, because check_member would report a bare `Deno.env` as a
  // whole-environment use even for `Deno.env.get("X")`. Facts and caveats are placed at the start
  // of `Deno.env`, not at the method name.
  std::optional<TsMember> method = ts_member(ts_unwrap_expression(call.callee));
  if (!method) return false;
  TSNode env = ts_unwrap_expression(method->object);
  std::optional<TsMember> env_member = ts_member(env);
  if (!env_member || ts_member_static_name(env, state.source) != "env" ||
      expr_name(ts_unwrap_expression(env_member->object), state.source) != "Deno")
    return false;
  std::optional<std::string> name =
      ts_member_static_name(ts_unwrap_expression(call.callee), state.source);
  std::uint32_t position = ts_start(env);
  if (name == "get" || name == "has") {
    std::optional<std::string> variable;
    if (!call.arguments.empty() &&
        kind_of(call.arguments[0], state.source) != TsKind::SpreadElement)
      variable = string_literal_value(state, call.arguments[0]);
    if (variable)
      record_env_name(state, *variable, position, std::nullopt);
    else
      push_caveat(state, Family::Env, position, kNotLiteralEnv);
  } else if (name != "set" && name != "delete") {
    push_caveat(state, Family::Env, position, kWholeEnv);
  }
  for (TSNode argument : call.arguments)
    walk(state, argument);
  return true;
}

// The order matters. Vectors and environments handed on are marked first, so the walks of the
// arguments find them accounted for. The callee is walked before check_call runs, so in
// `a.option('x').option('y')`, where the outer call is the one for `y`, the declaration of `x` is
// still checked first.
void walk_call(CliEvidenceVisitor& state, TSNode node, const TsCall& call) {
  if (!call.is_new && check_deno_env_call(state, call)) return;
  mark_vector_handed_on(state, call);
  if (call.is_new && is_worker_constructor(state, call.callee))
    for (TSNode argument : call.arguments)
      if (kind_of(argument, state.source) != TsKind::SpreadElement)
        for (const TsProperty& p : ts_object_properties(ts_unwrap_expression(argument)))
          if (p.form == TsProperty::Form::KeyValue && p.key &&
              ts_property_key_name(*p.key, state.source) == "env")
            mark_env_passed_on(state, p.value);
  // Any argument may be the options object, since the launchers take it at different places, so
  // each one is searched for an `env` property.
  if (is_launcher(state, call))
    for (TSNode argument : call.arguments)
      if (kind_of(argument, state.source) != TsKind::SpreadElement)
        for (const TsProperty& p : ts_object_properties(ts_unwrap_expression(argument)))
          if (p.form == TsProperty::Form::KeyValue && p.key &&
              ts_property_key_name(*p.key, state.source) == "env")
            mark_env_passed_on(state, p.value);
  // read_yargs_command receives the walk as a callback and decides which parts are visited and
  // when. This path returns before the general walks and check_call, so the parts are not walked a
  // second time from here.
  if (is_yargs_command_call(state, call)) {
    read_yargs_command(state, call, [&](TSNode part) { walk(state, part); });
    return;
  }
  walk(state, call.callee);
  for (TSNode argument : call.arguments)
    walk(state, argument);
  // A tagged template is read as a call, but its text is reached through a field of the node. It
  // is walked here so that reads inside `${...}` are seen.
  if (call.tagged)
    if (std::optional<TSNode> quasi = ts_field(node, TsField::Arguments)) walk(state, *quasi);
  check_call(state, node, call);
}

constexpr std::string_view kMatchedByHand = "the path is matched by hand";

// Whether the file imports a server framework; its imports are read once, on the first call
// that asks.
bool imports_a_server_framework(CliEvidenceVisitor& state) {
  if (!state.server_framework_imported)
    state.server_framework_imported = imports_server_framework(state.imports);
  return *state.server_framework_imported;
}

// Whether an expression is the request's path: `req.url`, `ctx.path`, ... or a name bound to it.
bool is_request_path(const CliEvidenceVisitor& state, TSNode expression) {
  // A name counts only if it was recorded from a request path and is bound once. Since names are
  // recorded as declarators are visited, a comparison visited earlier does not know them yet.
  TSNode node = ts_unwrap_expression(expression);
  std::string_view name = expr_name(node, state.source);
  if (!name.empty())
    return state.request_path_names.contains(std::string(name)) && !state.ambiguous(name);
  std::optional<std::vector<std::string>> names = member_path_names(node, state.source);
  return names && is_request_path_read(*names);
}

// `req.url.startsWith("/api")`, `/^\/api/.test(req.url)`: the path matched by hand.
void check_hand_match(CliEvidenceVisitor& state, const TsCall& call) {
  static constexpr std::array<std::string_view, 9> kMethods = {
      "test",     "exec",     "match",    "search",    "indexOf",
      "endsWith", "matchAll", "includes", "startsWith"};
  // Without a server framework a `url` or `path` member need not belong to a request, so nothing
  // is judged. The answer is cached, which makes this a cheap first test for each call.
  if (!imports_a_server_framework(state)) return;
  std::optional<std::string> method = ts_member_property_name_of(state, call);
  if (!method || std::find(kMethods.begin(), kMethods.end(), *method) == kMethods.end()) return;
  // The path can be the receiver, as in `req.url.startsWith("/api")`, or the first argument, as in
  // `re.test(req.url)`. The method name found above means the callee is a member, so its object
  // can be taken without a further test. One call gives at most one caveat.
  bool hit = is_request_path(state, ts_member(ts_unwrap_expression(call.callee))->object);
  if (!call.arguments.empty() && kind_of(call.arguments[0], state.source) != TsKind::SpreadElement)
    hit = hit || is_request_path(state, call.arguments[0]);
  if (hit) push_caveat(state, Family::Route, ts_start(call.node), kMatchedByHand);
}

// `req.url === "/health"` and `switch (req.path)`: the path matched by hand.
void check_path_comparison(CliEvidenceVisitor& state, TSNode node) {
  // Handles two node kinds: a `switch` is judged by the value it switches on and reported once,
  // whatever its cases hold. For a comparison either side may be the path, so `"/health" ===
  // req.url` counts as well.
  if (!imports_a_server_framework(state)) return;
  if (syntax::node_kind(node) == "switch_statement") {
    std::optional<TSNode> value = ts_field(node, TsField::Value);
    if (value && is_request_path(state, *value))
      push_caveat(state, Family::Route, ts_start(node), kMatchedByHand);
    return;
  }
  std::optional<TsBinary> binary = ts_binary(node, state.source);
  if (!binary ||
      (binary->op != "===" && binary->op != "!==" && binary->op != "==" && binary->op != "!="))
    return;
  if (is_request_path(state, binary->left) || is_request_path(state, binary->right))
    push_caveat(state, Family::Route, ts_start(node), kMatchedByHand);
}

// A call that starts an HTTP server of node's own modules, Deno or Bun, in a file that uses no
// server framework: its routes are matched by hand.
void check_raw_server(CliEvidenceVisitor& state, const TsCall& call) {
  // Needs the route view to know which frameworks are in use. If there is one, the raw server is
  // likely just its host, as in `http.createServer(app)`, and the routes are read from the
  // framework's own calls.
  if (call.is_new || !state.route_view || !state.route_view->server_frameworks.empty()) return;
  auto http_package = [](std::string_view package) {
    return package == "http" || package == "https" || package == "http2";
  };
  TSNode callee = ts_unwrap_expression(call.callee);
  std::optional<std::string> method = ts_member_static_name(callee, state.source);
  bool raw = false;
  // A plain callee is matched by its local name but judged by the imported one, so `import {
  // createServer as make } from "http"` is recognised at `make(...)`. A local function called
  // `createServer` is not, because no import binds it.
  if (!method) {
    std::string_view name = expr_name(callee, state.source);
    for (const ImportRecord& record : state.imports)
      for (const ImportBinding& binding : record.bindings)
        if (!name.empty() && binding.local == name && http_package(record.package) &&
            (binding.imported == "createServer" || binding.imported == "createSecureServer"))
          raw = true;
  } else {
    TSNode object = ts_unwrap_expression(ts_member(callee)->object);
    std::string_view object_name = expr_name(object, state.source);
    if (*method == "serve") {
      raw = object_name == "Deno" || object_name == "Bun";
    } else if (*method == "createServer" || *method == "createSecureServer") {
      raw = refers_to_module(state, object, "http") || refers_to_module(state, object, "https") ||
            refers_to_module(state, object, "http2");
    }
  }
  if (!raw) return;
  // In a chain written over several lines the call starts on the first line, so the caveat is
  // placed at the method name, which is where the server is created.
  std::optional<TsMember> member = ts_member(callee);
  push_caveat(state, Family::Route, member ? ts_start(member->property) : ts_start(call.node),
              "requests are handled by a raw http server; routes cannot be enumerated");
}

// The checks of a call or `new` expression `node`, read as `call`.
void check_call(CliEvidenceVisitor& state, TSNode node, const TsCall& call) {
  check_required_library(state, call.callee, ts_start(node));
  check_hand_match(state, call);
  check_parser_object(state, call);
  if (call.is_new) check_new_expression(state, call);
  // record_new_router sees calls as well as `new` expressions, while check_route_call sees plain
  // calls only, after any router the node itself creates has been recorded. Both are skipped when
  // there is no route view.
  if (state.route_view) {
    record_new_router(*state.route_view, state.routes, node);
    if (!call.is_new) check_route_call(*state.route_view, state.routes, node);
  }
  check_raw_server(state, call);
}

}  // namespace

// Checks the one node and walks none of its parts. The constant false does not say whether a call
// was found; it leaves going into the children to the caller.
bool check_call_expression(CliEvidenceVisitor& state, TSNode node) {
  if (std::optional<TsCall> call = ts_call(node)) check_call(state, node, *call);
  return false;
}

bool is_express_module(const CliEvidenceVisitor& state, TSNode expression) {
  return refers_to_module(state, expression, "express");
}

// Moves left along a chain until it meets `require`. For `require('yargs')(args).option('a')` it
// goes from the call to its callee, to the object before `.option`, and through that call's callee
// to `require('yargs')`. The package is reported at the given position, which is the place of use.
// A `require` with a computed or missing argument reports nothing.
void check_required_library(CliEvidenceVisitor& state, TSNode expression, std::uint32_t position) {
  TSNode node = ts_unwrap_expression(expression);
  for (int step = 0; step < kFollowLimit; ++step) {
    if (std::optional<TsCall> call = ts_call(node); call && !call->is_new) {
      TSNode callee = ts_unwrap_expression(call->callee);
      if (expr_name(callee, state.source) == "require") {
        if (call->arguments.size() == 1)
          if (std::optional<std::string> specifier =
                  string_literal_value(state, call->arguments[0]))
            report_undetected_package(state, package_of_specifier(*specifier),
                                      state.line_of_position(position));
        return;
      }
      node = callee;
    } else if (std::optional<TsMember> member = ts_member(node)) {
      node = ts_unwrap_expression(member->object);
    } else {
      return;
    }
  }
}

// The visited node and its list index are replaced together and restored together. The index is
// looked up from the declaration being visited, before the old value is overwritten; the parts are
// then searched for below the declarator.
void check_variable_declarator(CliEvidenceVisitor& state, TSNode declarator) {
  // The walks below start at the declarator's parts.
  TSNode saved = state.visiting;
  std::size_t saved_index = state.visiting_index;
  state.visiting = declarator;
  state.visiting_index = listed_index_below(state, declarator);
  check_declarator_parts(state, declarator);
  state.visiting = saved;
  state.visiting_index = saved_index;
}

void check_declarator_parts(CliEvidenceVisitor& state, TSNode declarator) {
  std::optional<TSNode> target = ts_field(declarator, TsField::Name);
  std::optional<TSNode> init = ts_field(declarator, TsField::Value);
  if (!target) return;
  // The initializer is not walked on this path, since the new alias or the names in the pattern
  // account for it. The target still is, because a pattern can hold expressions of its own, as in
  // `const { A = process.env.B } = process.env`.
  if (init && is_env_object(state, *init)) {
    state.accounted_env_uses.insert(ts_start(ts_unwrap_expression(*init)));
    if (!ts_name_text(*target, state.source).empty())
      state.env_aliases.insert(std::string(state.text(*target)));
    else
      read_env_pattern(state, *init, *target, true);
    walk(state, *target);
    return;
  }
  if (init && kind_of(*target, state.source) == TsKind::ObjectPattern) {
    TSNode stripped = ts_unwrap_expression(*init);
    bool process = is_process_object(state, stripped);
    std::string_view runtime = expr_name(stripped, state.source);
    if (process || runtime == "Bun" || runtime == "Deno") {
      state.accounted_env_uses.insert(ts_start(stripped));
      for (const TsProperty& p : ts_object_properties(*target)) {
        // A rest element or an unreadable key on `process` may carry off `env` or `argv`, so it is
        // noted as an escape. The same on `Bun` or `Deno` raises nothing.
        if (p.form == TsProperty::Form::Spread) {
          if (process) note_process_escape(state, ts_start(p.node));
          continue;
        }
        std::optional<std::string> key =
            p.key ? ts_property_key_name(*p.key, state.source) : std::nullopt;
        if (!key) {
          if (process) note_process_escape(state, ts_start(p.node));
          continue;
        }
        std::uint32_t line = state.line_of_position(ts_start(p.node));
        if (process && *key == "argv")
          state.argument_notes.emplace_back(line, std::string(kArgvRead));
        else if (runtime == "Bun" && *key == "argv")
          state.argument_notes.emplace_back(line, "Bun.argv is read directly");
        else if (runtime == "Deno" && *key == "args")
          state.argument_notes.emplace_back(line, "Deno.args is read directly");
        // Only a nested pattern is read here, as in `const { env: { A } } = process`. A default is
        // peeled off first, so `env: { A } = {}` is read the same way. A plain name, as in `const
        // { env } = process`, is passed over by this step.
        if (process && *key == "env") {
          TSNode inner = p.value;
          if (std::optional<TsDefaulted> defaulted = ts_defaulted(inner)) inner = defaulted->target;
          if (ts_name_text(inner, state.source).empty())
            read_env_pattern(state, *init, inner, false);
        }
      }
    }
  }
  walk(state, *target);
  // The initializer is walked before the name is bound, so declarations inside a chain such as
  // `const cli = yargs().option('a')` are read before `cli` comes to stand for the result.
  if (init) {
    walk(state, *init);
    if (!ts_name_text(*target, state.source).empty())
      bind_parser_name(state, state.text(*target), *init);
  }
  if (init && !ts_name_text(*target, state.source).empty() && is_request_path(state, *init))
    state.request_path_names.insert(std::string(state.text(*target)));
  // Handles names taken out of a request: for `const { url: u } = req` the path of the initializer
  // is extended by the key `url`, and if that reads a request path, the local name `u` is
  // recorded. Computed keys, and values that are no plain name, are skipped.
  if (init && kind_of(*target, state.source) == TsKind::ObjectPattern)
    if (std::optional<std::vector<std::string>> names =
            member_path_names(ts_unwrap_expression(*init), state.source))
      for (const TsProperty& p : ts_object_properties(*target)) {
        std::optional<std::string> key =
            p.key && !p.computed ? ts_property_key_name(*p.key, state.source) : std::nullopt;
        if (!key || ts_name_text(p.value, state.source).empty()) continue;
        std::vector<std::string> path = *names;
        path.push_back(*key);
        if (is_request_path_read(path))
          state.request_path_names.insert(std::string(state.text(p.value)));
      }
  // Called with or without an initializer, so `let app;` is passed on too and a later assignment
  // can be handled by the assignment readers.
  if (state.route_view && !ts_name_text(*target, state.source).empty())
    note_declared_object(*state.route_view, state.routes, state.text(*target), init);
}

// A true answer means the member has been fully dealt with and the walk must not go into it. For
// `process.env.X` this is what keeps the inner `process.env` from being visited alone and reported
// as a whole-environment use.
bool check_member(CliEvidenceVisitor& state, TSNode node, syntax::Ancestors ancestors) {
  std::optional<TsMember> member = ts_member(node);
  if (!member || member->kind == TsKind::PrivateFieldExpression) return false;
  TSNode object = ts_unwrap_expression(member->object);
  std::uint32_t position = ts_start(node);
  std::string_view object_name = expr_name(object, state.source);
  bool env_holder = is_process_object(state, object) || object_name == "Bun" ||
                    ts_is_import_meta(object, state.source);
  // A plain assignment to a member of the environment writes it: nothing is read.
  TSNode parent = syntax::ancestor_in_walk(node, ancestors);
  std::optional<TsAssignment> assignment =
      ts_node_is_null(parent) ? std::nullopt : ts_assignment(parent, state.source);
  // Only the target of a plain `=` is written without being read. In `process.env.X += "a"` the
  // old value is used, so it still counts as a read.
  bool written = assignment && assignment->op == "=" && ts_same_node(assignment->target, node);
  if (member->kind == TsKind::StaticMemberExpression) {
    check_required_library(state, object, position);
    std::string property(ts_name_text(member->property, state.source));
    // commander's `.args` and `.rawArgs` hold what the parser did not declare.
    if (state.commander_imported && (property == "args" || property == "rawArgs")) {
      std::string_view name = expr_name(object, state.source);
      bool parser = parser_object_class(state, object) == ReceiverClass::Yes ||
                    (!name.empty() && state.command_bindings.contains(std::string(name)));
      if (parser)
        push_flag_and_command_caveat(
            state, state.line_of_position(position),
            "arguments the parser does not declare are read from ." + property + " by hand");
    }
    if (is_env_object(state, object)) {
      if (!written) record_env_read(state, object, property, position);
      return true;
    }
    // Reached for an environment object that no enclosing member, test or assignment has claimed,
    // for instance one passed to a function. Positions already accounted for stay silent.
    if (property == "env" && (env_holder || object_name == "Deno")) {
      whole_env_use(state, position);
      return true;
    }
  } else {
    // A computed key whose text is known, as in `process.env["X"]`, is treated like
    // `process.env.X`. For other keys the name is lost and a caveat is left. The key expression is
    // walked in both cases, so `process.env[process.env.K]` still records K.
    std::optional<std::string> key = ts_member_static_name(node, state.source);
    if (is_env_object(state, object)) {
      if (!written) {
        if (key)
          record_env_read(state, object, *key, position);
        else
          push_caveat(state, Family::Env, position, kNotLiteralEnv);
      }
      walk(state, member->property);
      return true;
    }
    if (key == "env" && env_holder) {
      whole_env_use(state, position);
      return true;
    }
    // `process.argv[0]` and `[1]` are the runtime and the script, not arguments.
    TSNode index = ts_unwrap_expression(member->property);
    // The mark is set on the object, and the false answer below then lets the walk go on into it.
    // When `process.argv` is visited as that child, its position is already accounted for and no
    // note is added. An index such as `[2]` is not marked, so it is noted as a direct read.
    if (kind_of(index, state.source) == TsKind::NumericLiteral &&
        (state.text(index) == "0" || state.text(index) == "1") && argv_note(state, object))
      state.accounted_argv_uses.insert(ts_start(object));
  }
  if (std::optional<std::string_view> note = argv_note(state, node);
      note && !state.accounted_argv_uses.contains(position))
    state.argument_notes.emplace_back(state.line_of_position(position), std::string(*note));
  return false;
}

// An environment alias that gets this far was not claimed by a member read or another check, so it
// is used as a whole. An import is reported at each use, with the line of that use, and the first
// import record that binds the name is taken.
void check_identifier_reference(CliEvidenceVisitor& state, TSNode identifier,
                                syntax::Ancestors ancestors) {
  std::string_view name = ts_reference_name(identifier, state.source, ancestors);
  if (name.empty()) return;
  std::string key(name);
  std::uint32_t position = ts_start(identifier);
  if (state.env_aliases.contains(key)) whole_env_use(state, position);
  for (const ImportRecord& record : state.imports) {
    auto bound = std::find_if(record.bindings.begin(), record.bindings.end(),
                              [&](const ImportBinding& b) { return b.local == name; });
    if (bound == record.bindings.end()) continue;
    report_undetected_package(state, record.package, state.line_of_position(position));
    break;
  }
  if (state.process_aliases.argv_aliases.contains(key) && !state.ambiguous(name) &&
      !state.accounted_argv_uses.contains(position))
    state.argument_notes.emplace_back(state.line_of_position(position), std::string(kArgvRead));
}

// Tries a quoted string first and then a template. An empty answer is what callers turn into a
// "not a string literal" caveat, so it must not be replaced by an empty string.
std::optional<std::string> string_literal_value(const CliEvidenceVisitor& state,
                                                TSNode expression) {
  TSNode node = ts_unwrap_expression(expression);
  if (std::optional<std::string> text = ts_string_value(node, state.source)) return text;
  return ts_template_text(node, state.source);
}

// Works in two ways. Without a kept list the tree is walked directly and nested walks do the same.
// With one, state.listed and the current index let walk find the parts a check hands on and go
// over the list again, with the kinds already worked out.
void run_main_walk(CliEvidenceVisitor& state, const TsNamedNodes& nodes) {
  TSNode outer = state.visiting;
  if (!nodes.kept) {
    walk_named_nodes_and_kinds(
        nodes, [&](TSNode node, std::string_view kind, syntax::Ancestors ancestors) {
          return visit_in_walk(state, outer, node, kind, ancestors);
        });
    return;
  }
  const TsNamedNodes* saved_list = state.listed;
  std::size_t saved_index = state.visiting_index;
  state.listed = &nodes;
  walk_listed_nodes(nodes, [&](std::size_t i, syntax::Ancestors ancestors) {
    state.visiting_index = i;
    syntax::Walk next = visit_in_walk(state, outer, nodes.list[i], nodes.kinds[i], ancestors);
    // Nested walks rely on the index belonging to the node being visited, so it is put back after
    // each visit instead of keeping the last node's.
    state.visiting_index = saved_index;
    return next;
  });
  // The list belongs to the caller and is held by pointer, so the pointer is put back before
  // returning and does not outlive this walk.
  state.listed = saved_list;
}

namespace {

// Visits `node`, of the grammar kind `spelling`.
syntax::Walk visit_node(CliEvidenceVisitor& state, TSNode node, std::string_view spelling,
                        syntax::Ancestors ancestors) {
  {
    if (spelling == "comment") return syntax::Walk::Skip;
    TsKind kind = ts_kind_spelled(node, spelling, state.source, ancestors);
    // A check answers Skip when it has walked the needed parts itself and Into when the walk
    // should go on to the children. Answering Into after a check has walked its parts would visit
    // them twice and repeat their facts. Calls and declarations are therefore skipped, and a call
    // node that ts_call cannot read is simply walked into.
    switch (kind) {
      case TsKind::CallExpression:
      case TsKind::NewExpression:
        if (std::optional<TsCall> call = ts_call(node)) {
          walk_call(state, node, *call);
          return syntax::Walk::Skip;
        }
        return syntax::Walk::Into;
      case TsKind::VariableDeclaration:
        for (const TsDeclarator& declarator : ts_declarators(node))
          check_variable_declarator(state, declarator.node);
        return syntax::Walk::Skip;
      case TsKind::StaticMemberExpression:
      case TsKind::ComputedMemberExpression:
        return check_member(state, node, ancestors) ? syntax::Walk::Skip : syntax::Walk::Into;
      case TsKind::BinaryExpression:
        check_path_comparison(state, node);
        return check_env_in_test(state, node) ? syntax::Walk::Skip : syntax::Walk::Into;
      case TsKind::UnaryExpression:
        return check_env_delete(state, node) ? syntax::Walk::Skip : syntax::Walk::Into;
      case TsKind::AssignmentExpression:
        // An assignment from or to the environment ends here. Only the others are offered to the
        // route readers, which follow routers from one name to another, and then have their two
        // sides walked.
        if (check_env_assignment(state, node)) return syntax::Walk::Skip;
        if (state.route_view) {
          note_assignment_origin(*state.route_view, node);
          note_router_alias(*state.route_view, state.routes, node);
        }
        return syntax::Walk::Into;
      case TsKind::IdentifierReference:
        check_identifier_reference(state, node, ancestors);
        return syntax::Walk::Into;
      default:
        if (spelling == "switch_statement") check_path_comparison(state, node);
        return syntax::Walk::Into;
    }
  }
}

// Visits `node`, of the grammar kind `kind`, of a walk started below `outer`, the node visited
// when the walk began.
syntax::Walk visit_in_walk(CliEvidenceVisitor& state, const TSNode& outer, TSNode node,
                           std::string_view kind, syntax::Ancestors inner) {
  // The root of a nested walk has no ancestors of its own, so the node visited when the walk began
  // is given as its parent. The span points at `outer` without copying it, which is why `outer` is
  // taken by reference and has to live as long as the visit. Nodes further down get the ancestors
  // counted from the root.
  syntax::Ancestors ancestors = inner;
  if (inner.empty() && !ts_node_is_null(outer)) ancestors = syntax::Ancestors(&outer, 1);
  TSNode saved = state.visiting;
  state.visiting = node;
  syntax::Walk next = visit_node(state, node, kind, ancestors);
  state.visiting = saved;
  return next;
}

// The walk of `walk` over the nodes of the kept list from the one at `root`: the nodes below it
// and the anonymous nodes it passes through are the list's, and the ancestors each is handed are
// the ones from `root` down, as the walk of the tree hands them.
void walk_listed_below(CliEvidenceVisitor& state, std::size_t root) {
  // `outer` is copied because state.visiting changes with each visit, while the parent of the root
  // must stay the node that handed it on.
  const TsNamedNodes& nodes = *state.listed;
  TSNode outer = state.visiting;
  std::size_t saved_index = state.visiting_index;
  // The anonymous nodes passed through below `root` are those listed before a node after it.
  std::size_t passed = static_cast<std::size_t>(
      std::upper_bound(
          nodes.passed.begin(), nodes.passed.end(), root,
          [](std::size_t index, const TsNamedNodes::Passed& p) { return index < p.before; }) -
      nodes.passed.begin());
  // The count `passed` relies on the entries being sorted by `before`. With `before` values 3, 5,
  // 5, 9 and root 5 the first larger one is at index 3, so the range walk starts at that entry and
  // skips the three lying at or before the root. The range ends at `ends[root]`, so siblings after
  // the root are not visited.
  walk_listed_range(nodes, root, nodes.ends[root], nodes.depths[root], passed,
                    [&](std::size_t i, syntax::Ancestors inner) {
                      state.visiting_index = i;
                      syntax::Walk next =
                          visit_in_walk(state, outer, nodes.list[i], nodes.kinds[i], inner);
                      state.visiting_index = saved_index;
                      return next;
                    });
}

// Walks `root`, which the check of the node being visited hands on: its parent is taken to be
// that node, so that judging a name never climbs the tree from the root of the file. A root
// below the visited node in the kept list is walked over the list.
void walk(CliEvidenceVisitor& state, TSNode root) {
  if (std::size_t listed = listed_index_below(state, root); listed != CliEvidenceVisitor::kUnlisted)
    return walk_listed_below(state, listed);
  TSNode outer = state.visiting;
  std::size_t saved_index = state.visiting_index;
  // Nodes reached through the tree have no known index. Clearing it makes nested lookups fail and
  // use the tree as well; an index left over from an outer node would start their search in the
  // wrong place.
  state.visiting_index = CliEvidenceVisitor::kUnlisted;
  syntax::walk_named(root, [&](TSNode node, syntax::Ancestors inner) {
    return visit_in_walk(state, outer, node, node_kind(node), inner);
  });
  state.visiting_index = saved_index;
}

}  // namespace

}  // namespace zelvane::obligations::ts::cli
