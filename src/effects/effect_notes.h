// Why an exported function's recording cannot vouch for it: mutated arguments, environment
// reads, outside state, the clock with no parameters, or output. Also the small body tests of
// the function readers: valued returns, callback parameters and void types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"

namespace zelvane::effects {

/// The one effect note of a function, or none. `body` is the whole definition; with
/// `effects_recorded` the mutation check is skipped and captured standard output is allowed;
/// without `check_mutation` only the mutation check is skipped.
std::optional<std::string> effect_blocker_note(Language language,
                                               const std::vector<std::string>& param_names,
                                               std::string_view body, bool effects_recorded,
                                               bool check_mutation = true);

/// Whether the body returns a value anywhere (a "return" with something after it).
bool has_valued_return(Language language, std::string_view body);

/// The note for a parameter the body calls or hands to a calling method, or none.
std::optional<std::string> callback_param_note(Language language,
                                               const std::vector<std::string>& param_names,
                                               std::string_view body);

/// Whether a TypeScript return type means nothing ("void", "undefined", "never", "null", also
/// inside a Promise).
bool is_void_type(std::string_view type);

}  // namespace zelvane::effects
