/*
 * Edits the settings file of each chosen agent so that it starts this program's MCP server, and
 * writes or removes the files of its skill. `setup_command` turns the parsed command line into
 * options, and `run_setup` picks the agents and calls the JSON or TOML editor, then
 * `handle_skill`. The `SetupChange` rows they return feed both reports. Both editors read, parse
 * and change the document in memory, settle the action and write last. An error in syntax or shape
 * therefore leaves that file untouched, and a dry run follows the same path up to the write.
 */
#include "setup/setup_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/print.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/skills.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "toml/document.h"

namespace zelvane::setup {
namespace fs = std::filesystem;

namespace {

// These words go into both reports as they stand and are compared to decide on writes, so a new
// wording also changes the `--json` output.
constexpr std::string_view kAdded = "added";
constexpr std::string_view kUpdated = "updated";
constexpr std::string_view kUnchanged = "unchanged";
constexpr std::string_view kRemoved = "removed";
constexpr std::string_view kAbsent = "absent";

// Tells whether an action calls for a write. For `unchanged` and `absent` a write would do nothing
// but lay out the user's JSON afresh.
bool writes(std::string_view action) {
  return action == kAdded || action == kUpdated || action == kRemoved;
}

// The text of a settings file; a missing file reads as empty text.
std::string read_settings_text(const fs::path& path) {
  // The link itself is looked at, so a link whose target is gone does not pass for a missing file
  // and the read below is still tried.
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {};
  return with_file_context(FileAction::Reading, path, [&] {
    std::string text = paths::read_only_regular_file(path, paths::FinalLink::Follow);
    if (!is_valid_utf8(text)) throw Error("stream did not contain valid UTF-8");
    return text;
  });
}

// Copies the settings file to "<file>.zelvane.bak" unless a backup already stands there; the
// copy goes through a temporary file so that a half-written backup never takes that place.
std::optional<fs::path> back_up(const fs::path& path) {
  std::error_code ec;
  // `status` follows links, so a linked settings file is backed up by its contents. A file that
  // does not exist yet gives no backup.
  if (!fs::is_regular_file(fs::status(path, ec))) return std::nullopt;
  fs::path backup = path;
  backup += ".zelvane.bak";
  // The backup already there keeps the older text instead of being replaced by a later state. Its
  // path is still returned, so the report names it.
  if (fs::exists(fs::symlink_status(backup, ec))) return backup;
  with_file_context(FileAction::BackingUp, path, [&] {
    const fs::path temporary = paths::temporary_path_for(backup, 0);
    try {
      // Overwriting lets the copy go over a temporary file already standing under this name.
      fs::copy_file(path, temporary, fs::copy_options::overwrite_existing);
      fs::rename(temporary, backup);
    } catch (...) {
      // The error code form of `remove` does not throw, so the exception passed on is the one from
      // the copy or the rename.
      fs::remove(temporary, ec);
      throw;
    }
  });
  return backup;
}

void write_whole_file(const fs::path& path, std::string_view text) {
  const fs::path parent = path.parent_path();
  // A bare file name has an empty parent path, and then there is no folder to create.
  if (!parent.empty()) {
    with_file_context(FileAction::Creating, parent, [&] { fs::create_directories(parent); });
  }
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_atomically(path, text); });
}

// Makes the backup when one applies, then writes the settings file.
std::optional<fs::path> write_settings(const SetupOptions& options, const fs::path& path,
                                       std::string_view text) {
  std::optional<fs::path> backup;
  // The copy has to come before the write, and a failure here leaves the settings file as it was.
  // The backup's name is built from the given path, so for a linked file it stands beside the
  // link, not beside the target.
  if (options.backup) backup = back_up(path);
  // A settings file kept as a link (into a dotfiles repository, say) stays a link: the file it
  // points to gets the new text.
  std::error_code ec;
  const fs::path target =
      fs::is_symlink(fs::symlink_status(path, ec))
          ? with_file_context(FileAction::Writing, path, [&] { return fs::canonical(path); })
          : path;
  write_whole_file(target, text);
  return backup;
}

json::Value string_array(const std::vector<std::string>& items) {
  json::Array array;
  for (const std::string& item : items)
    array.emplace_back(item);
  return array;
}

