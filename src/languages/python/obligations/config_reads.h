// Reads of the environment through configuration libraries: decouple's `config`, environs `Env`
// readers (under `with env.prefixed(...)` too), Flask's `config.from_envvar` and
// `config.from_prefixed_env`, and starlette's `Config` objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "languages/python/obligations/context.h"

namespace zelvane::obligations::python {

/// Reads one call of the file for the four libraries.
void py_read_config_library_call(PyFileContext& context, TSNode call);

/// Records one read of a library reader: `prefix` + the key argument, with its default.
void py_record_library_env_read(PyFileContext& context, const CallArguments& arguments,
                                std::string_view key_keyword, std::string_view detector,
                                std::uint32_t line, const std::string& prefix);
/// Whether an expression is an environs `Env` object.
bool py_is_environs_env(const PyFileContext& context, TSNode expr);
/// Whether a call is what a `with` statement enters.
bool py_is_with_item_value(TSNode call);

}  // namespace zelvane::obligations::python
