// Parameters a function body changes in place, and whether the body prints, found by text
// scans over the body with its strings and comments blanked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"

namespace zelvane::effects {

/// Whether `text`, after leading spaces and tabs, starts an assignment in `language`.
bool starts_with_assignment(std::string_view text, Language language);

/// The text after the "]" that closes the first "[" level; none when the text ends first.
std::optional<std::string_view> rest_after_brackets(std::string_view text);

/// The longest prefix made of word characters.
std::string_view leading_identifier(std::string_view text);

/// "mutates its argument `{}` in place ({})" for the first parameter the blanked body changes,
/// or none.
std::optional<std::string> param_mutation_note(Language language,
                                               const std::vector<std::string>& param_names,
                                               std::string_view blanked_body);

/// The parameters the raw `body` changes in place, in order, and whether it prints to standard
/// output.
struct Mutations {
  std::vector<std::string> names;
  bool prints = false;
};
Mutations scan_param_mutations(Language language, const std::vector<std::string>& param_names,
                               std::string_view body);

/// Whether a Python print call at `at` of the blanked `text` passes "file=" in its arguments.
bool python_print_has_file_argument(std::string_view text, std::size_t at);

}  // namespace zelvane::effects
