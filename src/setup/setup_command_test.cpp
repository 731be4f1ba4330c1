/*
 * Runs `setup` against a scratch home folder and checks the returned outcome together with the
 * files left on disk. The fixture names the agents outright and passes its own home, so the search
 * for installed agents plays no part. A typical test writes a settings file, calls `run` or
 * `run_setup`, and compares the action words and the exact text afterwards. The expected strings
 * pin member order, layout and wording, so a change to the JSON printer or to a message shows up
 * here too.
 */
#include "setup/setup_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "json/read.h"
#include "json/write.h"
#include "mcp/skills.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The tests put no file at this path; it only has to turn up in the written entries.
constexpr std::string_view kProgram = "/opt/zel/bin/zelvane";

class SetupTest : public ::testing::Test {
 protected:
  ScratchDir scratch_{"setup-command"};
  // Initialised from `scratch_`, so it has to stay declared after it.
  const fs::path home_ = scratch_.path();

  // Backups stay on and dry run and removal stay off, as in the defaults, unless a test changes
  // the returned options.
  SetupOptions options(std::vector<Agent> agents) const {
    SetupOptions o;
    o.agents = std::move(agents);
    o.home = home_;
    o.program = std::string(kProgram);
    return o;
  }
  SetupOutcome run(std::vector<Agent> agents) const { return run_setup(options(agents)); }
  std::string settings(Agent agent) const { return read_file(agent_settings_file(agent, home_)); }
  void write_settings(Agent agent, std::string_view text) const {
    write_file(agent_settings_file(agent, home_), text);
  }
};

// Each agent's settings row comes first and its skill row, if it has one, second. For a single
// agent, index 0 is therefore the settings file and index 1 the skill.
std::vector<std::string> actions(const SetupOutcome& outcome) {
  std::vector<std::string> out;
  for (const SetupChange& change : outcome.changes)
    out.push_back(change.action);
  return out;
}

TEST_F(SetupTest, JsonEntriesKeepTheUsersKeysAndTakeTheAgentsShape) {
  // An empty `before` stands for no settings file at all, and `after` is the document in compact
  // form.
  struct Case {
    Agent agent;
    std::string before;
    std::string after;
  };
  const std::string cmd = R"("command": "/opt/zel/bin/zelvane")";
  // Members already there keep their place and new ones go to the end. In the second Claude case
  // `command` stays behind `env`, `url` is gone, and `args` and `type` follow.
  const Case cases[] = {
      // Claude: type and an empty env are added; an existing env stays as it is.
      {Agent::Claude, R"({"theme": "dark", "mcpServers": {"a": {"command": "x"}}, "n": 7})",
       R"({"theme":"dark","mcpServers":{"a":{"command":"x"},"zelvane":{"command":"/opt/zel/bin/zelvane","args":["mcp"],"type":"stdio","env":{}}},"n":7})"},
      {Agent::Claude,
       R"({"mcpServers": {"zelvane": {"env": {"A": "1"}, "command": "/old", "url": "u"}}})",
       R"({"mcpServers":{"zelvane":{"env":{"A":"1"},"command":"/opt/zel/bin/zelvane","args":["mcp"],"type":"stdio"}}})"},
      // Cursor: no type unless there was one, which becomes stdio.
      {Agent::Cursor, "  \n",
       R"({"mcpServers":{"zelvane":{"command":"/opt/zel/bin/zelvane","args":["mcp"]}}})"},
      {Agent::Cursor, R"({"mcpServers": {"zelvane": {"type": "sse"}}})",
       R"({"mcpServers":{"zelvane":{"type":"stdio","command":"/opt/zel/bin/zelvane","args":["mcp"]}}})"},
      // Gemini: a member that is not an object is replaced.
      {Agent::Gemini, R"({"mcpServers": {"zelvane": "old"}})",
       R"({"mcpServers":{"zelvane":{"command":"/opt/zel/bin/zelvane","args":["mcp"]}}})"},
      // OpenCode: `mcp` itself holds the servers when it has members and none named servers.
      {Agent::Opencode, R"({"mcp": {"other": {"type": "local"}}})",
       R"({"mcp":{"other":{"type":"local"},"zelvane":{"type":"local","command":["/opt/zel/bin/zelvane","mcp"]}}})"},
      {Agent::Opencode, R"({"mcp": {}})",
       R"({"mcp":{"servers":{"zelvane":{"type":"local","command":["/opt/zel/bin/zelvane","mcp"]}}}})"},
      {Agent::Opencode, "",
       R"({"mcp":{"servers":{"zelvane":{"type":"local","command":["/opt/zel/bin/zelvane","mcp"]}}}})"},
      {Agent::Opencode,
       R"({"mcp": {"servers": {"zelvane": {"disabled": true, "x": 1}}, "other": {}}})",
       R"({"mcp":{"servers":{"zelvane":{"x":1,"type":"local","command":["/opt/zel/bin/zelvane","mcp"]}},"other":{}}})"},
  };
  for (const Case& c : cases) {
    // Cases for the same agent share one file, so the text left by the case before has to be
    // deleted to start without a file.
    if (!c.before.empty())
      write_settings(c.agent, c.before);
    else
      fs::remove(agent_settings_file(c.agent, home_));
    SetupOptions o = options({c.agent});
    o.backup = false;
    run_setup(o);
    const std::string text = settings(c.agent);
    // The compact form compares members and their order without regard to spacing. The check after
    // it pins the layout on disk, with its closing newline.
    EXPECT_EQ(json::to_string(json::parse(text)), c.after) << c.before;
    EXPECT_EQ(text, json::to_pretty_string(json::parse(text)) + "\n");
  }
}

