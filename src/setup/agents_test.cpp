/*
 * Checks how the home folder, an agent's presence and the MCP start command are worked out. The
 * first two tests replace environment variables through a guard and the third passes plain path
 * strings, so the results do not depend on the agents installed on the machine.
 */
#include "setup/agents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/scratch.h"
#include "support/env_guard.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::setup {
namespace {

namespace fs = std::filesystem;

TEST(AgentsHome, HomeThenUserProfileThenAFailure) {
  testing::EnvGuard env;
  // An empty HOME counts as unset, so the lookup moves on to USERPROFILE.
  env.set("HOME", "");
  env.set("USERPROFILE", "/users/ann");
  EXPECT_EQ(home_dir(), fs::path("/users/ann"));
  env.set("HOME", "/home/bob");
  EXPECT_EQ(home_dir(), fs::path("/home/bob"));
  env.unset("HOME");
  env.set("USERPROFILE", "");
  EXPECT_EQ(testing::error_of([] { home_dir(); }), "no home directory (HOME is not set)");
}

TEST(AgentsPresence, AFolderInHomeOrACommandOnPath) {
  ScratchDir scratch("agents-presence");
  const fs::path home = scratch.path() / "home";
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(home / ".claude");
  testing::write_file(bin / "opencode.cmd", "");
  testing::EnvGuard env;
  // PATH is replaced, not extended, so a codex command installed on the machine cannot make the
  // Codex check below true.
  env.set("PATH", bin.string());
  EXPECT_TRUE(agent_is_present(Agent::Claude, home));    // folder, no command
  EXPECT_TRUE(agent_is_present(Agent::Opencode, home));  // no folder, command with .cmd
  EXPECT_FALSE(agent_is_present(Agent::Codex, home));
  EXPECT_EQ(agent_settings_file(Agent::Opencode, home), home / ".config/opencode/opencode.json");
  EXPECT_EQ(agent_skill_dir(Agent::Codex, home), home / ".codex/skills/zelvane");
  EXPECT_EQ(agent_skill_dir(Agent::Gemini, home), std::nullopt);
}

TEST(AgentsServerCommand, NpxCopiesRunThroughNpx) {
  const std::vector<std::string> npx{"/c", "npx", "-y", "zelvane@5.1.1", "mcp"};
  EXPECT_EQ(server_command("/home/a/.npm/_npx/1f2e/node_modules/.bin/zelvane"),
            (ServerCommand{"cmd", npx}));
  // Near misses: a component that merely starts with `_npx`, or differs from it in case, does not
  // count, so these paths are run directly with the one argument `mcp`.
  for (const std::string path :
       {"/home/a/_npx2/zelvane", "/home/a/_NPX/zelvane", "/usr/local/bin/zelvane"}) {
    EXPECT_EQ(server_command(path), (ServerCommand{path, {"mcp"}})) << path;
  }
}

}  // namespace
}  // namespace zelvane::setup
