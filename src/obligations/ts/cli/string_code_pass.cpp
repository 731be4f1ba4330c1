// Code the readers cannot see because it is run from strings: `eval`, `new Function(...)`, the
// `vm` module, workers started with `eval: true`, and shell commands that read environment
// variables themselves.
#include <set>
#include <string>

#include "obligations/ts/cli/parser_objects.h"
#include "obligations/ts/cli/readers.h"

namespace zelvane::obligations::ts::cli {

namespace {

constexpr std::string_view kEvaluated =
    "code is evaluated from a string, so the environment variables, arguments and routes it "
    "reads or declares cannot be listed";

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a shell command text names an environment variable: `$NAME`, `${NAME}`, `%NAME%`.
bool names_variable(std::string_view text) {
  // Written as `i + 1 < size()` so that `next` stays in range and an empty text, for which size()
  // - 1 would wrap around, skips the loop.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    char next = text[i + 1];
    // `$1` is a shell's positional parameter, not an environment variable, so a digit right after
    // `$` does not count. `${` is enough by itself; the closing brace is not looked for.
    if (text[i] == '$' && (next == '{' || (is_name_char(next) && !(next >= '0' && next <= '9'))))
      return true;
    // In "echo %PATH%" the first `%` is at 5 and the scan runs from 6 to the closing `%` at 10.
    // "50%off" has no closing `%` and does not count.
    if (text[i] == '%' && is_name_char(next)) {
      std::size_t end = i + 1;
      while (end < text.size() && is_name_char(text[end]))
        ++end;
      if (end < text.size() && text[end] == '%') return true;
    }
  }
  return false;
}

// The literal text of a command: a string, or the quasis of a template.
std::optional<std::string> command_text(const CliEvidenceVisitor& state, TSNode node) {
  TSNode stripped = ts_unwrap_expression(node);
  if (std::optional<std::string> text = string_literal_value(state, stripped)) return text;
  if (std::optional<TsTemplate> quasis = ts_template(stripped, state.source)) {
    std::string text;
    // Substitutions leave no trace: the template `echo ${x}.txt` yields "echo .txt", so a
    // JavaScript `${x}` is not mistaken for a shell's `${NAME}`.
    for (const std::optional<std::string>& quasi : quasis->quasis)
      text += quasi.value_or("");
    return text;
  }
  return std::nullopt;
}

bool is_worker_with_eval(const CliEvidenceVisitor& state, const TsCall& call) {
  if (!call.is_new) return false;
  TSNode callee = ts_unwrap_expression(call.callee);
  std::optional<TsMember> member = ts_member(callee);
  std::string_view name = member ? ts_name_text(member->property, state.source)
                                 : ts_reference_name(callee, state.source);
  if (name != "Worker") return false;
  // Only the literal `true` counts, in whichever argument the object stands; `{ eval: flag }` and
  // the shorthand `{ eval }` do not.
  for (TSNode argument : call.arguments)
    for (const TsProperty& p : ts_object_properties(ts_unwrap_expression(argument)))
      if (p.form == TsProperty::Form::KeyValue && p.key &&
          ts_property_key_name(*p.key, state.source) == "eval" &&
          state.text(ts_unwrap_expression(p.value)) == "true")
        return true;
  return false;
}

}  // namespace

bool evaluates_code(const CliEvidenceVisitor& state, const TsCall& call) {
  TSNode callee = ts_unwrap_expression(call.callee);
  std::string_view name = ts_reference_name(callee, state.source);
  if (!name.empty()) {
    if (state.ambiguous(name)) return false;
    return name == "eval" || name == "Function";
  }
  if (is_worker_with_eval(state, call)) return true;
  std::optional<TsMember> member = ts_member(callee);
  if (!member) return false;
  std::optional<std::string> property = ts_member_static_name(callee, state.source);
  TSNode object = ts_unwrap_expression(member->object);
  std::string_view object_name = ts_reference_name(object, state.source);
  // `eval` on some other object, as in `db.eval(script)`, is taken for that object's own method.
  if (property == "eval")
    return object_name == "globalThis" || object_name == "global" || object_name == "window" ||
           object_name == "self";
  bool vm = object_name == "vm" || refers_to_module(state, object, "vm");
  if (vm && (property == "runInThisContext" || property == "runInNewContext")) return true;
  // SourceTextModule is a class, so it counts only with `new`.
  return vm && property == "SourceTextModule" && call.is_new;
}

