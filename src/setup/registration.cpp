/*
 * Judges whether each coding agent found under the home folder is set up to run this program.
 * `check_agents` walks the agent table; `registration_row` reads the settings through
 * `read_registration`, which brings JSON and TOML into one `AgentRegistration`, and
 * `judge_registration` gives the status. `skill_row` does the same for the skill files with
 * `judge_skill`. The row builders then add the detail and a fix, which is text for the user; the
 * code here only reads.
 */
#include "setup/registration.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "json/read.h"
#include "mcp/skills.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/probes.h"
#include "toml/document.h"

namespace zelvane::setup {
namespace fs = std::filesystem;

namespace {

std::string setup_fix(std::string_view program, Agent agent) {
  return fmt::format("{} setup --agent {}", process::quote_if_spaces(program),
                     agent_info(agent).value);
}

std::string foreign_fix(const fs::path& settings, std::string_view program, Agent agent) {
  return fmt::format("fix or remove the `{}` entry in {}, then run `{}`", kServerName,
                     display_path(settings), setup_fix(program, agent));
}

// Takes only values of the expected type. A `command` that is not a string leaves `out.command`
// unset, which `judge_registration` treats as foreign; arguments that are not strings are passed
// over.
void read_json_entry(const json::Value& entry, AgentRegistration& out) {
  if (const json::Value* command = entry.find("command"); command && command->is_string()) {
    out.command = command->as_string();
  }
  if (const json::Value* args = entry.find("args"); args && args->is_array()) {
    for (const json::Value& arg : args->as_array())
      if (arg.is_string()) out.args.push_back(arg.as_string());
  }
  out.has_url = entry.find("url") != nullptr;
}

// A wrong shape at any level down to the entry gives nothing, so `{"mcpServers": []}` is reported
// as a missing server, not as a file that could not be read.
std::optional<AgentRegistration> json_registration(Agent agent, const json::Value& root) {
  if (!root.is_object()) return std::nullopt;
  AgentRegistration out;
  if (agent != Agent::Opencode) {
    const json::Value* servers = root.find("mcpServers");
    if (servers == nullptr || !servers->is_object()) return std::nullopt;
    const json::Value* entry = servers->find(kServerName);
    if (entry == nullptr || !entry->is_object()) return std::nullopt;
    read_json_entry(*entry, out);
    return out;
  }
  const json::Value* table = root.find("mcp");
  if (table == nullptr || !table->is_object()) return std::nullopt;
  // The entry may stand under `mcp.servers` or directly under `mcp`, and `servers` wins when
  // present. It can be any JSON value, hence the second object check.
  if (const json::Value* servers = table->find("servers")) table = servers;
  if (!table->is_object()) return std::nullopt;
  const json::Value* entry = table->find(kServerName);
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  // Here the program and its arguments share one array: `["zelvane", "mcp"]` gives the command
  // `zelvane` and the arguments `["mcp"]`, the same form the other readers produce.
  if (const json::Value* command = entry->find("command"); command && command->is_array()) {
    for (const json::Value& item : command->as_array()) {
      if (!item.is_string()) continue;
      if (!out.command) {
        out.command = item.as_string();
      } else {
        out.args.push_back(item.as_string());
      }
    }
  }
  out.has_url = entry->find("url") != nullptr;
  // Only a literal `true` disables the entry; a missing key or another type leaves it enabled.
  const json::Value* disabled = entry->find("disabled");
  out.disabled = disabled != nullptr && disabled->is_bool() && disabled->as_bool();
  return out;
}

std::optional<AgentRegistration> toml_registration(const toml::Document& document) {
  const std::optional<toml::Item> entry = document.get({"mcp_servers", kServerName});
  if (!entry || !entry->is_table_like()) return std::nullopt;
  AgentRegistration out;
  if (const std::optional<toml::Item> command = entry->get("command");
      command && command->value() != nullptr && command->value()->as_string() != nullptr) {
    out.command = *command->value()->as_string();
  }
  if (const std::optional<toml::Item> args = entry->get("args");
      args && args->value() != nullptr && args->value()->is_array()) {
    for (const toml::Value& item : args->value()->items())
      if (const std::string* text = item.as_string()) out.args.push_back(*text);
  }
  out.has_url = entry->get("url").has_value();
  return out;
}

// Equal paths are settled without touching the disk. Otherwise only `command` is resolved, so a
// symlink to the program matches only when `program` is passed in canonical form. A command that
// cannot be resolved counts as a different program.
bool names_program(std::string_view command, std::string_view program) {
  if (fs::path(command) == fs::path(program)) return true;
  try {
    return paths::canonical_path(fs::path(command)) == fs::path(program);
  } catch (const std::exception&) {
    return false;
  }
}

bool is_own_package(std::string_view package) {
  return package == "zelvane" || package.starts_with("zelvane@");
}

// The package of an npx registration, or none for any other shape.
std::optional<std::string_view> npx_package(const AgentRegistration& registration) {
  const std::vector<std::string>& args = registration.args;
  if (registration.command == "npx" && args.size() == 3 && args[0] == "-y" && args[2] == "mcp") {
    return args[1];
  }
  if (registration.command == "cmd" && args.size() == 5 && args[0] == "/c" && args[1] == "npx" &&
      args[2] == "-y" && args[4] == "mcp") {
    return args[3];
  }
  return std::nullopt;
}

DoctorCheck registration_row(Agent agent, const fs::path& home, std::string_view program) {
  const fs::path settings = agent_settings_file(agent, home);
  DoctorCheck row;
  row.name = fmt::format("{} mcp", agent_info(agent).display);
  row.required = true;
  const RegistrationRead read = read_registration(agent, settings);
  // The error comes first because a failed read also has no registration and would otherwise be
  // reported as a missing server.
  if (read.error) {
    row.status = DoctorStatus::Foreign;
    row.detail = *read.error;
    row.fix = foreign_fix(settings, program, agent);
    return row;
  }
  if (!read.registration) {
    row.status = DoctorStatus::Missing;
    row.detail = fmt::format("no `{}` server in {}", kServerName, display_path(settings));
    row.fix = setup_fix(program, agent);
    return row;
  }
  const AgentRegistration& registration = *read.registration;
  row.status = judge_registration(registration, program);
  if (registration.disabled) {
    row.detail = fmt::format("`{}` in {} is disabled", kServerName, display_path(settings));
  } else if (!registration.command) {
    row.detail =
        fmt::format("`{}` in {} is not `{} mcp`", kServerName, display_path(settings), program);
  } else {
    row.detail = fmt::format("{} runs `{}`", display_path(settings), *registration.command);
  }
  if (row.status == DoctorStatus::Foreign) {
    row.fix = foreign_fix(settings, program, agent);
  } else if (row.status != DoctorStatus::Ok) {
    row.fix = setup_fix(program, agent);
  }
  return row;
}

DoctorCheck skill_row(Agent agent, const fs::path& folder, std::string_view program) {
  // The contents keep the order of `skill_files()`, which `judge_skill` relies on when it compares
  // by index.
  std::vector<std::optional<std::string>> contents;
  for (const mcp::SkillFile& file : mcp::skill_files())
    contents.push_back(paths::try_read_file(folder / file.path));
  DoctorCheck row;
  row.name = fmt::format("{} skill", agent_info(agent).display);
  row.required = true;
  row.status = judge_skill(contents);
  const std::string skill = display_path(folder / "SKILL.md");
  switch (row.status) {
    case DoctorStatus::Ok:
      row.detail = fmt::format("{} matches this version", skill);
      break;
    case DoctorStatus::Missing:
      row.detail = fmt::format("{} not installed", skill);
      row.fix = setup_fix(program, agent);
      break;
    case DoctorStatus::Outdated:
      row.detail = fmt::format("{} is from another version", skill);
      row.fix = setup_fix(program, agent);
      break;
    case DoctorStatus::Foreign:
      row.detail = fmt::format("{} is not zelvane's skill", skill);
      row.fix = fmt::format("move {} aside, then run `{}`", display_path(folder),
                            setup_fix(program, agent));
      break;
  }
  return row;
}

}  // namespace

RegistrationRead read_registration(Agent agent, const fs::path& path) {
  std::error_code ec;
  // `symlink_status` does not follow a link, so a dangling one is not taken for an absent file and
  // goes on to the read below.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return {};
  std::string text;
  try {
    text = paths::read_only_regular_file(path, paths::FinalLink::Follow);
  } catch (const std::exception& error) {
    return {std::nullopt, fmt::format("reading {}: {}", display_path(path), error.what())};
  }
  // A blank file counts as having no entry; as JSON it would otherwise be reported as invalid.
  if (trim(text).empty()) return {};
  if (agent_info(agent).format == SettingsFormat::Toml) {
    try {
      return {toml_registration(toml::Document::parse(text)), std::nullopt};
    } catch (const Error&) {
      return {std::nullopt, fmt::format("{} is not valid TOML", display_path(path))};
    }
  }
  try {
    return {json_registration(agent, json::parse(text)), std::nullopt};
  } catch (const Error&) {
    return {std::nullopt, fmt::format("{} is not valid JSON", display_path(path))};
  }
}

DoctorStatus judge_registration(const std::optional<AgentRegistration>& registration,
                                std::string_view program) {
  if (!registration) return DoctorStatus::Missing;
  // A `url` makes the entry foreign even when it also has a command.
  if (!registration->command || registration->has_url) return DoctorStatus::Foreign;
  // With `mcp` as the sole argument, a command that is not this program is outdated rather than
  // foreign, so an entry with another path gets the plain setup fix.
  if (registration->args == std::vector<std::string>{"mcp"}) {
    if (registration->disabled) return DoctorStatus::Outdated;
    return names_program(*registration->command, program) ? DoctorStatus::Ok
                                                          : DoctorStatus::Outdated;
  }
  if (const std::optional<std::string_view> package = npx_package(*registration)) {
    if (!is_own_package(*package)) return DoctorStatus::Foreign;
    // An npx entry is ok only when it equals what `server_command` gives now, so a different
    // version after the `@` makes it outdated, as does a program that is now started in another
    // way.
    const ServerCommand now = server_command(program);
    const bool same = registration->command == now.command && registration->args == now.args;
    return same && !registration->disabled ? DoctorStatus::Ok : DoctorStatus::Outdated;
  }
  return DoctorStatus::Foreign;
}

DoctorStatus judge_skill(std::span<const std::optional<std::string>> contents) {
  const std::span<const mcp::SkillFile> files = mcp::skill_files();
  // The first file decides whose skill this is. If it is absent while another one remains, the
  // install is partial and counts as outdated; with none at all it is missing.
  if (contents.empty() || !contents[0]) {
    for (const std::optional<std::string>& content : contents)
      if (content) return DoctorStatus::Outdated;
    return DoctorStatus::Missing;
  }
  // A differing count skips the loop altogether, which also keeps `contents[i]` in range.
  bool all_equal = contents.size() == files.size();
  for (size_t i = 0; all_equal && i < files.size(); ++i)
    all_equal = contents[i] && *contents[i] == files[i].text;
  if (all_equal) return DoctorStatus::Ok;
  // Only the lines before the first empty one are searched, so `name: zelvane` further down does
  // not count. A file that opens with `---` and `name: zelvane` but has a changed body is
  // outdated; one with another name there is foreign.
  for (std::string_view line : split_on(*contents[0], '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (trim(line) == "name: zelvane") return DoctorStatus::Outdated;
  }
  return DoctorStatus::Foreign;
}

std::vector<DoctorCheck> check_agents(std::string_view program) {
  fs::path home;
  try {
    home = home_dir();
  } catch (const Error& error) {
    // Neither this row nor the one for no agents is required, so a machine without agents does not
    // fail the doctor.
    return {{"agents", DoctorStatus::Missing, false, error.render(), "set HOME"}};
  }
  std::vector<DoctorCheck> rows;
  for (const AgentInfo& info : agent_table()) {
    if (!agent_is_present(info.agent, home)) continue;
    rows.push_back(registration_row(info.agent, home, program));
    if (const std::optional<fs::path> folder = agent_skill_dir(info.agent, home)) {
      rows.push_back(skill_row(info.agent, *folder, program));
    }
  }
  if (rows.empty()) {
    return {{"agents", DoctorStatus::Missing, false,
             "no coding agent found (Claude Code, Codex, Cursor, Gemini CLI, OpenCode); the CLI "
             "works without one",
             fmt::format("{} setup --agent claude", process::quote_if_spaces(program))}};
  }
  return rows;
}

}  // namespace zelvane::setup