// The first integer of a JSON text too large for 64 bits: the JSON layer reads it as a float,
// so writing the document back would round it.
std::optional<std::string_view> inexact_integer(std::string_view text) {
  // Walks over text that has already parsed as JSON, so strings are closed and numbers well
  // formed. In `{"a": "99", "b": 184467440737095516160}` the quoted 99 is skipped and the second
  // number is returned.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) continue;
    // If the number runs to the end of the text, `end` is npos and `substr` cuts the oversized
    // count down to what is left. Otherwise `i` is set to the number's last character, because the
    // loop adds one.
    const size_t end = text.find_first_not_of("+-.0123456789eE", i);
    const std::string_view number = text.substr(i, end - i);
    i = end == std::string_view::npos ? text.size() : end - 1;
    // A number with a point or an exponent is a float in any case, so only plain integers are
    // tested.
    if (number.find_first_of(".eE") != std::string_view::npos) continue;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    std::from_chars_result read{};
    // The sign picks the range: negative numbers must fit int64, others uint64. So
    // -9223372036854775808 and 18446744073709551615 pass, while 18446744073709551616 makes
    // `from_chars` report an error.
    if (number.starts_with('-')) {
      int64_t value = 0;
      read = std::from_chars(first, last, value);
    } else {
      uint64_t value = 0;
      read = std::from_chars(first, last, value);
    }
    if (read.ec != std::errc() || read.ptr != last) return number;
  }
  return std::nullopt;
}

// The server table of a JSON settings document, created where missing.
json::Object& json_server_table(Agent agent, json::Object& root, const fs::path& path) {
  // The reference returned points into `root`, so the caller has to keep the document in place
  // while it edits the table.
  const std::string shown = display_path(path);
  if (agent != Agent::Opencode) {
    json::Value* table = root.find("mcpServers");
    // A table created here exists in memory only. On removal the erase then finds nothing, the
    // action is `absent` and the empty table is not written.
    if (table == nullptr) table = &root.insert_or_assign("mcpServers", json::Object{});
    if (!table->is_object()) {
      bail("`mcpServers` in {} is not an object; add the server by hand", shown);
    }
    return table->as_object();
  }
  json::Value* mcp = root.find("mcp");
  if (mcp == nullptr) mcp = &root.insert_or_assign("mcp", json::Object{});
  if (!mcp->is_object()) bail("`mcp` in {} is not an object; add the server by hand", shown);
  json::Object& members = mcp->as_object();
  // An `mcp` object with members but no `servers` is itself the server table, so the entry goes
  // beside `other` in `{"other": {}}`. An empty `mcp` gets a `servers` object instead.
  if (!members.empty() && !members.contains("servers")) return members;
  json::Value* servers = members.find("servers");
  if (servers == nullptr) servers = &members.insert_or_assign("servers", json::Object{});
  if (!servers->is_object()) {
    bail("`mcp.servers` in {} is not an object; add the server by hand", shown);
  }
  return servers->as_object();
}

// The entry `setup` writes, built over a copy of the existing one.
json::Object json_entry(Agent agent, const json::Value* existing, const ServerCommand& server) {
  // Starting from a copy keeps the user's own members, such as `env`. An entry that is not an
  // object has nothing to keep and is replaced.
  json::Object entry =
      existing != nullptr && existing->is_object() ? existing->as_object() : json::Object{};
  if (agent == Agent::Opencode) {
    entry.insert_or_assign("type", "local");
    // OpenCode takes program and arguments as one array, such as `["/opt/zel/bin/zelvane",
    // "mcp"]`.
    std::vector<std::string> command{server.command};
    command.insert(command.end(), server.args.begin(), server.args.end());
    entry.insert_or_assign("command", string_array(command));
    // Without these two switches an entry the user had turned off is on again after `setup`.
    entry.erase("disabled");
    entry.erase("enabled");
    entry.erase("url");
    return entry;
  }
  entry.insert_or_assign("command", server.command);
  entry.insert_or_assign("args", string_array(server.args));
  if (agent == Agent::Claude) {
    entry.insert_or_assign("type", "stdio");
    // `env` is added only where it is missing, so variables set by the user survive a second run.
    if (!entry.contains("env")) entry.insert_or_assign("env", json::Object{});
  } else if (entry.contains("type")) {
    // The other agents get no `type` of their own, but one already there, such as `sse`, has to
    // agree with an entry that starts a command.
    entry.insert_or_assign("type", "stdio");
  }
  entry.erase("url");
  return entry;
}

