// The help page of every command, compared with the golden files under testdata/cli/help/.
// After a deliberate change to a help text or the layout, refresh them with
//   ZELVANE_UPDATE_GOLDEN=1 ctest --preset debug -R CliHelp
// and review the diff of tests/testdata/cli/help/.
#include <gtest/gtest.h>

#include "cli/definition.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

using cli::Command;

constexpr std::string_view kGoldenDir = "tests/testdata/cli/help/";

// Colours depend on the environment; the goldens are plain.
const BinaryOptions kPlain{.unset_env = {"NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE", "TERM", "CI"}};

// Every command path below the top one, the top one first: {}, {"analyze"}, {"app", "record"}.
void collect_paths(const Command& command, std::vector<std::string>& prefix,
                   std::vector<std::vector<std::string>>& out) {
  out.push_back(prefix);
  for (const Command& sub : command.subcommands) {
    prefix.emplace_back(sub.name);
    collect_paths(sub, prefix, out);
    prefix.pop_back();
  }
}

std::vector<std::vector<std::string>> command_paths() {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> prefix;
  collect_paths(cli::cli_command(), prefix, out);
  return out;
}

std::string golden_name(const std::vector<std::string>& path, std::string_view suffix) {
  std::string name = "zelvane";
  for (const auto& word : path)
    name += "_" + word;
  return name + std::string(suffix) + ".txt";
}

// Runs of spaces and line breaks as one space, so wrapped text compares with the definition.
std::string squeeze(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

TEST(CliHelp, EveryCommandMatchesItsGolden) {
  for (const auto& path : command_paths()) {
    std::vector<std::string> args = path;
    args.push_back("--help");
    const BinaryRun long_help = run_zelvane(args, kPlain);
    EXPECT_EQ(long_help.exit_code, 0) << args.front();
    EXPECT_EQ(long_help.err, "");
    expect_golden(std::string(kGoldenDir) + golden_name(path, ""), long_help.out);
    // The short form differs only where words of a value enum have help of their own.
    args.back() = "-h";
    const BinaryRun short_help = run_zelvane(args, kPlain);
    EXPECT_EQ(short_help.exit_code, 0);
    if (short_help.out != long_help.out) {
      expect_golden(std::string(kGoldenDir) + golden_name(path, ".short"), short_help.out);
    }
  }
}

void expect_texts_shown(const Command& command, std::vector<std::string>& path) {
  const std::string page =
      squeeze(read_source_file(std::string(kGoldenDir) + golden_name(path, "")));
  EXPECT_NE(page.find(squeeze(command.about)), std::string::npos) << command.name;
  for (const cli::Arg& arg : command.args) {
    EXPECT_NE(page.find(squeeze(arg.help)), std::string::npos) << arg.id;
    if (arg.choices == nullptr || arg.hide_possible_values) continue;
    for (const cli::ValueWord& word : arg.choices->words) {
      EXPECT_NE(page.find(std::string(word.name)), std::string::npos) << word.name;
      if (!word.help.empty()) {
        EXPECT_NE(page.find(squeeze(word.help)), std::string::npos) << word.name;
      }
    }
  }
  for (const Command& sub : command.subcommands) {
    EXPECT_NE(page.find(squeeze(sub.about)), std::string::npos) << sub.name;
    path.emplace_back(sub.name);
    expect_texts_shown(sub, path);
    path.pop_back();
  }
}

TEST(CliHelp, EveryTextOfTheDefinitionIsShownWhole) {
  std::vector<std::string> path;
  expect_texts_shown(cli::cli_command(), path);
}

TEST(CliHelp, TopHelpEndsWithTheLoop) {
  const BinaryRun run = run_zelvane({"--help"}, kPlain);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.ends_with(
      "\nLoop per unit: analyze -> bridge -> record -> port src/port.rs -> build -> diff -> "
      "shadow (skip for PHP, C#, PowerShell, and Swift) -> gate\n"
      "Only the slow part: go --agent claude -- <workload>, then enable/disable and report\n"))
      << run.out;
  const std::string about = run.out.substr(0, run.out.find("\n\n"));
  EXPECT_EQ(squeeze(about),
            "Rewrite TypeScript/JavaScript, Python, C, Go, Ruby, Java, Kotlin, PHP, C#, "
            "PowerShell or Swift apps in Rust, one verified piece at a time");
  EXPECT_NE(run.out.find("\n\nUsage: zelvane <COMMAND>\n"), std::string::npos);
}

TEST(CliHelp, HelpSubcommandAtEveryLevel) {
  EXPECT_EQ(run_zelvane({"help"}, kPlain).out, run_zelvane({"--help"}, kPlain).out);
  const BinaryRun nested = run_zelvane({"help", "app", "record"}, kPlain);
  EXPECT_EQ(nested.exit_code, 0);
  EXPECT_EQ(nested.out, run_zelvane({"app", "record", "--help"}, kPlain).out);
  EXPECT_EQ(run_zelvane({"app", "help", "wire"}, kPlain).out,
            run_zelvane({"app", "wire", "--help"}, kPlain).out);
  EXPECT_EQ(run_zelvane({"obligations", "help", "waive"}, kPlain).out,
            run_zelvane({"obligations", "waive", "--help"}, kPlain).out);
}

}  // namespace
}  // namespace zelvane::testing
