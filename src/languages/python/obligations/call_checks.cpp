/*
 * Looks at single call nodes for signs that a Python file reads flags, commands or environment
 * variables, and writes the outcome into the shared PyFileContext. What can be read is recorded as
 * found, and what cannot be enumerated becomes a caveat under its family. The checks return
 * nothing and do not call one another. `context.functions` has to be filled before
 * py_check_command_call runs, because a handler missing from it is reported as not defined in the
 * file.
 */
#include "languages/python/obligations/call_checks.h"

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/click.h"
#include "languages/python/obligations/leak.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

bool imports_any(const PyFileContext& context, std::initializer_list<std::string_view> modules) {
  for (std::string_view module : modules)
    if (imports_module(context, module)) return true;
  return false;
}

// Whether the call is the value of a `context_settings=` keyword, which the command readers read
// themselves.
bool is_context_settings_value(const PyFileContext& context, TSNode call) {
  // Only the direct parent counts, as in `context_settings=dict(auto_envvar_prefix="APP")`, where
  // the `dict` call is the keyword's value.
  TSNode parent = ts_node_parent(call);
  if (ts_node_is_null(parent) || node_kind(parent) != "keyword_argument") return false;
  return syntax::field_text(parent, "name", context.source) == "context_settings";
}

}  // namespace

void py_check_auto_envvar_prefix(PyFileContext& context, TSNode call) {
  if (!imports_any(context, {"click", "rich_click", "asyncclick", "typer"})) return;
  if (is_context_settings_value(context, call)) return;
  CallArguments arguments = py_call_arguments(context, call);
  // The keyword is matched whatever function is called; the import test above is what ties it to
  // these libraries. A literal `None` records nothing, and any other expression leads to a caveat.
  for (const auto& [name, value] : arguments.keywords) {
    if (name != "auto_envvar_prefix") continue;
    if (text_of(context, value) != "None")
      push_caveat(context,
                  "options are read from environment variables under auto_envvar_prefix; their "
                  "names are not enumerated",
                  syntax::node_line(call), Family::Env);
    return;
  }
}

void py_check_settings_call(PyFileContext& context, TSNode call) {
  if (!imports_module(context, "pydantic_settings")) return;
  std::uint32_t line = syntax::node_line(call);
  auto function = py_child(call, PyField::Function);
  auto callee = function ? py_object_origin(context, *function) : std::nullopt;
  // A prefix test, so methods of the classes match too: `pydantic_settings.CliApp.run` gives a
  // text that begins with "run".
  if (callee && (callee->starts_with("pydantic_settings.CliApp") ||
                 callee->starts_with("pydantic_settings.CliSettingsSource"))) {
    std::string text = std::string(py_last_segment(*callee)) +
                       " parses the command line; its flags are not enumerated";
    // Pushed once for each family, since neither the flags nor the commands are read here.
    push_caveat(context, text, line, Family::Flag);
    push_caveat(context, text, line, Family::Command);
    return;
  }
  CallArguments arguments = py_call_arguments(context, call);
  // Here the keyword alone decides, not the callee. Each environment keyword pushes its own
  // caveat, so `Settings(_env_prefix="A_", _case_sensitive=True)` pushes two.
  for (const auto& [name, value] : arguments.keywords) {
    if (one_of(name,
               {"_env_prefix", "_case_sensitive", "_env_prefix_target", "_env_nested_delimiter"})) {
      push_caveat(context,
                  "settings are created with " + name +
                      "; the variables they read are not "
                      "enumerated",
                  line, Family::Env);
    } else if (name == "_cli_parse_args" && !one_of(text_of(context, value), {"None", "False"})) {
      // Reached for any value other than a literal `None` or `False`, for example `True` or a list
      // of arguments.
      const std::string text =
          "settings parse the command line (cli_parse_args); their flags and subcommands are not "
          "enumerated";
      push_caveat(context, text, line, Family::Flag);
      push_caveat(context, text, line, Family::Command);
    }
  }
}

