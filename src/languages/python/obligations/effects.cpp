/*
 * Looks at one call of a Python file at a time and records the environment variables it reads
 * without naming them, or a caveat where they cannot be listed. The callee is first resolved
 * through the file's imports: a resolved name goes to dispatch_effect, an unresolved attribute
 * call to dispatch_method. Runtime imports, calls of factory functions and code run from strings
 * are examined beside that. Findings are not returned but pushed into the shared PyFileContext,
 * whose tables of functions, classes, returns and import aliases are consulted here. At the end
 * the same call is handed to the command-line, route and configuration readers, even when it has
 * no function node.
 */
#include "languages/python/obligations/effects.h"

#include <array>
#include <initializer_list>
#include <span>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/call_checks.h"
#include "languages/python/obligations/click.h"
#include "languages/python/obligations/config_reads.h"
#include "languages/python/obligations/expand.h"
#include "languages/python/obligations/leak.h"
#include "languages/python/obligations/routes/request_paths.h"
#include "languages/python/obligations/routes/route_declarations.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// Where an argument that replaces what the call reads from the environment stands.
struct Replacement {
  // Zero-based index among the positional arguments. In `tempfile.mkdtemp(suffix, prefix, dir)`
  // the directory is at 2, so a third positional argument suppresses the facts just as `dir=`
  // does.
  std::size_t position;
  std::string_view keyword;
};

// A row does not own its variables: the span points at one of the constant arrays below, so a new
// row needs an array with static lifetime. Without a replacement, no argument of the call can
// suppress the facts.
struct EffectRow {
  std::string_view callee;
  std::span<const std::string_view> variables;
  std::optional<Replacement> replacement;
};

