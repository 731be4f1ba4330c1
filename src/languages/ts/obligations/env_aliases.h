// The environment alias pre-pass of a TS/JS file: the names that hold the process object, an
// environment object or `import.meta.env`, grown from simple declarations and assignments
// (`const env = process.env`, `const { env } = process`, `x = import.meta.env`) over at most four
// walks of the file.
#pragma once

#include <string_view>

#include "languages/ts/obligations/expression.h"
#include "languages/ts/obligations/named_nodes.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts {

/// The walks the pass runs at most.
inline constexpr int kEnvAliasRounds = 4;

/// The name sets the pass grows; `env_function_names` is only read.
struct EnvAliasSets {
  TsNameSet process_names;
  TsNameSet env_names;
  TsNameSet meta_env_names;
  TsNameSet env_function_names;
};

/// Records what `name` holds when it is bound to `value`: the process object, an environment
/// object, `import.meta.env`.
void env_alias_bind_name(EnvAliasSets& sets, std::string_view name, TSNode value,
                         std::string_view source);

/// Walks the program until a walk adds no name, at most `kEnvAliasRounds` times; returns the
/// number of walks run.
int run_env_alias_rounds(EnvAliasSets& sets, TSNode program, std::string_view source);
int run_env_alias_rounds(EnvAliasSets& sets, const TsNamedNodes& nodes, std::string_view source);

}  // namespace zelvane::obligations::ts
