// Leak tracing: follows the uses of the process environment, of `os.getenv` and `sys.argv`, and of
// the command-line and route objects of a file that let them escape what the readers enumerate.
// Every name and attribute of a file is handed to `py_leak_trace`; what can still be named is
// recorded, anything else leaves a caveat saying what cannot be enumerated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Traces one `identifier` or `attribute` node, whose parent is `parent` (a null node at the
/// root).
void py_leak_trace(PyFileContext& context, TSNode node, TSNode parent);

/// A use of the environment mapping `node`: a named read, a write, or a read of the whole.
void py_environ_use(PyFileContext& context, TSNode node);
/// `os.environ[...]`: records the key unless the subscript is written to or deleted.
void py_environ_subscript(PyFileContext& context, TSNode subscript, std::uint32_t line);
/// `os.environ.<method>`: `get`, `pop` and `setdefault` read their key; writes read nothing.
void py_environ_method(PyFileContext& context, TSNode attribute, std::uint32_t line);
/// The whole environment is read, unless it is handed on whole to a child process.
void py_whole_environment_read(PyFileContext& context, TSNode node, std::uint32_t line);
/// Records a read of the variable a string literal key names (with its default's text).
void py_record_env_read(PyFileContext& context, std::optional<TSNode> key,
                        std::optional<TSNode> fallback, std::uint32_t line);

/// Whether a subscript is assigned to, augmented or deleted.
bool py_subscript_is_write_target(TSNode subscript);
/// Whether the environment `node` is the `env=` of a process launch, directly or merged into a
/// dictionary.
bool py_env_passed_to_process(PyFileContext& context, TSNode node);
/// Whether a call starts a process (subprocess, os.exec*/spawn*, asyncio subprocesses).
bool py_launches_process(PyFileContext& context, TSNode call);
/// Whether a call parses the command line it is given (argparse parse methods, click commands
/// and Typer applications).
bool py_call_parses_argv(PyFileContext& context, TSNode call);

/// How a value leaves the reach of the readers.
struct EscapeOutcome {
  enum class Kind { None, Escape, PassedToParameter };
  Kind kind = Kind::None;
  /// The reason of an escape; the parameter's name when passed to a parameter.
  std::string text;
  /// The function definition of the parameter.
  TSNode function{};
};

/// Reports a command-line object (`kind`: argparse parser or sub-parsers, click command, Typer
/// application) that escapes at `node`, naming it `name`.
void py_cli_object_escape(PyFileContext& context, TSNode node, PyValue::Kind kind,
                          const std::string& name);
EscapeOutcome py_value_escape(PyFileContext& context, TSNode node);
EscapeOutcome py_argument_escape(PyFileContext& context, TSNode argument_list, TSNode child,
                                 std::optional<std::string> keyword);
EscapeOutcome py_assignment_escape(PyFileContext& context, TSNode assignment);
bool py_parents_keyword(const PyFileContext& context, TSNode collection);
/// Whether a function of the file hands its parameter on to code outside the file (at most four
/// nested functions, 5000 body nodes each, memoised per file).
bool py_function_hands_on(PyFileContext& context, TSNode function, const std::string& parameter,
                          int depth);

bool django_is_patterns_name(const PyFileContext& context, std::string_view name);
bool py_is_assignment_target(TSNode node, TSNode statement);
bool django_harmless_call(const PyFileContext& context, TSNode call);
/// The first `call` among the node and its ancestors, looking at no more than `count` nodes.
std::optional<TSNode> py_nearest_call(TSNode node, int count);

/// Appends a caveat at most once per `key` and file.
void py_push_caveat_once(PyFileContext& context, const std::string& key, Family family,
                         std::uint32_t line, std::string text);

}  // namespace zelvane::obligations::python
