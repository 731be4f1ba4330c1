// Path and variable expansion checks: the environment variables a home-directory expansion, an
// `expandvars` string or a command handed to a shell reads, or a caveat where the text is not
// known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// The variables a shell command expands, distinct and in order of first use, and at most one
/// caveat about expansions that cannot be listed.
struct ShellExpansion {
  std::vector<std::string> names;
  std::optional<std::string_view> caveat;
};

using KeywordArguments = std::vector<std::pair<std::string, TSNode>>;

/// A home-directory expansion: records `home_vars` when the path literal starts with `~`, a
/// caveat when the path is not known.
void py_check_expanduser(PyFileContext& context, std::optional<TSNode> path_arg,
                         const std::vector<std::string_view>& home_vars, std::uint32_t line,
                         std::string_view call_name, bool missing_is_unknown);
/// A command line handed to a shell: the variables it expands, unless it sets them or is given an
/// environment of its own.
void py_check_shell_command(PyFileContext& context, std::optional<TSNode> command,
                            const KeywordArguments& keywords, std::uint32_t line,
                            std::string_view call_name);
/// An argument vector that runs a shell with `-c`: checks the command that follows the flag.
void py_check_shell_argv(PyFileContext& context, const std::vector<TSNode>& elements,
                         const KeywordArguments& keywords, std::uint32_t line,
                         std::string_view call_name);

ShellExpansion shell_expansion_names(std::string_view text);
/// The variables `os.path.expandvars` expands in a text (`$NAME`, `${NAME}`, and `%NAME%` in
/// Windows forms), in order of first appearance.
std::vector<std::string> expandvars_names(std::string_view text, bool windows_forms);
/// The leading ASCII identifier of a text; empty when it does not start with a letter or `_`.
std::string shell_identifier_prefix(std::string_view text);
void add_expanded_name(const std::vector<std::string>& set_names, std::vector<std::string>& names,
                       const std::string& name);

}  // namespace zelvane::obligations::python