TEST_F(SetupTest, ASecondRunChangesNothingAndTheFirstBackupStays) {
  // The old path makes the settings row `updated`, while the skill is not there yet and is
  // `added`.
  write_settings(Agent::Claude, R"({"mcpServers": {"zelvane": {"command": "/old/zelvane"}}})");
  const SetupOutcome first = run({Agent::Claude});
  EXPECT_EQ(actions(first), (std::vector<std::string>{"updated", "added"}));
  const fs::path backup = home_ / ".claude.json.zelvane.bak";
  ASSERT_EQ(first.changes[0].backup, backup);
  // The backup holds the user's text as it was typed, not a reprinted form of it.
  EXPECT_EQ(read_file(backup), R"({"mcpServers": {"zelvane": {"command": "/old/zelvane"}}})");
  // "Claude Code" is 11 characters wide and the action column 9. `updated` is thus followed by two
  // blanks of padding and one separator, and the backup row starts with 2 + 11 + 1 = 14 blanks.
  EXPECT_EQ(print_setup_outcome(first),
            "Set up zelvane for Claude Code\n"
            "  Claude Code updated   " +
                (home_ / ".claude.json").string() +
                "\n"
                "              backup    " +
                backup.string() +
                "\n"
                "  Claude Code added     " +
                (home_ / ".claude/skills/zelvane/SKILL.md").string() +
                "\n\nThe agents run `/opt/zel/bin/zelvane mcp`. Restart them, then ask, for "
                "example:\n  \"Profile this repo's slowest workflow with zelvane and move the "
                "hot loop to Rust.\"\n");

  // A hand-made env is the user's: the entry still counts as set up.
  const std::string edited = settings(Agent::Claude);
  // Cuts the file off before the empty `env` and adds a new ending with its closing braces. This
  // relies on `env` being the last member of the last server, as `setup` has just written it.
  write_settings(Agent::Claude, edited.substr(0, edited.find("\"env\": {}")) +
                                    "\"env\": {\"DEBUG\": \"1\"}\n    }\n  }\n}\n");
  const std::string before = settings(Agent::Claude);
  const SetupOutcome second = run({Agent::Claude});
  // The entry is built over the existing one, so the user's `env` is on both sides of the
  // comparison and makes no difference.
  EXPECT_EQ(actions(second), (std::vector<std::string>{"unchanged", "unchanged"}));
  EXPECT_EQ(print_setup_outcome(second),
            "zelvane is already set up for Claude Code\n"
            "  Claude Code unchanged " +
                (home_ / ".claude.json").string() +
                "\n"
                "  Claude Code unchanged " +
                (home_ / ".claude/skills/zelvane/SKILL.md").string() + "\n");
  // Nothing is written for `unchanged`, so the hand-edited spacing stays, and no backup row
  // appears in the report above.
  EXPECT_EQ(settings(Agent::Claude), before);
  EXPECT_EQ(read_file(backup), R"({"mcpServers": {"zelvane": {"command": "/old/zelvane"}}})");
}

