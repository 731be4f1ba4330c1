// `setup`, `doctor` and `rules` through the binary, with HOME set to a scratch folder that holds
// settings files of every agent in the shapes people keep them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/write.h"
#include "mcp/skills.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Settings as the agents and their users leave them: other keys, numbers and servers; the
// Codex file with comments, odd spacing and an inline table.
const std::map<std::string, std::string> kSettings = {
    {".claude.json",
     "{\n  \"numStartups\": 42,\n  \"theme\": \"dark\",\n  \"tipsHistory\": {\n    \"memory\": "
     "3\n  },\n  \"mcpServers\": {\n    \"github\": {\n      \"type\": \"stdio\",\n      "
     "\"command\": \"npx\",\n      \"args\": [\n        \"-y\",\n        "
     "\"@modelcontextprotocol/server-github\"\n      ],\n      \"env\": {\n        "
     "\"GITHUB_TOKEN\": \"t\"\n      }\n    }\n  },\n  \"ratio\": 0.25\n}\n"},
    {".codex/config.toml",
     "# Codex settings\nmodel   =   \"o3\"      # the one I like\napproval_policy = "
     "\"on-request\"\n\n[mcp_servers]\ndocs = { command = \"docs-mcp\", args = [\"--stdio\"] "
     "}\n\n[mcp_servers.fs]   # files\ncommand = \"fs-mcp\"\n\n# trailing note\n"},
    {".cursor/mcp.json", "{\n  \"mcpServers\": {}\n}\n"},
    {".gemini/settings.json",
     "{\n  \"theme\": \"GitHub\",\n  \"selectedAuthType\": \"oauth-personal\"\n}\n"},
    {".config/opencode/opencode.json",
     "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  \"mcp\": {\n    \"search\": {\n  "
     "    \"type\": \"remote\",\n      \"url\": \"https://example.test/mcp\"\n    }\n  }\n}\n"},
};

// Maps the path of each regular file under `home`, relative to it, to its full text, so comparing
// two snapshots shows an added, lost or changed file at once. Folders have no entry of their own:
// an empty one that setup leaves behind goes unnoticed.
std::map<std::string, std::string> snapshot(const fs::path& home) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string path = fs::relative(entry.path(), home).string();
    // The toolchains the doctor asks for their versions keep files of their own in HOME.
    if (entry.is_regular_file() && !path.starts_with(".config/go/")) {
      files[path] = read_file(entry.path());
    }
  }
  return files;
}

// The value at `keys` below `value`, or nullptr.
const json::Value* dig(const json::Value& value, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &value;
  for (const std::string_view key : keys) {
    at = at->is_object() ? at->find(key) : nullptr;
    if (at == nullptr) return nullptr;
  }
  return at;
}

// Options that make the binary take `home` for the user's home folder and look in `bin` before the
// machine's own PATH. A fake tool in `bin` therefore hides the real one, while every tool not
// faked is still found. Passing a folder without programs as `bin` leaves the lookup as it is on
// the machine. PATH must be set in the environment of the tests.
BinaryOptions in_home(const fs::path& home, const fs::path& bin) {
  BinaryOptions options;
  options.env["HOME"] = home.string();
  options.env["PATH"] = fmt::format("{}:{}", bin.string(), std::getenv("PATH"));
  // rustup finds its toolchains under the real home folder, not the scratch one.
  const fs::path real_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/";
  // The first pair is spelled out so that the list has an element type; the second can then be
  // plain braces.
  for (const auto& [name, folder] :
       {std::pair{"RUSTUP_HOME", ".rustup"}, {"CARGO_HOME", ".cargo"}}) {
    // A value already in the environment wins over the default folder, since an installation may
    // live outside the home folder.
    const char* set = std::getenv(name);
    options.env[name] = set != nullptr ? std::string(set) : (real_home / folder).string();
  }
  return options;
}

