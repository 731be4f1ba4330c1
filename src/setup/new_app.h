// `zelvane new`: starts a Rust command-line application spec first, as a binary crate with a
// `spec/` folder (the written requirements, the learned rules and the cases the app must pass)
// and a `main` that fails every case until the app is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "json/value.h"

namespace zelvane::setup {

/// The report of one run of `new`.
struct NewOutcome {
  std::filesystem::path dir;       // the folder as the caller gave it
  std::string name;                // the crate name used in the files
  std::vector<std::string> files;  // relative paths of the written files, in writing order
};

/// Fails unless `name` is non-empty, starts with an ASCII letter and holds only ASCII letters,
/// digits, `-` and `_`.
void check_crate_name(std::string_view name);

/// Writes a new app into `dir`, which must be empty or missing. `name` defaults to the folder's
/// final component. Throws "{} has files; ...", "{} is a file", the crate name error, "reading
/// {}", "creating {}" or "writing {}".
NewOutcome new_app(const std::filesystem::path& dir, const std::optional<std::string>& name);

/// The JSON form: `dir`, `name`, `files`.
json::Value new_outcome_json(const NewOutcome& outcome);

/// The text report: the files made and the next step.
std::string new_outcome_text(const NewOutcome& outcome);

}  // namespace zelvane::setup
