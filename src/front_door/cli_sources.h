// The sources of a command-line front door: the fixed `src/main.rs`, the generated parser
// `src/cli.rs`, `src/original.rs` that runs the original (with the fallback journal), and the
// dispatch module `src/units/mod.rs`.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "case_files/front_door_state.h"

namespace zelvane::front_door {

/// One flag of a command, as the generated parser declares it.
struct Flag {
  std::optional<std::string> long_;  // without the leading `--`
  std::optional<char> short_;        // without the leading `-`
  bool takes_value = false;

  friend bool operator==(const Flag&, const Flag&) = default;
};

/// Command name ("" for the root) to flag id to flag.
using CommandFlags = std::map<std::string, std::map<std::string, Flag>>;

/// `name` as a Rust string literal.
std::string rust_string(std::string_view name);

/// The fixed `src/main.rs`.
std::string_view cli_main_source();

/// `src/cli.rs` for the application `name` with its sorted `commands` and their flags.
std::string cli_parser_source(std::string_view name, std::span<const std::string> commands,
                              const CommandFlags& flags);

/// `src/original.rs` of a CLI front door that starts the original with the words `run`, where the
/// `fresh_words` among them (words naming a fresh copy, `names_fresh_copy`) are left for the
/// working folder to answer rather than pointed at the repository.
std::string cli_original_source(std::span<const std::string> run,
                                std::span<const std::string> fresh_words = {});

/// The fallback journal module's text.
std::string_view journal_source();

/// `src/units/mod.rs` of a CLI front door for the wired `units`.
std::string cli_units_module_source(std::span<const app_record::WiredUnit> units);

/// The glue stub `src/units/<module>.rs` of the CLI unit crate whose package name is `crate`.
std::string cli_glue_stub(std::string_view crate);

/// True while the glue file text still holds the stub's `unimplemented!` (white space ignored).
bool glue_pending(std::string_view glue);

/// Runs `rustfmt --edition 2024 <file>` and ignores every outcome.
void format_with_rustfmt(const std::filesystem::path& file);

}  // namespace zelvane::front_door