// Runs dry run, setup, setup again, doctor and removal on one home folder. The order matters: each
// step is judged against the files the step before it left, using the snapshots `before` and
// `after`.
TEST(SetupCli, RegistersEveryAgentOnceAndRemovalGivesTheFilesBack) {
  const ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  for (const auto& [path, text] : kSettings)
    write_file(home / path, text);
  fs::create_directories(home / ".claude");  // Claude Code keeps a folder beside its file
  // Taken once the settings are in place and before the first run; both the dry run and the final
  // removal are measured against it.
  const std::map<std::string, std::string> before = snapshot(home);
  const BinaryOptions options = in_home(home, bin);

  const BinaryRun dry = run_zelvane({"setup", "--dry-run"}, options);
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(dry.out.starts_with(
      "Would set up zelvane for Claude Code, Codex, Cursor, Gemini CLI, OpenCode\n"));
  // Equal snapshots mean that the dry run wrote no backup and no skill file either, as any new
  // file would add a key.
  EXPECT_EQ(snapshot(home), before);

  const BinaryRun first = run_zelvane({"setup"}, options);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with(
      "Set up zelvane for Claude Code, Codex, Cursor, Gemini CLI, OpenCode\n"))
      << first.out;
  EXPECT_NE(first.out.find("The agents run `"), std::string::npos);
  const std::map<std::string, std::string> after = snapshot(home);
  // The backup must hold the user's text from before the edit, byte for byte, for all five agents,
  // including the Cursor file whose server table was empty.
  for (const auto& [path, text] : kSettings)
    EXPECT_EQ(after.at(path + ".zelvane.bak"), text) << path;
  // Three of the five agents get the skill files, and each copy must match the text built into the
  // program.
  for (const std::string_view skill :
       {".claude/skills/zelvane", ".codex/skills/zelvane", ".config/opencode/skills/zelvane"}) {
    for (const mcp::SkillFile& file : mcp::skill_files())
      EXPECT_EQ(after.at(fmt::format("{}/{}", skill, file.path)), file.text);
  }
  // The user's settings stay beside the new entries.
  const json::Value claude = json::parse(after.at(".claude.json"));
  // A value four levels down in another server's entry shows that the edit added to the server
  // table and did not rebuild it.
  const json::Value* token = dig(claude, {"mcpServers", "github", "env", "GITHUB_TOKEN"});
  ASSERT_NE(token, nullptr) << after.at(".claude.json");
  EXPECT_EQ(token->as_string(), "t");
  EXPECT_NE(dig(claude, {"mcpServers", "zelvane", "env"}), nullptr);
  const json::Value opencode = json::parse(after.at(".config/opencode/opencode.json"));
  EXPECT_NE(dig(opencode, {"mcp", "search", "url"}), nullptr);
  // OpenCode's entry keeps its command as an array, unlike the `github` entry in the Claude file,
  // which has a command string and a separate `args` list.
  const json::Value* command = dig(opencode, {"mcp", "zelvane", "command"});
  ASSERT_NE(command, nullptr) << after.at(".config/opencode/opencode.json");
  EXPECT_TRUE(command->is_array());
  const std::string& codex = after.at(".codex/config.toml");
  // Compared as text and not parsed, because the comments and the odd spacing around `=` are what
  // must survive; a parser would drop both before the comparison.
  EXPECT_TRUE(codex.starts_with("# Codex settings\nmodel   =   \"o3\"      # the one I like\n"));
  EXPECT_NE(codex.find("# trailing note\n"), std::string::npos) << codex;
  // The new server gets a table of its own even though the file already lists one server inline
  // under `[mcp_servers]` and another in its own table.
  EXPECT_NE(codex.find("[mcp_servers.zelvane]\ncommand = "), std::string::npos) << codex;

  // A second setup must find nothing to do. The snapshot comparison below covers the backups as
  // well: had this run backed up the edited files, the user's original text would be lost from
  // them.
  const BinaryRun second = run_zelvane({"setup", "--json"}, options);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const json::Value changes = json::parse(second.out);
  ASSERT_NE(dig(changes, {"changes"}), nullptr) << second.out;
  for (const json::Value& change : dig(changes, {"changes"})->as_array())
    EXPECT_EQ(change.find("action")->as_string(), "unchanged");
  EXPECT_EQ(snapshot(home), after);

  // What setup wrote is what the doctor accepts.
  const BinaryRun doctor = run_zelvane({"doctor", "--json"}, options);
  // The doctor's exit code is left unchecked here, since it also depends on the cargo this machine
  // has; the rows about the agents do not.
  const json::Value checks = json::parse(doctor.out);
  ASSERT_NE(dig(checks, {"checks"}), nullptr) << doctor.out;
  size_t agent_rows = 0;
  for (const json::Value& row : dig(checks, {"checks"})->as_array()) {
    const std::string& name = row.find("name")->as_string();
    // The leading space in the suffixes keeps the agents' rows, such as `Claude Code mcp`, apart
    // from other rows; the general `mcp server` row ends differently and is not counted.
    if (name.ends_with(" mcp") || name.ends_with(" skill")) {
      ++agent_rows;
      EXPECT_EQ(row.find("status")->as_string(), "ok") << name;
    }
  }
  // Five agents with a server entry and three with a skill folder: 5 + 3 = 8. The count also keeps
  // the loop from passing without having matched a row.
  EXPECT_EQ(agent_rows, 8u);

  const BinaryRun removed = run_zelvane({"setup", "--remove", "--no-backup"}, options);
  ASSERT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_TRUE(removed.out.starts_with("Removed zelvane from Claude Code, Codex,")) << removed.out;
  std::map<std::string, std::string> restored = snapshot(home);
  // Backups are allowed to remain after the removal, so they are taken out before the comparison;
  // erasing a key that is absent does nothing.
  for (const auto& [path, text] : kSettings)
    restored.erase(path + ".zelvane.bak");
  // The server table setup had to add to the Gemini file stays, empty.
  EXPECT_EQ(restored.at(".gemini/settings.json"),
            "{\n  \"theme\": \"GitHub\",\n  \"selectedAuthType\": \"oauth-personal\",\n  "
            "\"mcpServers\": {}\n}\n");
  // With the one accepted difference checked above, the original text is put back so that a single
  // comparison covers the rest: the other four files match byte for byte, and no skill file is
  // left, as it would be an extra key.
  restored[".gemini/settings.json"] = before.at(".gemini/settings.json");
  EXPECT_EQ(restored, before);
}