SetupChange edit_json_settings(Agent agent, const SetupOptions& options,
                               const ServerCommand& server) {
  const fs::path path = agent_settings_file(agent, options.home);
  const std::string text = read_settings_text(path);
  // A missing or blank file counts as an empty object. With `remove` that ends in `absent`, so no
  // file is created.
  json::Value document = json::Object{};
  if (!trim(text).empty()) {
    try {
      document = json::parse(text);
    } catch (Error& error) {
      error.add_context(fmt::format("{} is not valid JSON; fix it or add the server by hand",
                                    display_path(path)));
      throw;
    }
    if (!document.is_object()) {
      bail("{} is not a JSON object; add the server by hand", display_path(path));
    }
    // The whole document is printed again on a write, so a number anywhere in the file matters,
    // not just one in the entry. The check comes after the parse because the scan relies on
    // well-formed JSON.
    if (const std::optional<std::string_view> number = inexact_integer(text)) {
      bail(
          "{} holds the number {}, which would not be written back exactly; add the server by "
          "hand",
          display_path(path), *number);
    }
  }
  json::Object& table = json_server_table(agent, document.as_object(), path);
  SetupChange change{agent, path, {}, std::nullopt};
  if (options.remove) {
    change.action = table.erase(kServerName) ? kRemoved : kAbsent;
  } else {
    const json::Value* existing = table.find(kServerName);
    json::Value entry = json_entry(agent, existing, server);
    // The new entry is built first and then compared, so `unchanged` means that a write would give
    // the same entry.
    if (existing != nullptr && *existing == entry) {
      change.action = kUnchanged;
    } else {
      // `existing` points into the table, so the action is settled before the insert replaces what
      // it points to.
      change.action = existing != nullptr ? kUpdated : kAdded;
      table.insert_or_assign(std::string(kServerName), std::move(entry));
    }
  }
  if (!options.dry_run && writes(change.action)) {
    change.backup = write_settings(options, path, json::to_pretty_string(document) + "\n");
  }
  return change;
}

// Gives nothing for an item that is absent, is not a value or is not a string, so such a `command`
// compares unequal to the wanted one. The view refers to the item's text and is for use while the
// item stands.
std::optional<std::string_view> toml_string(const std::optional<toml::Item>& item) {
  if (!item || item->value() == nullptr) return std::nullopt;
  const std::string* text = item->value()->as_string();
  if (text == nullptr) return std::nullopt;
  return *text;
}

// True when the Codex entry already runs `server`: same command, same args, no url.
bool toml_entry_is_current(const std::optional<toml::Item>& entry, const ServerCommand& server) {
  // Only `command`, `args` and `url` count. Other keys are the user's and do not make the entry
  // outdated.
  if (!entry || !entry->is_table_like()) return false;
  if (toml_string(entry->get("command")) != server.command) return false;
  if (entry->get("url")) return false;
  const std::optional<toml::Item> args = entry->get("args");
  if (!args || args->value() == nullptr || !args->value()->is_array()) return false;
  const std::span<const toml::Value> items = args->value()->items();
  // The equal count has to be settled first, since the loop uses one index for both lists.
  if (items.size() != server.args.size()) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string* item = items[i].as_string();
    if (item == nullptr || *item != server.args[i]) return false;
  }
  return true;
}