constexpr std::string_view kUserVars[] = {"LOGNAME", "USER", "LNAME", "USERNAME"};
constexpr std::string_view kTempVars[] = {"TMPDIR", "TEMP", "TMP"};
constexpr std::string_view kBrowserVars[] = {"BROWSER"};
constexpr std::string_view kTerminalVars[] = {"COLUMNS", "LINES"};
constexpr std::string_view kLocaleVars[] = {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"};
constexpr std::string_view kGettextVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
constexpr std::string_view kTzVars[] = {"TZ"};
constexpr std::string_view kWhichVars[] = {"PATH", "PATHEXT"};
constexpr std::string_view kPathVars[] = {"PATH"};

// Rows are matched on the exact resolved name, so an alias such as `from tempfile import
// gettempdir as g` needs no row of its own. Positions follow the Python signatures:
// `TemporaryFile` takes six parameters before `dir`, hence 6, and `SpooledTemporaryFile` has
// `max_size` in front of those, hence 7.
const EffectRow kEffectRows[] = {
    {"getpass.getuser", kUserVars, std::nullopt},
    {"tempfile.gettempdir", kTempVars, std::nullopt},
    {"tempfile.gettempdirb", kTempVars, std::nullopt},
    {"tempfile.mkstemp", kTempVars, Replacement{2, "dir"}},
    {"tempfile.mkdtemp", kTempVars, Replacement{2, "dir"}},
    {"tempfile.mktemp", kTempVars, Replacement{2, "dir"}},
    {"tempfile.TemporaryDirectory", kTempVars, Replacement{2, "dir"}},
    {"tempfile.TemporaryFile", kTempVars, Replacement{6, "dir"}},
    {"tempfile.NamedTemporaryFile", kTempVars, Replacement{6, "dir"}},
    {"tempfile.SpooledTemporaryFile", kTempVars, Replacement{7, "dir"}},
    {"webbrowser.open", kBrowserVars, std::nullopt},
    {"webbrowser.open_new", kBrowserVars, std::nullopt},
    {"webbrowser.open_new_tab", kBrowserVars, std::nullopt},
    {"webbrowser.get", kBrowserVars, std::nullopt},
    {"shutil.get_terminal_size", kTerminalVars, std::nullopt},
    {"locale.getdefaultlocale", kLocaleVars, Replacement{0, "envvars"}},
    {"gettext.find", kGettextVars, Replacement{2, "languages"}},
    {"gettext.translation", kGettextVars, Replacement{2, "languages"}},
    {"gettext.install", kGettextVars, std::nullopt},
    {"time.tzset", kTzVars, std::nullopt},
    {"shutil.which", kWhichVars, Replacement{2, "path"}},
    {"os.get_exec_path", kPathVars, Replacement{0, "env"}},
};

// Both variables go with `os.path` and `pathlib`, which behave by platform; the single-name lists
// below serve `posixpath` and `ntpath`, which fix the platform by themselves.
const std::vector<std::string_view> kHomeBoth = {"HOME", "USERPROFILE"};
const std::vector<std::string_view> kHomePosix = {"HOME"};
const std::vector<std::string_view> kHomeNt = {"USERPROFILE"};

// A caveat belongs to one family, so a gap that touches several is pushed once for each, in the
// order given. The tests compare that order.
void push_all_families(PyFileContext& context, const std::string& text, std::uint32_t line,
                       std::initializer_list<Family> families) {
  for (Family family : families)
    push_caveat(context, text, line, family);
}

void read_runtime_imports(PyFileContext& context, TSNode call, TSNode function,
                          const std::optional<std::string>& callee, std::uint32_t line) {
  // The bare built-in has no import behind it, so it is matched by its text and only when no
  // origin was found. The importlib functions are matched by resolved origin, which covers
  // aliases.
  bool imports = (!callee && node_kind(function) == "identifier" &&
                  text_of(context, function) == "__import__") ||
                 (callee && one_of(*callee, {"importlib.__import__", "importlib.import_module"}));
  if (imports) {
    CallArguments arguments = py_call_arguments(context, call);
    auto module = py_call_argument(arguments, 0, "name");
    // A call without a module argument ends up without a literal too, so `__import__()` gets the
    // same caveats as a computed name.
    auto literal = module ? py_string_value(*module, context.source) : std::nullopt;
    if (literal) {
      // A relative name such as '.sub' points into the importing package itself and is not
      // recorded. An absolute one is cut to its top package: 'pkg.sub' is stored as 'pkg'.
      if (!literal->starts_with("."))
        context.dynamic_imports.emplace_back(std::string(py_first_segment(*literal)), line);
    } else {
      push_all_families(context,
                        "a module is imported by a computed name; what it declares is not "
                        "enumerated",
                        line, {Family::Command, Family::Flag, Family::Route, Family::Env});
    }
  }
  // Entry points are treated as a source of commands only, so unlike a computed import they leave
  // the route and environment families without a caveat.
  if (callee &&
      one_of(*callee, {"importlib.metadata.entry_points", "importlib_metadata.entry_points",
                       "pkg_resources.iter_entry_points"}))
    push_all_families(context,
                      "commands may be loaded from installed plugins (entry points); they are not "
                      "enumerated",
                      line, {Family::Command, Family::Flag});
}

// A function of the file that returns a command-line object hands it to its caller.
void read_factory_call(PyFileContext& context, TSNode call, TSNode function) {
  // Only a plain name can be looked up in context.returns here; a method call such as
  // `self.build()` is left alone.
  if (node_kind(function) != "identifier") return;
  std::string name(text_of(context, function));
  auto returns = context.returns.find(name);
  if (returns == context.returns.end()) return;
  // Copied out of the map, so the loop holds no reference into the context while that context is
  // passed on as mutable.
  const std::vector<TSNode> values = returns->second;
  for (TSNode value : values) {
    // Other returned expressions, such as a call or a literal, are not resolved. A function that
    // returns `parser` or `self.parser` qualifies.
    if (!one_of(node_kind(value), {"identifier", "attribute"})) continue;
    PyValue resolved = py_resolve_value_nested(context, value);
    if (resolved.kind == PyValue::Kind::ArgparseParser ||
        resolved.kind == PyValue::Kind::ArgparseSubparsers ||
        resolved.kind == PyValue::Kind::ClickCommandRow ||
        resolved.kind == PyValue::Kind::TyperAppKey) {
      // The first returned value that resolves to a command-line object decides, and the return
      // after it keeps one call from being reported once per return statement.
      py_cli_object_escape(context, call, resolved.kind, name + "()");
      return;
    }
  }
}

// The outcome hangs on `shell=`: a literal true value means the command is shell text, a literal
// false value means an argument vector, and anything else is undecided and can only lead to a
// caveat.
void read_subprocess(PyFileContext& context, const CallArguments& arguments, std::uint32_t line,
                     const std::string& callee) {
  auto command = py_call_argument(arguments, 0, "args");
  std::optional<TSNode> shell = py_keyword_argument(arguments, "shell");
  // An absent `shell=` is treated like the Python default. The comparison is on source text, so a
  // variable that happens to hold True counts as undecided.
  std::string_view shell_text = shell ? text_of(context, *shell) : std::string_view("False");
  if (shell_text == "True") {
    py_check_shell_command(context, command, arguments.keywords, line, callee);
    return;
  }
  if (one_of(shell_text, {"False", "None", "0"})) {
    // Without a shell a plain string is not expanded, so 'ls $HOME' yields nothing. A list still
    // has to be examined, because it may start a shell itself: ['/bin/bash', '-lc', 'echo $USER']
    // reads USER.
    if (command && one_of(node_kind(*command), {"list", "tuple"}))
      py_check_shell_argv(context, py_without_comments(syntax::node_children(*command)),
                          arguments.keywords, line, callee);
    return;
  }
  if (!command) return;
  const std::string caveat =
      "a command may be run by a shell (shell= is not a literal); the environment variables it "
      "expands are not enumerated";
  // For a literal command the open `shell=` matters only if a shell would expand something in it:
  // 'echo $HOME' gets the caveat, a command with no expansion gets none.
  if (auto literal = py_string_value(*command, context.source)) {
    ShellExpansion expansion = shell_expansion_names(*literal);
    if (!expansion.names.empty() || expansion.caveat)
      push_caveat(context, caveat, line, Family::Env);
  } else if (!one_of(node_kind(*command), {"list", "tuple"})) {
    // The command itself is computed, so whether it holds variables cannot be told. A list or
    // tuple is let through without a caveat.
    push_caveat(context, caveat, line, Family::Env);
  }
}

// Callees whose arguments decide which variables are read come first, and each of those branches
// returns. Only what is left reaches the table, where the variables are fixed per callee. A callee
// matched by neither produces nothing.
void dispatch_effect(PyFileContext& context, TSNode call, const std::string& callee,
                     std::uint32_t line) {
  CallArguments arguments = py_call_arguments(context, call);
  if (one_of(callee, {"os.system", "nt.system", "posix.system", "os.popen"})) {
    auto command = py_call_argument(arguments, 0, "command");
    // `os.system` names its parameter `command` while `os.popen` names it `cmd`, so the second
    // keyword is tried when the first lookup finds nothing.
    if (!command) command = py_keyword_argument(arguments, "cmd");
    return py_check_shell_command(context, command, arguments.keywords, line, callee);
  }
  if (one_of(callee, {"subprocess.getoutput", "subprocess.getstatusoutput",
                      "asyncio.create_subprocess_shell"}))
    return py_check_shell_command(context, py_call_argument(arguments, 0, "cmd"),
                                  arguments.keywords, line, callee);
  if (one_of(callee, {"subprocess.run", "subprocess.call", "subprocess.Popen",
                      "subprocess.check_call", "subprocess.check_output"}))
    return read_subprocess(context, arguments, line, callee);
  // The program and its arguments are separate positional arguments here, not one list, so the
  // whole positional list serves as the argument vector.
  if (callee == "asyncio.create_subprocess_exec")
    return py_check_shell_argv(context, arguments.positional, arguments.keywords, line, callee);
  if (one_of(callee, {"os.path.expandvars", "posixpath.expandvars", "ntpath.expandvars"})) {
    auto path = py_call_argument(arguments, 0, "path");
    if (!path) return;
    auto literal = py_string_value(*path, context.source);
    if (!literal) {
      push_caveat(context,
                  "a string whose environment variables are expanded (expandvars) is not a "
                  "literal; they are not enumerated",
                  line, Family::Env);
      return;
    }
    // The flag switches on the Windows rules, under which '%APPDATA%' is a variable. For the other
    // two callees '$A/${B}' gives A and B.
    for (std::string& name : expandvars_names(*literal, callee.starts_with("ntpath")))
      push_found(context, std::move(name), std::nullopt, "expanded by " + callee, line,
                 Family::Env);
    return;
  }
  if (callee == "os.path.expanduser")
    return py_check_expanduser(context, py_call_argument(arguments, 0, "path"), kHomeBoth, line,
                               callee, true);
  if (callee == "posixpath.expanduser")
    return py_check_expanduser(context, py_call_argument(arguments, 0, "path"), kHomePosix, line,
                               callee, false);
  if (callee == "ntpath.expanduser")
    return py_check_expanduser(context, py_call_argument(arguments, 0, "path"), kHomeNt, line,
                               callee, false);
  // There is no path argument to inspect, as `home()` reads the home directory unconditionally.
  // With the last argument false the absent path is reported as a read of both variables, not as a
  // caveat.
  if (one_of(callee, {"pathlib.Path.home", "pathlib.PosixPath.home", "pathlib.WindowsPath.home"}))
    return py_check_expanduser(context, std::nullopt, kHomeBoth, line, callee, false);
  if (callee == "locale.setlocale") {
    auto locale = py_call_argument(arguments, 1, "locale");
    auto literal = locale ? py_string_value(*locale, context.source) : std::nullopt;
    // Only an empty literal hands the choice to the environment. A named locale such as 'C', a
    // missing argument, which merely queries the setting, and a computed value all pass without a
    // note.
    if (literal && literal->empty())
      push_caveat(context,
                  "the locale is taken from the environment (setlocale with \"\"): LC_ALL, the "
                  "category's LC_* variable and LANG",
                  line, Family::Env);
    return;
  }
  for (const EffectRow& row : kEffectRows) {
    if (row.callee != callee) continue;
    if (row.replacement) {
      auto given = py_call_argument(arguments, row.replacement->position, row.replacement->keyword);
      // An explicit None means the same as leaving the argument out, so `mkdtemp(dir=None)` still
      // reads the temporary directory variables while `dir='/x'` does not.
      if (given && text_of(context, *given) != "None") return;
    }
    if (callee == "shutil.which") {
      auto command = py_call_argument(arguments, 0, "cmd");
      auto literal = command ? py_string_value(*command, context.source) : std::nullopt;
      // A command with a directory part is checked at that place and not searched for, so './git'
      // reads no PATH. The backslash covers Windows spellings such as 'bin\\git'.
      if (literal && literal->find_first_of("/\\") != std::string::npos) return;
    }
    // The detector carries the module name, for example 'tempfile', and is added only after the
    // checks above, so a call whose environment read is replaced does not register it.
    add_detector(context, Family::Env, py_first_segment(callee));
    for (std::string_view variable : row.variables) {
      std::string detail = "read by " + callee;
      if (variable == "PATHEXT") detail += " on Windows";
      push_found(context, std::string(variable), std::nullopt, std::move(detail), line,
                 Family::Env);
    }
    return;
  }
}

// Calls whose callee is not imported: `Path(...).expanduser()` and `loop.subprocess_shell(...)`.
void dispatch_method(PyFileContext& context, TSNode call, std::uint32_t line) {
  auto parts = py_method_call_parts(context, call);
  if (!parts) return;
  const auto& [object, method] = *parts;
  CallArguments arguments = py_call_arguments(context, call);
  // The receiver's type is unknown, so the method name counts only when the file imports pathlib
  // and the call has no positional arguments. This keeps `os.path`-like helpers that take a path
  // out.
  if (method == "expanduser" && arguments.positional.empty() &&
      imports_module(context, "pathlib")) {
    std::optional<TSNode> path;
    // When the receiver is itself a pathlib call, as in `Path('~/x').expanduser()`, its first
    // argument can be inspected. For `p.expanduser()` the path stays empty, and the final flag
    // then turns the result into a caveat instead of a claim that HOME is read.
    if (node_kind(object) == "call") {
      auto function = py_child(object, PyField::Function);
      if (function && is_pathlib_call(py_object_origin(context, *function)))
        path = py_first_positional_arg(context, object);
    }
    py_check_expanduser(context, path, kHomeBoth, line, "Path.expanduser", !path);
  } else if (method == "subprocess_shell") {
    // The command is at position 1 because the protocol factory comes first, as in
    // `loop.subprocess_shell(factory, 'echo $HOME')`.
    py_check_shell_command(context, py_call_argument(arguments, 1, "cmd"), arguments.keywords, line,
                           "loop.subprocess_shell");
  }
}

// Looks at names only, not at where in the file the definition stands. A file that defines its own
// `exec` therefore never has a bare `exec(...)` taken for the built-in.
bool is_file_definition(const PyFileContext& context, const std::string& name) {
  return context.functions.contains(name) || context.classes.contains(name);
}

void read_code_from_strings(PyFileContext& context, TSNode function,
                            const std::optional<std::string>& callee, std::uint32_t line) {
  std::optional<std::string> placeholder;
  if (!callee && node_kind(function) == "identifier") {
    std::string name(text_of(context, function));
    // The bare name is the built-in only if nothing else binds it. Each test covers another way to
    // do so: a function or class of the file, a local such as the parameter in `def f(eval)`,
    // another binding in scope, or an import. Dropping one would bring false caveats.
    if (one_of(name, {"exec", "eval", "compile"}) && !is_file_definition(context, name) &&
        !py_name_shadowed_locally(context, function) && !py_binding_scope(context, function) &&
        !py_import_table_lookup(context, name))
      placeholder = name;
  } else if (callee && one_of(*callee, {"builtins.exec", "builtins.eval", "builtins.compile",
                                        "runpy.run_path", "runpy.run_module"})) {
    placeholder = callee;
  }
  if (!placeholder) return;
  // The code that runs could declare or read anything, so the four families each get the caveat,
  // with the callee named in the text.
  push_all_families(context,
                    "code is run from a string or another file (" + *placeholder +
                        "); what it declares or reads is not enumerated",
                    line, {Family::Command, Family::Flag, Family::Route, Family::Env});
}

}  // namespace