TEST_F(SetupTest, DryRunAndNoBackupWriteWhatTheySay) {
  write_settings(Agent::Cursor, "{}");
  SetupOptions dry = options({Agent::Cursor, Agent::Codex});
  dry.dry_run = true;
  const SetupOutcome planned = run_setup(dry);
  // Two agents give three rows, because Cursor takes no skill while Codex has a settings row and a
  // skill row.
  EXPECT_EQ(actions(planned), (std::vector<std::string>{"added", "added", "added"}));
  EXPECT_EQ(settings(Agent::Cursor), "{}");
  // A dry run must not create so much as the folder of a settings file.
  EXPECT_FALSE(fs::exists(home_ / ".codex"));
  EXPECT_FALSE(fs::exists(home_ / ".cursor/mcp.json.zelvane.bak"));
  // The first 35 characters reach two letters into the second agent's name, which shows that both
  // are listed in the order given.
  EXPECT_EQ(print_setup_outcome(planned).substr(0, 35), "Would set up zelvane for Cursor, Co");
  EXPECT_EQ(json::to_string(setup_outcome_json(planned)).substr(0, 71),
            R"({"command":"/opt/zel/bin/zelvane","args":["mcp"],"agents":["cursor","co)");
  // A real run with these options would back up Cursor's existing file, but a dry run does not
  // announce a backup.
  EXPECT_EQ(print_setup_outcome(planned).find("backup"), std::string::npos);

  SetupOptions plain = options({Agent::Cursor});
  plain.backup = false;
  const SetupOutcome written = run_setup(plain);
  EXPECT_EQ(written.changes[0].backup, std::nullopt);
  EXPECT_FALSE(fs::exists(home_ / ".cursor/mcp.json.zelvane.bak"));
  EXPECT_EQ(json::to_string(setup_outcome_json(written)).find("backup"), std::string::npos);
}

TEST_F(SetupTest, ALinkedSettingsFileStaysALink) {
  write_file(home_ / "dotfiles/cursor.json", "{}");
  fs::create_directories(home_ / ".cursor");
  fs::create_symlink(home_ / "dotfiles/cursor.json", home_ / ".cursor/mcp.json");
  const SetupOutcome outcome = run({Agent::Cursor});
  EXPECT_TRUE(fs::is_symlink(home_ / ".cursor/mcp.json"));
  // The new text is in the file the link points to, which the check above cannot tell by itself.
  EXPECT_NE(read_file(home_ / "dotfiles/cursor.json").find("\"zelvane\""), std::string::npos);
  // The backup stands beside the link and is a copy of the target's old contents.
  EXPECT_EQ(read_file(home_ / ".cursor/mcp.json.zelvane.bak"), "{}");
}

TEST_F(SetupTest, AgentsComeInTheOrderGivenOnceEach) {
  const SetupOutcome outcome = run({Agent::Codex, Agent::Claude, Agent::Codex});
  // The second Codex is dropped, so its files are handled once.
  EXPECT_EQ(outcome.agents, (std::vector<Agent>{Agent::Codex, Agent::Claude}));
}

TEST_F(SetupTest, CodexTomlKeepsCommentsAndTurnsAnInlineEntryIntoATable) {
  // The inline entry holds a key of the user's, `note`, and the odd spacing before `# keep` shows
  // whether untouched lines are kept as they are.
  const std::string before =
      "# mine\nmodel = \"o3\"   # keep\n\n[mcp_servers]\nzelvane = { command = \"x\", note = "
      "\"mine\" }\nother = { command = \"y\" }\n";
  write_settings(Agent::Codex, before);
  EXPECT_EQ(actions(run({Agent::Codex}))[0], "updated");
  const std::string after = settings(Agent::Codex);
  EXPECT_TRUE(after.starts_with("# mine\nmodel = \"o3\"   # keep\n")) << after;
  EXPECT_NE(after.find("[mcp_servers.zelvane]\n"), std::string::npos) << after;
  EXPECT_NE(after.find("note = \"mine\""), std::string::npos) << after;
  // `command` is replaced where it stood, before `note`, while `args` is new and comes last.
  EXPECT_NE(after.find("[mcp_servers.zelvane]\ncommand = \"/opt/zel/bin/zelvane\"\nnote = "
                       "\"mine\"\nargs = [\"mcp\"]\n"),
            std::string::npos)
      << after;
  // The editor has to accept its own output as current, and `note` must not count as a difference.
  EXPECT_EQ(actions(run({Agent::Codex}))[0], "unchanged");

  // A new file shows only the entry's own header, and removal gives the text back.
  const std::string plain = "# settings\nmodel = \"o3\"\n";
  write_settings(Agent::Codex, plain);
  run({Agent::Codex});
  EXPECT_EQ(settings(Agent::Codex),
            plain +
                "\n[mcp_servers.zelvane]\ncommand = \"/opt/zel/bin/zelvane\"\nargs = "
                "[\"mcp\"]\n");
  SetupOptions remove = options({Agent::Codex});
  remove.remove = true;
  // The run before also installed the skill, so two rows are removed.
  EXPECT_EQ(actions(run_setup(remove)), (std::vector<std::string>{"removed", "removed"}));
  EXPECT_EQ(settings(Agent::Codex), plain);
  // The folder held nothing but the skill's files, so it goes as well.
  EXPECT_FALSE(fs::exists(home_ / ".codex/skills/zelvane"));
}