TEST(SetupCli, ASettingsFileWithCommentsIsRefusedAndKept) {
  const ScratchDir scratch;
  const fs::path home = scratch.path();
  const std::string text = "{\n  // my theme\n  \"theme\": \"GitHub\"\n}\n";
  write_file(home / ".gemini/settings.json", text);
  const BinaryRun run = run_zelvane({"setup", "--agent", "gemini"}, in_home(home, home));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, fmt::format("error: {} is not valid JSON; fix it or add the server by hand: "
                                 "key must be a string at line 2 column 3\n",
                                 (home / ".gemini/settings.json").string()));
  EXPECT_EQ(read_file(home / ".gemini/settings.json"), text);
  EXPECT_FALSE(fs::exists(home / ".gemini/settings.json.zelvane.bak"));
}

TEST(DoctorCli, ATooOldCargoFailsTheDoctor) {
  const ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(home);
  // A script that answers with a fixed version stands in for cargo, so the outcome does not depend
  // on the cargo installed here. It needs the execute bit set below to be run from PATH.
  write_file(bin / "cargo", "#!/bin/sh\necho 'cargo 1.80.0 (376290515 2024-07-16)'\n");
  ::chmod((bin / "cargo").c_str(), 0755);
  BinaryOptions options = in_home(home, bin);
  // A toolchain chosen in the environment of the tests must not carry over into this run.
  options.unset_env.push_back("RUSTUP_TOOLCHAIN");

  const BinaryRun text = run_zelvane({"doctor"}, options);
  EXPECT_EQ(text.exit_code, 1) << text.err;
  // Where rustup has a new enough toolchain installed, the fix picks it rather than updating.
  const std::optional<std::string> installed = toolchain_for_generated_crates();
  // With a toolchain installed, the expected text stops just before the rustc version, which
  // differs between machines; without one, the whole line is fixed.
  const std::string fix = installed
                              ? "fix: export RUSTUP_TOOLCHAIN=" + *installed + " (installed, rustc "
                              : std::string("fix: rustup update stable\n");
  EXPECT_TRUE(text.out.starts_with(
      "outdated  cargo                   cargo 1.80.0 (376290515 2024-07-16); zelvane needs 1.97+\n"
      "                                  " +
      fix))
      << text.out;
  // The match begins at the line break, so cargo must be the sole entry in the list: other tools
  // absent from this machine do not count as required.
  EXPECT_TRUE(
      text.out.ends_with("\nSomething required is missing: cargo (outdated). Run the fix "
                         "commands above.\n"))
      << text.out;

  const BinaryRun report = run_zelvane({"doctor", "--json"}, options);
  EXPECT_EQ(report.exit_code, 1);
  const json::Value parsed = json::parse(report.out);
  ASSERT_EQ(parsed.as_object().size(), 1u);
  std::vector<std::string> names;
  for (const json::Value& row : parsed.find("checks")->as_array())
    names.push_back(row.find("name")->as_string());
  // The order is part of the expectation, because the checks below pick rows by position: 0 is
  // cargo, 14 to 18 run from `wasm32-unknown-unknown` to `Android build-tools`, and 19 to 21 are
  // the last three. A row inserted in the middle means moving those numbers too.
  EXPECT_EQ(names, (std::vector<std::string>{"cargo",
                                             "node",
                                             "python3",
                                             "cc",
                                             "go",
                                             "ruby",
                                             "java",
                                             "javac",
                                             "kotlinc",
                                             "php",
                                             "dotnet",
                                             "pwsh",
                                             "swiftc",
                                             "wasm-bindgen",
                                             "wasm32-unknown-unknown",
                                             "Android NDK",
                                             "Android Rust targets",
                                             "Android adb",
                                             "Android build-tools",
                                             "mcp server",
                                             "sandbox",
                                             "agents"}));
  const json::Array& rows = parsed.find("checks")->as_array();
  EXPECT_EQ(rows[0].find("status")->as_string(), "outdated");
  // The wasm and Android rows are never required, whatever this machine has.
  for (size_t i = 14; i < 19; ++i)
    EXPECT_FALSE(rows[i].find("required")->as_bool()) << json::to_string(rows[i]);
  EXPECT_EQ(rows[19].find("status")->as_string(), "ok") << json::to_string(rows[19]);
  // Whether bubblewrap can run depends on the machine; it is never required.
  EXPECT_FALSE(rows[20].find("required")->as_bool());
  // The scratch home has no agent's settings, so one `agents` row appears in place of rows per
  // agent, and it does not make the doctor fail.
  EXPECT_EQ(rows[21].find("status")->as_string(), "missing");
  EXPECT_FALSE(rows[21].find("required")->as_bool());

  // With a new enough toolchain only optional rows may fail.
  if (const std::optional<std::string> toolchain = toolchain_for_generated_crates()) {
    // Passing `home` as the program folder leaves the fake cargo off PATH, so the real one runs,
    // with the toolchain picked by the variable set next.
    BinaryOptions current = in_home(home, home);
    current.env["RUSTUP_TOOLCHAIN"] = *toolchain;
    const BinaryRun fine = run_zelvane({"doctor"}, current);
    EXPECT_EQ(fine.exit_code, 0) << fine.out;
    EXPECT_TRUE(
        fine.out.ends_with("\nEverything required is in place. Language runtimes and "
                           "wasm are optional: each matters only for the languages you "
                           "port.\n"));
  }
}

