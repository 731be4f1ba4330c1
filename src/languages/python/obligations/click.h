// The click and Typer readers: commands, groups and applications declared with decorators, the
// flags their decorators and signatures give, the calls that run or mount them, and the finishing
// step that turns the file's CLI tables into command and flag items with their full paths.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// The primary spelling of a flag (the first "--" name, else the first) and its other names
/// joined with ", "; none for an empty list.
std::optional<std::pair<std::string, std::optional<std::string>>> primary_flag_name(
    const std::vector<std::string>& names);

/// click's default command name of a function ("sync_data" gives "sync-data"), with a note when
/// newer click versions drop its suffix.
std::pair<std::string, std::optional<std::string>> click_default_command_name(
    std::string_view function_name);

/// Reads `context_settings=` and `cls=` of a command or application call; pushes their caveats
/// at `line`; returns the help option flags (zero or one).
std::vector<FlagSpec> read_click_context_settings(
    PyFileContext& context, const std::vector<std::pair<std::string, TSNode>>& keywords,
    std::uint32_t line);

/// Records the environment variables an `envvar=` keyword names (or a caveat when it is not a
/// literal).
void py_env_var_name(PyFileContext& context,
                     const std::vector<std::pair<std::string, TSNode>>& keywords,
                     std::uint32_t line);

/// Reads a decorated function for a click command or group.
void read_click_command(PyFileContext& context, TSNode definition,
                        const std::vector<TSNode>& decorators);

/// Records a `typer.Typer(...)` application under `key`.
void read_typer_app(PyFileContext& context, const std::string& key, TSNode call);
/// Reads a decorator call `APP.command(...)` or `APP.callback(...)` on a function.
void read_typer_command(PyFileContext& context, TSNode decorator_call, TSNode definition);
/// The key of the Typer application an expression denotes.
std::optional<std::string> typer_app_key_of(PyFileContext& context, TSNode expression);
/// The command-line parameters Typer derives from a function's signature.
std::vector<FlagSpec> typer_parameters(PyFileContext& context, TSNode definition);

/// Reads one call for what it does to the file's CLI objects: the argparse reader, and the calls
/// that run a click command or a Typer application at import, attach a click command to a group
/// or mount a Typer application.
void read_cli_call(PyFileContext& context, TSNode call);

/// Turns the file's CLI tables into command and flag items and the caveats only the whole file
/// can justify; empties those tables.
void finish_python_surface(PyFileContext& context);

}  // namespace zelvane::obligations::python