// Works on single paths of the parsed document instead of building it anew, which keeps the user's
// comments and spacing. The order of steps is that of the JSON editor.
SetupChange edit_toml_settings(Agent agent, const SetupOptions& options,
                               const ServerCommand& server) {
  const fs::path path = agent_settings_file(agent, options.home);
  const std::string text = read_settings_text(path);
  toml::Document document;
  try {
    document = toml::Document::parse(text);
  } catch (Error& error) {
    error.add_context(
        fmt::format("{} is not valid TOML; fix it or add the server by hand", display_path(path)));
    throw;
  }
  const std::optional<toml::Item> servers = document.get({"mcp_servers"});
  // A plain value under this name ends the run before anything is changed.
  if (servers && servers->kind() != toml::ItemKind::Table) {
    bail("`mcp_servers` in {} is not a table", display_path(path));
  }
  const toml::Path entry_path{"mcp_servers", kServerName};
  const std::optional<toml::Item> entry = servers ? servers->get(kServerName) : std::nullopt;
  SetupChange change{agent, path, {}, std::nullopt};
  if (options.remove) {
    change.action = entry && document.remove(entry_path) ? kRemoved : kAbsent;
  } else if (toml_entry_is_current(entry, server)) {
    change.action = kUnchanged;
  } else {
    change.action = entry ? kUpdated : kAdded;
    // An inline entry such as `{ command = "x", note = "mine" }` becomes a table with its own
    // header, and `note` moves along. Any other entry that is not a table is removed, because no
    // keys can be set beneath it.
    if (entry && entry->kind() == toml::ItemKind::Value && entry->value()->is_inline_table()) {
      document.to_standard_table(entry_path);
    } else if (entry && entry->kind() != toml::ItemKind::Table) {
      document.remove(entry_path);
    }
    // Setting single keys replaces the old command and args and leaves the rest of the table
    // alone. `url` goes because it would keep `toml_entry_is_current` from ever accepting the
    // entry.
    document.set({"mcp_servers", kServerName, "command"}, toml::Value::string(server.command));
    std::vector<toml::Value> args;
    for (const std::string& arg : server.args)
      args.push_back(toml::Value::string(arg));
    document.set({"mcp_servers", kServerName, "args"}, toml::Value::array(std::move(args)));
    document.remove({"mcp_servers", kServerName, "url"});
  }
  if (!options.dry_run && writes(change.action)) {
    change.backup = write_settings(options, path, document.to_string());
  }
  return change;
}

// Compares the folder with the skill's files by two counts, files present and files equal, and
// reports the whole folder as one change under SKILL.md. No file present means `added`, all equal
// means `unchanged`, and anything between means `updated`.
SetupChange handle_skill(Agent agent, const fs::path& folder, const SetupOptions& options) {
  const std::span<const mcp::SkillFile> files = mcp::skill_files();
  size_t present = 0;
  size_t equal = 0;
  for (const mcp::SkillFile& file : files) {
    const std::optional<std::string> text = paths::try_read_file(folder / file.path);
    if (!text) continue;
    ++present;
    if (*text == file.text) ++equal;
  }
  SetupChange change{agent, folder / "SKILL.md", {}, std::nullopt};
  if (options.remove) {
    // Removal goes by path and not by content, so a skill document the user has edited is deleted
    // too.
    change.action = present != 0 ? kRemoved : kAbsent;
    if (!options.dry_run && present != 0) {
      std::error_code ec;
      for (const mcp::SkillFile& file : files) {
        const fs::path path = folder / file.path;
        // The link itself is tested and removed, so even a link without a target is cleared away.
        if (!fs::exists(fs::symlink_status(path, ec))) continue;
        with_file_context(FileAction::Removing, path, [&] { fs::remove(path); });
      }
      // `remove` deletes a folder only when it is empty, so the inner one has to go first. If the
      // user keeps files there, the error lands in `ec` and the folder stays.
      fs::remove(folder / "languages", ec);
      fs::remove(folder, ec);
    }
    return change;
  }
  change.action = present == 0 ? kAdded : equal == files.size() ? kUnchanged : kUpdated;
  if (!options.dry_run && change.action != kUnchanged) {
    // One missing or changed file has the whole skill written again, and no backup is made of it.
    for (const mcp::SkillFile& file : files)
      write_whole_file(folder / file.path, file.text);
  }
  return change;
}

std::vector<Agent> agents_to_set_up(const SetupOptions& options) {
  std::vector<Agent> agents;
  // A repeated agent keeps its first place, so Codex, Claude, Codex becomes Codex, Claude.
  for (const Agent agent : options.agents) {
    if (std::ranges::find(agents, agent) == agents.end()) agents.push_back(agent);
  }
  // Agents named by the user are taken without a look at whether they are present. The search
  // below runs only when none was named.
  if (!options.agents.empty()) return agents;
  for (const AgentInfo& info : agent_table()) {
    if (agent_is_present(info.agent, options.home)) agents.push_back(info.agent);
  }
  if (agents.empty()) {
    bail(
        "no coding agent found (looked for ~/.claude, ~/.codex, ~/.cursor, ~/.gemini, "
        "~/.config/opencode and their commands); name one with --agent "
        "claude|codex|cursor|gemini|opencode");
  }
  return agents;
}

}  // namespace