// The kotlinc row shows the version, as a JVM tool prints it after the JVM's warning, and rates a
// compiler older than 1.5, which lacks the library sources use, as outdated with the way out; it is
// optional either way.
TEST(DoctorCli, TheKotlinRowRatesACompilerOlderThanOneFiveOutdated) {
  const ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(home);
  // The versions sit around the limit of 1.5. `1.3-SNAPSHOT` has text where a third number would
  // be, 1.5.0 is the lowest accepted, and 2.1.0 has a minor number below 5 but a higher major one,
  // so a comparison of minor numbers alone would fail it.
  const struct {
    std::string version;
    std::string status;
    std::string detail;
    bool fixed;
  } kCases[] = {
      {"1.3-SNAPSHOT", "outdated", "info: kotlinc-jvm 1.3-SNAPSHOT (JRE 17); zelvane needs 1.5+",
       true},
      {"1.4.32", "outdated", "info: kotlinc-jvm 1.4.32 (JRE 17); zelvane needs 1.5+", true},
      {"1.5.0", "ok", "info: kotlinc-jvm 1.5.0 (JRE 17)", false},
      {"2.1.0", "ok", "info: kotlinc-jvm 2.1.0 (JRE 17)", false},
  };
  for (const auto& [version, status, detail, fixed] : kCases) {
    // Each round overwrites the script. Both lines go to standard error with the warning first, so
    // taking the first line of output as the version would give the wrong detail.
    write_file(bin / "kotlinc",
               "#!/bin/sh\n"
               "echo 'OpenJDK 64-Bit Server VM warning: Options -Xverify:none and -noverify were "
               "deprecated in JDK 13' >&2\n"
               "echo 'info: kotlinc-jvm " +
                   version + " (JRE 17)' >&2\n");
    ::chmod((bin / "kotlinc").c_str(), 0755);
    const BinaryRun report = run_zelvane({"doctor", "--json"}, in_home(home, bin));
    const json::Value parsed = json::parse(report.out);
    // Points into `parsed`, which lives until the end of the round; it stays null if the report
    // has no such row.
    const json::Value* row = nullptr;
    for (const json::Value& check : parsed.find("checks")->as_array())
      if (check.find("name")->as_string() == "kotlinc") row = &check;
    ASSERT_NE(row, nullptr) << report.out;
    EXPECT_EQ(row->find("status")->as_string(), status) << version;
    EXPECT_EQ(row->find("detail")->as_string(), detail);
    EXPECT_FALSE(row->find("required")->as_bool());
    // An accepted compiler still has the `fix` key, holding JSON null, so a reader of the report
    // can rely on the key being there.
    if (fixed)
      EXPECT_EQ(row->find("fix")->as_string(),
                "put kotlinc 1.5 or later first on PATH (for example `sdk install kotlin`): older "
                "ones lack `Char.code`, `concatToString` and the rest of Kotlin 1.4 and 1.5's "
                "library");
    else
      EXPECT_TRUE(row->find("fix")->is_null()) << json::to_string(*row);
  }
}