// Works in two stages, first names and then calls. A function may use `run(...)` above the line
// that declares `run`, so the name sets have to be filled from the whole file before the calls are
// judged.
void run_string_code_pass(CliEvidenceVisitor& state, TSNode program) {
  // Names that stand for a launcher or for eval: `const run = promisify(exec)`, `const e = eval`.
  std::set<std::string> runners, eval_names;
  auto stands_for_eval = [&](TSNode init) {
    std::string_view name = ts_reference_name(ts_unwrap_expression(init), state.source);
    return name == "eval" || eval_names.contains(std::string(name));
  };
  auto stands_for_runner = [&](TSNode init) {
    TSNode node = ts_unwrap_expression(init);
    std::string_view name = ts_reference_name(node, state.source);
    if (!name.empty()) return runners.contains(std::string(name));
    std::optional<TsCall> call = ts_call(node);
    if (!call || call->is_new || call->arguments.empty()) return false;
    TSNode callee = ts_unwrap_expression(call->callee);
    std::string_view called = ts_reference_name(callee, state.source);
    // Covers `util.promisify(exec)`, where the callee is a member and has no plain name.
    if (called.empty())
      called = ts_member(callee) ? ts_name_text(ts_member(callee)->property, state.source) : "";
    if (called != "promisify") return false;
    TSNode wrapped = ts_unwrap_expression(call->arguments[0]);
    std::string_view inner = ts_reference_name(wrapped, state.source);
    if (!inner.empty() && runners.contains(std::string(inner))) return true;
    // is_launcher judges a call, while `exec` in `promisify(exec)` is only a reference, so a call
    // is made up with it as callee, no arguments and all flags false.
    TsCall probe{call->node, wrapped, {}, false, false, false};
    return is_launcher(state, probe);
  };
  // `const a = b; const b = eval;` needs two rounds: `b` is added in the first, `a` in the second,
  // and the third finds the sum unchanged and stops.
  for (int round = 0; round < 4; ++round) {
    std::size_t before = runners.size() + eval_names.size();
    syntax::walk_named(program, [&](TSNode node) {
      if (ts_kind(node, state.source) == TsKind::VariableDeclaration)
        for (const TsDeclarator& declarator : ts_declarators(node))
          if (declarator.init &&
              ts_kind(declarator.target, state.source) == TsKind::BindingIdentifier) {
            std::string name(state.text(declarator.target));
            if (stands_for_eval(*declarator.init)) eval_names.insert(name);
            if (stands_for_runner(*declarator.init)) runners.insert(name);
          }
      return syntax::Walk::Into;
    });
    if (runners.size() + eval_names.size() == before) break;
  }

  syntax::walk_named(program, [&](TSNode node) {
    std::optional<TsCall> call = ts_call(node);
    if (!call || call->tagged) return syntax::Walk::Into;
    std::string_view callee = ts_reference_name(ts_unwrap_expression(call->callee), state.source);
    // A runner name that state.ambiguous reports is ignored, as the call may then mean another
    // declaration.
    bool runner =
        !callee.empty() && runners.contains(std::string(callee)) && !state.ambiguous(callee);
    bool eval_alias =
        !callee.empty() && eval_names.contains(std::string(callee)) && !state.ambiguous(callee);
    if (evaluates_code(state, *call) || eval_alias) {
      // The evaluated text could hold any of these kinds of evidence, so each family gets its own
      // caveat at the call.
      for (Family family : {Family::Env, Family::Command, Family::Flag, Family::Route})
        push_caveat(state, family, ts_start(node), kEvaluated);
      // Returning here keeps the same call from also being judged as a shell command; its children
      // are still walked.
      return syntax::Walk::Into;
    }
    if (call->is_new || call->arguments.empty() || (!runner && !is_launcher(state, *call)))
      return syntax::Walk::Into;
    std::optional<std::string> text = command_text(state, call->arguments[0]);
    if (!text || !names_variable(*text)) return syntax::Walk::Into;
    // Stays true when the command is the only argument, so such a call gets no caveat here.
    bool literal_options = true;
    for (std::size_t i = 1; i < call->arguments.size(); ++i) {
      TSNode argument = call->arguments[i];
      // Literal objects, arrays and functions pass. `spawn("echo $HOME", opts)` does not, because
      // `opts` may turn the shell on; `spawn("echo $HOME", [], { shell: true })` does, since its
      // options stand in the source.
      TsKind kind = ts_kind(ts_unwrap_expression(argument), state.source);
      if (kind == TsKind::SpreadElement ||
          (kind != TsKind::ObjectExpression && kind != TsKind::ArrayExpression &&
           kind != TsKind::ArrowFunctionExpression && kind != TsKind::FunctionExpression))
        literal_options = false;
    }
    if (!literal_options)
      push_caveat(state, Family::Env, ts_start(node),
                  "a command that names environment variables may run through a shell (its "
                  "options are not literal), so what it reads cannot be listed");
    return syntax::Walk::Into;
  });
}

}  // namespace zelvane::obligations::ts::cli