SetupOutcome run_setup(const SetupOptions& options) {
  SetupOutcome outcome;
  outcome.agents = agents_to_set_up(options);
  outcome.server = server_command(options.program);
  outcome.remove = options.remove;
  outcome.dry_run = options.dry_run;
  for (const Agent agent : outcome.agents) {
    // The settings come before the skill, so an agent whose settings cannot be edited gets no
    // skill files either.
    outcome.changes.push_back(agent_info(agent).format == SettingsFormat::Toml
                                  ? edit_toml_settings(agent, options, outcome.server)
                                  : edit_json_settings(agent, options, outcome.server));
    if (const std::optional<fs::path> folder = agent_skill_dir(agent, options.home)) {
      outcome.changes.push_back(handle_skill(agent, *folder, options));
    }
  }
  return outcome;
}

json::Value setup_outcome_json(const SetupOutcome& outcome) {
  json::Array agents;
  for (const Agent agent : outcome.agents)
    agents.emplace_back(agent_info(agent).value);
  json::Array changes;
  for (const SetupChange& change : outcome.changes) {
    json::Object row{
        {"agent", agent_info(change.agent).value},
        {"file", display_path(change.file)},
        {"action", change.action},
    };
    // The key is left out where there is no backup, so a reader of the report has to treat it as
    // optional.
    if (change.backup) row.insert_or_assign("backup", display_path(*change.backup));
    changes.emplace_back(std::move(row));
  }
  return json::Object{
      {"command", outcome.server.command}, {"args", string_array(outcome.server.args)},
      {"agents", std::move(agents)},       {"changes", std::move(changes)},
      {"remove", outcome.remove},          {"dry_run", outcome.dry_run},
  };
}

std::string print_setup_outcome(const SetupOutcome& outcome) {
  std::vector<std::string> names;
  size_t width = 0;
  for (const Agent agent : outcome.agents) {
    names.emplace_back(agent_info(agent).display);
    // The width counts characters and not bytes, and sets the first column for the rows below.
    width = std::max(width, char_count(agent_info(agent).display));
  }
  // `all_of` is true for an empty list, so the list must also have rows before this can hold.
  const bool all_unchanged =
      !outcome.changes.empty() && std::ranges::all_of(outcome.changes, [](const SetupChange& c) {
        return c.action == kUnchanged;
      });
  std::string out;
  if (!outcome.remove && all_unchanged) {
    out += fmt::format("zelvane is already set up for {}\n", join(names, ", "));
  } else {
    const std::string_view verb = outcome.dry_run
                                      ? (outcome.remove ? "Would remove" : "Would set up")
                                      : (outcome.remove ? "Removed" : "Set up");
    out +=
        fmt::format("{} zelvane {} {}\n", verb, outcome.remove ? "from" : "for", join(names, ", "));
  }
  bool wrote = false;
  for (const SetupChange& change : outcome.changes) {
    // Nine is the length of `unchanged`, the longest action word, so the paths line up.
    out += fmt::format("  {} {} {}\n", pad_right(agent_info(change.agent).display, width),
                       pad_right(change.action, 9), display_path(change.file));
    if (change.backup) {
      out += fmt::format("  {} {} {}\n", std::string(width, ' '), pad_right("backup", 9),
                         display_path(*change.backup));
    }
    wrote = wrote || change.action == kAdded || change.action == kUpdated;
  }
  // `wrote` is also true for planned changes, so a dry run has to be ruled out here. Removals do
  // not set it and get no advice to restart.
  if (!outcome.dry_run && wrote) {
    std::vector<std::string> words{outcome.server.command};
    words.insert(words.end(), outcome.server.args.begin(), outcome.server.args.end());
    out += fmt::format(
        "\nThe agents run `{}`. Restart them, then ask, for example:\n  \"Profile this repo's "
        "slowest workflow with zelvane and move the hot loop to Rust.\"\n",
        join(words, " "));
  }
  return out;
}

int setup_command(const cli::Setup& command) {
  SetupOptions options;
  options.agents = command.agents;
  options.remove = command.remove;
  options.dry_run = command.dry_run;
  options.backup = !command.no_backup;
  options.home = home_dir();
  options.program = with_context([] { return own_program_path(); },
                                 [] { return "finding the zelvane executable"; });
  // A failure leaves as an exception before either report is printed, so 0 is returned only after
  // a finished run.
  const SetupOutcome outcome = run_setup(options);
  if (command.json) {
    print_json(setup_outcome_json(outcome));
  } else {
    print_out(print_setup_outcome(outcome));
  }
  return 0;
}

}  // namespace zelvane::setup
