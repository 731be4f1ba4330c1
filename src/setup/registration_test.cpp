/*
 * Checks how registrations and skill documents become doctor statuses, and how those statuses
 * become report rows. The first three tests call the judging functions directly, on entries and
 * documents built in memory or on a link in a scratch folder. The last test fills a scratch home
 * with settings files of several agents and compares the rows of `check_agents`, down to the
 * wording of detail and fix. That test steers the search for agents through HOME and PATH, so it
 * changes the process environment and does so through an EnvGuard.
 */
#include "setup/registration.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "json/write.h"
#include "mcp/skills.h"
#include "support/env_guard.h"
#include "support/file_tree.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(RegistrationJudge, ShapesOfAnEntry) {
  const std::string program = "/opt/zel/bin/zelvane";
  struct Case {
    std::optional<AgentRegistration> registration;
    DoctorStatus status;
  };
  using S = std::vector<std::string>;
  // An entry that still starts some zelvane with `mcp` is Outdated, even when it is disabled or
  // goes through npx. A url, another package name such as `zelvane-fork`, or an extra argument
  // makes it Foreign. The url decides even where command and args match the program.
  const Case cases[] = {
      {std::nullopt, DoctorStatus::Missing},
      {AgentRegistration{program, S{"mcp"}, false, false}, DoctorStatus::Ok},
      {AgentRegistration{"/other/zelvane", S{"mcp"}, false, false}, DoctorStatus::Outdated},
      {AgentRegistration{program, S{"mcp"}, false, true}, DoctorStatus::Outdated},
      {AgentRegistration{program, S{"mcp"}, true, false}, DoctorStatus::Foreign},
      {AgentRegistration{std::nullopt, S{}, true, false}, DoctorStatus::Foreign},
      {AgentRegistration{"npx", S{"-y", "zelvane@5.0.0", "mcp"}, false, false},
       DoctorStatus::Outdated},
      {AgentRegistration{"cmd", S{"/c", "npx", "-y", "zelvane", "mcp"}, false, false},
       DoctorStatus::Outdated},
      {AgentRegistration{"npx", S{"-y", "zelvane-fork", "mcp"}, false, false},
       DoctorStatus::Foreign},
      {AgentRegistration{program, S{"mcp", "--verbose"}, false, false}, DoctorStatus::Foreign},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_registration(c.registration, program), c.status)
        << (c.registration && c.registration->command ? *c.registration->command : "-");
  }
  // An npx copy is judged against the npx command setup would write for it.
  const std::string npx_copy = "/home/a/.npm/_npx/9/node_modules/.bin/zelvane";
  // The same `cmd /c npx` form was Outdated above for an installed program. It is Ok here because
  // the program's own path lies in an `_npx` folder.
  EXPECT_EQ(
      judge_registration(
          AgentRegistration{"cmd", S{"/c", "npx", "-y", "zelvane@5.1.1", "mcp"}, false, false},
          npx_copy),
      DoctorStatus::Ok);
}

TEST(RegistrationJudge, ALinkToTheProgramIsTheProgram) {
  ScratchDir scratch("registration-link");
  // An empty file is enough, since the program is not run and just its path matters.
  write_file(scratch.path() / "bin/zelvane", "");
  fs::create_symlink(scratch.path() / "bin/zelvane", scratch.path() / "link");
  // The scratch folder may itself lie behind a link, so the program path is resolved first. The
  // entry then differs from it as text and matches only once the link is followed.
  const std::string program = fs::canonical(scratch.path() / "bin/zelvane").string();
  EXPECT_EQ(
      judge_registration(AgentRegistration{(scratch.path() / "link").string(), {"mcp"}}, program),
      DoctorStatus::Ok);
}

TEST(RegistrationSkill, WholeMissingPartialOrSomeoneElses) {
  const auto files = mcp::skill_files();
  std::vector<std::optional<std::string>> same;
  // The documents go in the skill's order, because `judge_skill` gets no paths and can tell them
  // apart only by position.
  for (const mcp::SkillFile& file : files)
    same.emplace_back(std::string(file.text));
  EXPECT_EQ(judge_skill(same), DoctorStatus::Ok);

  std::vector<std::optional<std::string>> none(files.size());
  EXPECT_EQ(judge_skill(none), DoctorStatus::Missing);
  std::vector<std::optional<std::string>> only_go(files.size());
  // One unchanged document is enough to turn Missing into Outdated, even without the first one.
  // The index needs a skill of at least six files.
  only_go[5] = same[5];
  EXPECT_EQ(judge_skill(only_go), DoctorStatus::Outdated);

  std::vector<std::optional<std::string>> changed = same;
  // The front matter still names this skill, so old text counts as an outdated copy of ours.
  changed[0] = "---\nname: zelvane\ndescription: old\n---\n\nOld body.\n";
  EXPECT_EQ(judge_skill(changed), DoctorStatus::Outdated);
  // The right name in the body does not help once the front matter names another tool. The other
  // documents still match, so the first one alone decides.
  changed[0] = "---\nname: other-tool\n---\n\nname: zelvane\n";
  EXPECT_EQ(judge_skill(changed), DoctorStatus::Foreign);
  changed[0] = "\nname: zelvane\n";
  EXPECT_EQ(judge_skill(changed), DoctorStatus::Foreign);
}

