// The part of the gate that judges the port's sources rather than its behaviour: the rows
// "size", "literals", "runtime", "spawns", "tests", "error cases" and "panics", in that order,
// and the note on escape-hatch comments.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gate/report.h"
#include "model/manifest.h"

namespace zelvane::gate {

/// The comment starts that `count_code_lines` takes for the original's files of `language`.
std::vector<std::string_view> original_comment_starts(Language language);

/// The "size" row from the original's and the port's code lines; nothing when the original has
/// no code line.
std::optional<Check> size_row(Language language, std::uint64_t original_lines,
                              std::uint64_t port_lines);

/// "escape hatches in the code: {} of `// recorded-literal:`, {} of `// INFALLIBLE:`" when the
/// crate holds reasoned markers; nothing otherwise.
std::optional<std::string> escape_hatch_note(const std::filesystem::path& crate_dir);

/// Appends the source rows and notes to `rows` and `notes`. Never fails.
void check_size_and_tests(const std::filesystem::path& crate_dir, const model::Manifest& manifest,
                          std::vector<Check>& rows, std::vector<std::string>& notes);

}  // namespace zelvane::gate