// Takes and returns an optional so that the result of py_object_origin can be passed straight in
// and an unresolved callee stays unresolved. The first dotted segment has to equal the module name
// as a whole.
std::optional<std::string> is_pathlib_call(std::optional<std::string> name) {
  if (!name || py_first_segment(*name) != "pathlib") return std::nullopt;
  return name;
}

std::optional<TSNode> py_first_positional_arg(const PyFileContext& context, TSNode call) {
  CallArguments arguments = py_call_arguments(context, call);
  // A call with keyword arguments only yields nothing, even if one of them sets the first
  // parameter.
  if (arguments.positional.empty()) return std::nullopt;
  return arguments.positional.front();
}

// The syntax tree lists comments among the children of a list. Left in, a comment before the
// program name would take its place as the first element of an argument vector.
std::vector<TSNode> py_without_comments(const std::vector<TSNode>& nodes) {
  std::vector<TSNode> kept;
  for (TSNode node : nodes)
    if (node_kind(node) != "comment") kept.push_back(node);
  return kept;
}

// Returns a copy, so the result stays valid if the table changes. An empty result means that no
// import binds the name; read_code_from_strings relies on just that.
std::optional<std::string> py_import_table_lookup(const PyFileContext& context,
                                                  std::string_view name) {
  auto found = context.import_aliases.find(std::string(name));
  if (found == context.import_aliases.end()) return std::nullopt;
  return found->second;
}

