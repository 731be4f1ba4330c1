/*
 * Checks the lifted dispatch text, the recognition of generated mains and the release settings by
 * comparing whole texts. The dispatch is also run through rustfmt when that is installed, as is
 * the lifted main. The recognition test derives its variants from the current generated main, so
 * it follows changes to that template.
 */
#include "lift/lifted_cli.h"

#include <gtest/gtest.h>

#include "front_door/cli_sources.h"
#include "support/cargo_shim.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;

TEST(LiftedCli, DispatchHasNoKillSwitchAndFormatsCleanly) {
  app_record::State state;
  // The names need converting: `Slug Maker` becomes `slug_maker`, and `type`, a Rust keyword,
  // becomes `unit_type`. The command with quotes checks the escaping in the match pattern.
  state.units.push_back({});
  state.units[0].name = "Slug Maker";
  state.units[0].commands = {"slugify", "say \"hi\""};
  state.units.push_back({});
  state.units[1].name = "type";
  state.units[1].commands = {"type"};
  const std::string units = lifted_cli_units_source(state);
  EXPECT_EQ(units,
            "//! Written by `zelvane app lift`: every command is answered in Rust.\n\n"
            "use std::process::ExitCode;\n\nuse clap::ArgMatches;\n\n"
            "mod slug_maker;\n"
            "mod unit_type;\n\n"
            "pub fn dispatch(command: &str, matches: &ArgMatches) -> Option<ExitCode> {\n"
            "    match command {\n"
            "        \"slugify\" | \"say \\\"hi\\\"\" => Some(slug_maker::run(command, matches)),\n"
            "        \"type\" => Some(unit_type::run(command, matches)),\n"
            "        _ => None,\n"
            "    }\n"
            "}\n");

  // The exact comparison above has already run, so without rustfmt only the layout check is
  // skipped.
  const std::optional<fs::path> rustfmt = testing::find_program("rustfmt");
  if (!rustfmt) GTEST_SKIP() << "rustfmt is not installed";
  // Already as rustfmt lays it out; through standard input, so rustfmt looks for no module file.
  for (const std::string& text : {std::string(lifted_cli_main_source()), units}) {
    testing::BinaryOptions options;
    options.stdin_text = text;
    const testing::BinaryRun formatted =
        testing::run_program(rustfmt->string(), {"--edition", "2024"}, options);
    // rustfmt fails on text it cannot parse, so this checks the syntax of both sources as well as
    // their layout.
    EXPECT_EQ(formatted.exit_code, 0) << text << "\n" << formatted.err;
    EXPECT_EQ(formatted.out, text);
  }
}

TEST(LiftedCli, RecognisesTheGeneratedMainWhateverItsLayout) {
  const std::string main(cli_main_source());
  // Two extra spaces after every line break change nothing but white space, so the result must
  // still count as generated.
  std::string reindented;
  for (const char c : main)
    reindented += c == '\n' ? std::string("\n  ") : std::string(1, c);
  // Builds the earlier form without the code under test: everything from the `if` up to the next
  // `{` gives way to the one-line condition. The brace itself stays, which is why the new text
  // ends in a space.
  std::string earlier = main;
  const size_t at = earlier.find("if std::env::var_os");
  ASSERT_NE(at, std::string::npos);
  earlier.replace(at, earlier.find('{', at) - at,
                  "if let Ok(matches) = cli::command().try_get_matches_from(&argv) ");
  // The extra statement goes in front of an existing `original::run`, so this main is both edited
  // and still calling the original.
  std::string edited = main;
  edited.insert(edited.find("original::run"), "eprintln!(\"x\");\n");

  struct Case {
    std::string text;
    bool generated;
  };
  // The lifted main does not count as generated, so lifting the same front door again does not
  // write over it.
  const Case cases[] = {{main, true},
                        {reindented, true},
                        {earlier, true},
                        {edited, false},
                        {std::string(lifted_cli_main_source()), false},
                        {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(is_generated_cli_main(c.text), c.generated) << c.text;

  // Only a hand-edited main that still reaches the original blocks the lift.
  EXPECT_FALSE(edited_cli_main_calls_original(main));
  EXPECT_FALSE(edited_cli_main_calls_original(reindented));
  EXPECT_TRUE(edited_cli_main_calls_original(edited));
  EXPECT_FALSE(edited_cli_main_calls_original(lifted_cli_main_source()));
  // The name occurs here only in a comment and a string, which scrubbing hides from the search.
  EXPECT_FALSE(edited_cli_main_calls_original(
      "// once called original::run\nfn main() { println!(\"original::run\"); }\n"));
}

TEST(LiftedCli, ReleaseProfileKeepsWhatIsThere) {
  struct Case {
    const char* before;
    const char* after;
  };
  // In the first case all the settings are missing and get added, and the comment on the name
  // survives. In the second `lto` and `rust-version` keep their values and only `codegen-units` is
  // new. In the third `release` is a number, so nothing changes.
  const Case cases[] = {
      {"[package]\nname = \"app\" # the binary\n",
       "[package]\nname = \"app\" # the binary\nrust-version = \"1.97\"\n\n[profile.release]\n"
       "lto = true\ncodegen-units = 1\n"},
      {"[package]\nname = \"app\"\nrust-version = \"1.80\"\n\n[profile.release]\nlto = \"thin\"\n",
       "[package]\nname = \"app\"\nrust-version = \"1.80\"\n\n[profile.release]\nlto = \"thin\"\n"
       "codegen-units = 1\n"},
      {"[package]\nname = \"app\"\nrust-version = \"1.80\"\n\n[profile]\nrelease = 3\n",
       "[package]\nname = \"app\"\nrust-version = \"1.80\"\n\n[profile]\nrelease = 3\n"},
  };
  for (const Case& c : cases) {
    toml::Document document = toml::Document::parse(c.before);
    pin_release_profile(document);
    EXPECT_EQ(document.to_string(), c.after) << c.before;
  }
}

}  // namespace
}  // namespace zelvane::front_door