// A FIFO where a settings file or the rules file is read is refused at once instead of being
// waited on for a writer that never comes.
TEST(SetupCli, AFifoWhereAFileIsReadIsRefused) {
  const ScratchDir scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path repo = scratch.path() / "repo";
  // `mkfifo` creates no parent folders, so they have to exist first.
  fs::create_directories(home / ".claude");
  fs::create_directories(repo / "rust");
  ASSERT_EQ(::mkfifo((home / ".claude.json").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((repo / "rust/RULES.md").c_str(), 0644), 0);

  const BinaryRun setup = run_zelvane({"setup", "--agent", "claude"}, in_home(home, home));
  EXPECT_EQ(setup.exit_code, 2);
  EXPECT_EQ(setup.err, fmt::format("error: reading {}: not a regular file\n",
                                   (home / ".claude.json").string()));

  // Where setup stops with an error, the doctor still writes its whole report and puts the same
  // message into the agent's row.
  const BinaryRun doctor = run_zelvane({"doctor", "--json"}, in_home(home, home));
  EXPECT_EQ(doctor.exit_code, 1) << doctor.err;
  // Without this flag the loop would pass silently if the row were absent.
  bool found = false;
  const json::Value report = json::parse(doctor.out);
  for (const json::Value& row : report.find("checks")->as_array())
    if (row.find("name")->as_string() == "Claude Code mcp") {
      found = true;
      EXPECT_EQ(row.find("detail")->as_string(),
                fmt::format("reading {}: not a regular file", (home / ".claude.json").string()));
    }
  EXPECT_TRUE(found) << doctor.out;

  // Listing and adding are both tried, since adding reads the existing rules too and must be
  // refused in the same way.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rules", repo.string()},
        std::vector<std::string>{"rules", repo.string(), "--add", "keep zeros"}}) {
    const BinaryRun rules = run_zelvane(args);
    EXPECT_EQ(rules.exit_code, 2);
    EXPECT_EQ(rules.err, fmt::format("error: reading {}: not a regular file\n",
                                     (repo / "rust/RULES.md").string()));
  }
  // Checks the type and not just that the path exists: setup must not have replaced the FIFO with
  // a regular file.
  EXPECT_EQ(fs::status(home / ".claude.json").type(), fs::file_type::fifo);
}

TEST(RulesCli, AddsShowsAndSkips) {
  const ScratchDir scratch;
  // The second rule differs only by a doubled space. Runs of spaces count as one, so it is
  // reported as already present, in its single-spaced form, and the total stays at 1 even though
  // both came in the same command.
  const BinaryRun added = run_zelvane({"rules", scratch.path().string(), "--add",
                                       "keep trailing zeros", "--add", "keep  trailing zeros"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::string file = (scratch.path() / "rust/RULES.md").string();
  EXPECT_EQ(added.out, fmt::format("Added: keep trailing zeros\nAlready a rule: keep trailing "
                                   "zeros\n{} has 1 rule.\n",
                                   file));
  // With no folder argument, the command works on the current one and names the file relative to
  // it, `./rust/RULES.md`, where the run above printed the path built from its argument.
  BinaryOptions here;
  here.cwd = scratch.path();
  const BinaryRun shown = run_zelvane({"rules", "--json"}, here);
  EXPECT_EQ(shown.out,
            fmt::format("{{\n  \"file\": \"./rust/RULES.md\",\n  \"rules\": [\n    \"keep "
                        "trailing zeros\"\n  ],\n  \"added\": []\n}}\n"));
  // A rule of nothing but a space counts as having no text and is an error, not a skipped entry.
  const BinaryRun empty = run_zelvane({"rules", "--add", " "}, here);
  EXPECT_EQ(empty.exit_code, 2);
  EXPECT_EQ(empty.err, "error: a rule needs text\n");
}

}  // namespace
}  // namespace zelvane::testing