void py_check_command_call(PyFileContext& context, TSNode call) {
  auto function = py_child(call, PyField::Function);
  if (!function) return;
  std::uint32_t line = syntax::node_line(call);
  auto callee = py_object_origin(context, *function);
  // Only the first and last segments are compared, so `click.core.Option` is treated like
  // `click.Option`.
  if (callee && one_of(py_first_segment(*callee), {"click", "rich_click", "asyncclick"})) {
    std::string_view last = py_last_segment(*callee);
    if (last == "Option")
      push_caveat(context, "click option is built by a constructor, not a decorator", line,
                  Family::Flag);
    else if (one_of(last, {"Group", "Command", "MultiCommand", "CommandCollection"}))
      push_caveat(context, "click command is built by a constructor, not a decorator", line,
                  Family::Command);
  }
  CallArguments arguments = py_call_arguments(context, call);
  if (callee && *callee == "typer.run") {
    // Recorded before the target is looked up, so the detector is noted even when the function
    // turns out to be unknown.
    add_detector(context, Family::Flag, "typer");
    auto target = py_call_argument(arguments, 0, "function");
    // The argument's source text is the key. A missing argument and an unknown name both end as
    // `end()` and share one caveat.
    auto defined = target ? context.functions.find(std::string(text_of(context, *target)))
                          : context.functions.end();
    if (defined == context.functions.end()) {
      push_caveat(context, "typer.run is given a function that is not defined in this file", line,
                  Family::Command);
      return;
    }
    // Flags are recorded at `flag.line`, not at the line of the `typer.run` call.
    for (FlagSpec& flag : typer_parameters(context, defined->second))
      push_found(context, std::move(flag.name), std::nullopt, std::move(flag.detail), flag.line,
                 Family::Flag);
    return;
  }
  // `app.command('x')(fn)` and `cli.callback()(fn)`.
  if (node_kind(*function) != "call") return;
  // The callee is itself a call here: in `app.command('x')(fn)` the inner call gives the receiver
  // `app` and the method `command`, while the outer call holds `fn`.
  auto inner = py_method_call_parts(context, *function);
  if (!inner || !one_of(inner->second, {"command", "callback"})) return;
  if (!arguments.positional.empty()) {
    auto defined = context.functions.find(std::string(text_of(context, arguments.positional[0])));
    if (defined != context.functions.end()) {
      // The inner call is passed on because it carries the command's own arguments, such as `'x'`.
      read_typer_command(context, *function, defined->second);
      return;
    }
  }
  // Reached when no known function was given. The receiver must be a Typer app, so a `command`
  // method on some other object adds no caveat.
  if (typer_app_key_of(context, inner->first))
    push_caveat(context, "command is registered with a function that is not defined in this file",
                line, Family::Command);
}

void py_check_parsed_names(PyFileContext& context, TSNode call) {
  if (!py_call_parses_argv(context, call)) return;
  CallArguments arguments = py_call_arguments(context, call);
  std::vector<TSNode> values = arguments.positional;
  for (const auto& [name, value] : arguments.keywords)
    values.push_back(value);
  for (TSNode value : values) {
    TSNode node = value;
    // Peels subscripts and parentheses to reach the name beneath: `(args)[1:]` goes from the
    // subscript to the parentheses to `args`, which is recorded. `sys.argv[1:]` stops at an
    // attribute and adds nothing. The bound ends the descent after 64 layers.
    for (int step = 0; step < 64; ++step) {
      std::string_view kind = node_kind(node);
      std::optional<TSNode> inner;
      if (kind == "subscript") inner = py_child(node, PyField::Value);
      if (kind == "parenthesized_expression") inner = syntax::first_child_node(node);
      if (!inner) break;
      node = *inner;
    }
    if (node_kind(node) == "identifier")
      context.argv_parsed_names.insert(std::string(text_of(context, node)));
  }
}

}  // namespace zelvane::obligations::python