TEST_F(SetupTest, SettingsThatCannotBeEditedStopTheRunAndStayUntouched) {
  struct Case {
    Agent agent;
    std::string text;
    std::string error;  // {} is the settings path
  };
  // In the Gemini case the two `ids` are the largest uint64 and the smallest int64 and still pass,
  // and `1e99999` stands in a string and is skipped. That leaves 184467440737095516160, ten times
  // 2 to the power of 64, as the number reported.
  const Case cases[] = {
      {Agent::Claude, "[]", "{} is not a JSON object; add the server by hand"},
      {Agent::Claude, "{\"a\": 1,}",
       "{} is not valid JSON; fix it or add the server by hand: trailing comma at line 1 column "
       "9"},
      {Agent::Cursor, R"({"mcpServers": []})",
       "`mcpServers` in {} is not an object; add the server by hand"},
      {Agent::Gemini,
       R"({"ids": [18446744073709551615, -9223372036854775808], "n": "1e99999",)"
       R"( "big": 184467440737095516160})",
       "{} holds the number 184467440737095516160, which would not be written back exactly; add "
       "the server by hand"},
      {Agent::Opencode, R"({"mcp": 1})", "`mcp` in {} is not an object; add the server by hand"},
      {Agent::Opencode, R"({"mcp": {"servers": 1}})",
       "`mcp.servers` in {} is not an object; add the server by hand"},
      {Agent::Codex, "mcp_servers = \"x\"\n", "`mcp_servers` in {} is not a table"},
      {Agent::Codex, "a = = 1\n", "{} is not valid TOML; fix it or add the server by hand: "},
  };
  for (const Case& c : cases) {
    write_settings(c.agent, c.text);
    const std::string path = agent_settings_file(c.agent, home_).string();
    std::string expected = c.error;
    // The scratch path is known only at run time, so it is filled into the expected text here.
    expected.replace(expected.find("{}"), 2, path);
    const std::string error = testing::error_of([&] { run({c.agent}); });
    // Only the start is compared, which leaves the TOML parser's own words after the last colon
    // open.
    EXPECT_TRUE(error.starts_with(expected)) << error;
    EXPECT_EQ(settings(c.agent), c.text);
    // The error comes before the write step, so there is no backup either.
    EXPECT_FALSE(fs::exists(path + ".zelvane.bak"));
  }
}

TEST_F(SetupTest, RemovalOfAWhitespaceFileIsAbsentAndWritesNothing) {
  write_settings(Agent::Gemini, " \n\t\n");
  SetupOptions remove = options({Agent::Gemini});
  remove.remove = true;
  const SetupOutcome outcome = run_setup(remove);
  // Gemini CLI takes no skill, so there is a single row. The blank text reads as an empty object
  // without an entry, and `absent` writes nothing, so the blanks are not replaced by `{}`.
  EXPECT_EQ(actions(outcome), (std::vector<std::string>{"absent"}));
  EXPECT_EQ(settings(Agent::Gemini), " \n\t\n");
  EXPECT_EQ(print_setup_outcome(outcome),
            "Removed zelvane from Gemini CLI\n  Gemini CLI absent    " +
                agent_settings_file(Agent::Gemini, home_).string() + "\n");
}

TEST_F(SetupTest, TheSkillIsWholeOrRewrittenAndRemovalSparesUserFiles) {
  const fs::path skill = home_ / ".config/opencode/skills/zelvane";
  const auto files = mcp::skill_files();
  // Starting at 1 leaves out SKILL.md, the first file. Some files are present but not all, so the
  // run reports `updated` instead of `added`.
  for (size_t i = 1; i < files.size(); ++i)
    write_file(skill / files[i].path, files[i].text);
  EXPECT_EQ(actions(run({Agent::Opencode}))[1], "updated");
  EXPECT_EQ(read_file(skill / "SKILL.md"), files[0].text);
  EXPECT_EQ(actions(run({Agent::Opencode}))[1], "unchanged");

  // This file is not part of the skill. It keeps the folder from being empty, so the folder
  // outlives the removal.
  write_file(skill / "notes.md", "mine");
  SetupOptions remove = options({Agent::Opencode});
  remove.remove = true;
  EXPECT_EQ(actions(run_setup(remove))[1], "removed");
  EXPECT_EQ(read_file(skill / "notes.md"), "mine");
  EXPECT_FALSE(fs::exists(skill / "languages"));
  // The folder is still there with the user's notes, but only the skill's own files count as
  // present.
  EXPECT_EQ(actions(run_setup(remove))[1], "absent");
}

}  // namespace
}  // namespace zelvane::setup
