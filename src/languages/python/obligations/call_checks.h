// Command-line and settings checks in ordinary calls: environment prefixes of click and Typer,
// pydantic settings created or parsed in calls, click objects built by constructors, `typer.run`
// and command registrations by call, and the names handed to a command-line parse.
#pragma once

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// `auto_envvar_prefix=` given to any call of a file that imports click or Typer.
void py_check_auto_envvar_prefix(PyFileContext& context, TSNode call);
/// `CliApp`/`CliSettingsSource` and the underscore keywords of pydantic settings objects.
void py_check_settings_call(PyFileContext& context, TSNode call);
/// click options and commands built by constructors, `typer.run` and `app.command()(fn)`.
void py_check_command_call(PyFileContext& context, TSNode call);
/// The names of plain variables handed to a command-line parse join `argv_parsed_names`.
void py_check_parsed_names(PyFileContext& context, TSNode call);

}  // namespace zelvane::obligations::python