TEST(RegistrationRows, RowsOfEachAgentFound) {
  ScratchDir scratch("registration-rows");
  const fs::path home = scratch.path();
  testing::EnvGuard env;
  env.set("HOME", home.string());
  // This folder is not created, so agent commands installed on the machine running the tests are
  // not found through PATH.
  env.set("PATH", (home / "no-bin").string());
  // The space in the path makes the fix commands below quote the program.
  const std::string program = "/opt/my tools/zelvane";

  const std::vector<DoctorCheck> none = check_agents(program);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(json::to_string(doctor_check_json(none[0])),
            R"({"name":"agents","status":"missing","required":false,"detail":"no coding agent )"
            R"(found (Claude Code, Codex, Cursor, Gemini CLI, OpenCode); the CLI works without )"
            R"(one","fix":"\"/opt/my tools/zelvane\" setup --agent claude"})");

  fs::create_directories(home / ".claude");  // no settings file
  // The header is left unclosed, so the file exists but does not parse.
  write_file(home / ".codex/config.toml", "[mcp_servers\n");
  write_file(home / ".cursor/mcp.json", " \n\n ");
  write_file(home / ".config/opencode/opencode.json",
             R"({"mcp": {"servers": {"zelvane": {"command": ["/opt/my tools/zelvane", "mcp"],)"
             R"( "disabled": true}}}})");
  write_file(home / ".gemini/settings.json", R"({"mcpServers": {"zelvane": {"url": "http://x"}}})");
  const std::vector<DoctorCheck> rows = check_agents(program);
  std::vector<std::string> names;
  for (const DoctorCheck& row : rows)
    names.push_back(row.name);
  // Cursor and Gemini CLI take no skill and give one row each. This order fixes the indices below:
  // 2 is the Codex server, 4 Cursor, 5 Gemini CLI and 6 OpenCode.
  EXPECT_EQ(names, (std::vector<std::string>{"Claude Code mcp", "Claude Code skill", "Codex mcp",
                                             "Codex skill", "Cursor mcp", "Gemini CLI mcp",
                                             "OpenCode mcp", "OpenCode skill"}));
  const std::string fix_claude = "\"/opt/my tools/zelvane\" setup --agent claude";
  EXPECT_EQ(rows[0].status, DoctorStatus::Missing);
  EXPECT_EQ(rows[0].detail,
            fmt::format("no `zelvane` server in {}", (home / ".claude.json").string()));
  EXPECT_EQ(rows[0].fix, fix_claude);
  EXPECT_EQ(rows[1].detail,
            fmt::format("{} not installed", (home / ".claude/skills/zelvane/SKILL.md").string()));
  // A file that does not parse is Foreign rather than Missing, and its fix asks for a hand edit
  // before `setup` is run.
  EXPECT_EQ(rows[2].status, DoctorStatus::Foreign);
  EXPECT_EQ(rows[2].detail,
            fmt::format("{} is not valid TOML", (home / ".codex/config.toml").string()));
  EXPECT_EQ(rows[2].fix, fmt::format("fix or remove the `zelvane` entry in {}, then run `\"/opt/my "
                                     "tools/zelvane\" setup --agent codex`",
                                     (home / ".codex/config.toml").string()));
  EXPECT_EQ(rows[4].status, DoctorStatus::Missing);  // blank JSON holds no entry
  EXPECT_EQ(rows[5].status, DoctorStatus::Foreign);
  EXPECT_EQ(rows[5].detail, fmt::format("`zelvane` in {} is not `/opt/my tools/zelvane mcp`",
                                        (home / ".gemini/settings.json").string()));
  // Command and args are right here, so the detail names the `disabled` flag as the reason.
  EXPECT_EQ(rows[6].status, DoctorStatus::Outdated);
  EXPECT_EQ(rows[6].detail, fmt::format("`zelvane` in {} is disabled",
                                        (home / ".config/opencode/opencode.json").string()));
  EXPECT_TRUE(std::ranges::all_of(rows, [](const DoctorCheck& row) { return row.required; }));

  // An empty HOME counts as not set. USERPROFILE goes too, so that no home folder can come from
  // there.
  env.set("HOME", "");
  env.unset("USERPROFILE");
  const std::vector<DoctorCheck> homeless = check_agents(program);
  ASSERT_EQ(homeless.size(), 1u);
  EXPECT_EQ(homeless[0].detail, "no home directory (HOME is not set)");
  EXPECT_EQ(homeless[0].fix, "set HOME");
}

}  // namespace
}  // namespace zelvane::setup
