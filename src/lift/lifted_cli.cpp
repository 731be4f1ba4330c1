/*
 * Builds the texts that replace a generated command-line front door when it is lifted, and decides
 * whether an existing main is still generated text. Recognition strips white space and compares
 * with the current generated main and with an earlier form derived from it; a text that matches
 * neither counts as edited and is searched for `original::`. The units module is assembled from
 * the wired units in the state, and the manifest helper fills in only settings that are absent.
 */
#include "lift/lifted_cli.h"

#include <fmt/format.h>

#include <vector>

#include "base/embedded.h"
#include "codegen/common/naming.h"
#include "front_door/cli_sources.h"
#include "lift/lift_blockers.h"

namespace zelvane::front_door {

namespace {

// White space inside string literals goes as well, so two mains that differ only by a space in a
// message compare equal.
std::string without_white_space(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

// The generated main before the dispatch could be switched off with ZELVANE_MODE=old.
std::string earlier_cli_main() {
  std::string text(cli_main_source());
  // Must match the current template byte for byte; otherwise nothing is replaced and the earlier
  // form is no longer recognised.
  const std::string_view now =
      "    if std::env::var_os(\"ZELVANE_MODE\").is_none_or(|mode| mode != \"old\")\n"
      "        && let Ok(matches) = cli::command().try_get_matches_from(&argv)\n"
      "    {\n";
  const size_t at = text.find(now);
  if (at != std::string::npos)
    text.replace(at, now.size(),
                 "    if let Ok(matches) = cli::command().try_get_matches_from(&argv) {\n");
  return text;
}

}  // namespace

bool is_generated_cli_main(std::string_view text) {
  const std::string stripped = without_white_space(text);
  return stripped == without_white_space(cli_main_source()) ||
         stripped == without_white_space(earlier_cli_main());
}

bool edited_cli_main_calls_original(std::string_view text) {
  // The generated main calls into `original::` too, so it has to be ruled out before the search.
  return !is_generated_cli_main(text) &&
         scrub_rust_source(text, false).find("original::") != std::string::npos;
}

std::string_view lifted_cli_main_source() {
  return template_text(Template::kFrontDoorLiftCliMainRs);
}

std::string lifted_cli_units_source(const app_record::State& state) {
  std::string out =
      "//! Written by `zelvane app lift`: every command is answered in Rust.\n\n"
      "use std::process::ExitCode;\n\nuse clap::ArgMatches;\n\n";
  // The arms below use the same identifier function, so a unit named `type` is `unit_type` in its
  // declaration and in its call.
  for (const app_record::WiredUnit& unit : state.units)
    out += fmt::format("mod {};\n", codegen::rust_module_ident(unit.name));
  out +=
      "\npub fn dispatch(command: &str, matches: &ArgMatches) -> Option<ExitCode> {\n"
      "    match command {\n";
  for (const app_record::WiredUnit& unit : state.units) {
    std::string patterns;
    for (const std::string& command : unit.commands)
      patterns += (patterns.empty() ? "" : " | ") + rust_string(command);
    out += fmt::format("        {} => Some({}::run(command, matches)),\n", patterns,
                       codegen::rust_module_ident(unit.name));
  }
  out += "        _ => None,\n    }\n}\n";
  return out;
}

void pin_release_profile(toml::Document& document) {
  if (!document.get({"package", "rust-version"}))
    document.set({"package", "rust-version"}, toml::Value::string("1.97"));
  if (!document.get({"profile", "release"})) document.ensure_table({"profile", "release"});
  const std::optional<toml::Item> release = document.get({"profile", "release"});
  // `release` can be something other than a table, as in `release = 3`; such a value stays and
  // nothing is set beneath it.
  if (!release || !release->is_table_like()) return;
  // Both lookups happen before the document changes, so neither depends on what a `set` does to
  // the item already fetched.
  const bool has_lto = release->get("lto").has_value();
  const bool has_units = release->get("codegen-units").has_value();
  if (!has_lto) document.set({"profile", "release", "lto"}, toml::Value::boolean(true));
  if (!has_units) document.set({"profile", "release", "codegen-units"}, toml::Value::integer(1));
}

}  // namespace zelvane::front_door