void py_effect_catalogue(PyFileContext& context, TSNode call) {
  auto function = py_child(call, PyField::Function);
  if (function) {
    std::uint32_t line = syntax::node_line(call);
    std::optional<std::string> callee = py_object_origin(context, *function);
    read_runtime_imports(context, call, *function, callee, line);
    py_check_auto_envvar_prefix(context, call);
    read_factory_call(context, call, *function);
    // `os.getenv` names its variable, so it is recorded with its default instead of through the
    // table: `os.getenv('PORT', 8080)` gives PORT with the detail 'default 8080'.
    if (callee && (*callee == "os.getenv" || *callee == "os.getenvb")) {
      CallArguments arguments = py_call_arguments(context, call);
      py_record_env_read(context, py_call_argument(arguments, 0, "key"),
                         py_call_argument(arguments, 1, "default"), line);
    }
    // The two dispatchers exclude each other, so a call is not recorded by both. An unresolved
    // bare name such as `helper()` goes to neither.
    if (callee)
      dispatch_effect(context, call, *callee, line);
    else if (node_kind(*function) == "attribute")
      dispatch_method(context, call, line);
    py_check_settings_call(context, call);
    read_code_from_strings(context, *function, callee, line);
  }
  // The argparse, click and Typer readers.
  read_cli_call(context, call);
  py_check_command_call(context, call);
  read_route_call(context, call);
  py_check_parsed_names(context, call);
  py_check_hand_matched_call(context, call);
  py_read_config_library_call(context, call);
}

}  // namespace zelvane::obligations::python
