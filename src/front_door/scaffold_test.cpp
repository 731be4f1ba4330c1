/*
 * Tests the scaffolding of front doors from the inside out: crate names, commands and flags
 * derived from recorded calls, the generated parser and dispatch sources, and then whole runs of
 * `generate_front_door` in scratch folders. The whole runs write a configuration and recorded
 * cases first, because the scaffold is derived from them, and pass false for `check`, so nothing
 * is built or replayed. Generated text is mostly searched for the lines that matter instead of
 * being compared whole, while refusals are matched by their message and by what they leave on
 * disk.
 */
#include "front_door/scaffold.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "case_files/app_cases_json.h"
#include "case_files/cases_folder.h"
#include "codegen/common/naming.h"
#include "json/write.h"
#include "support/error_text.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {
namespace fs = std::filesystem;
using app_record::RecordedCall;
using testing::error_of;

// Letters are lower-cased, underscores stay, and other characters become hyphens, which are
// stripped at the ends. A name starting with a digit gets the prefix `app-`, and one with nothing
// left becomes `app`. `2048-` shows both steps: the hyphen goes, then the prefix comes. The split
// literal keeps the `c` of `code` from being read as part of the hex escape before it.
TEST(FrontDoorScaffold, CrateNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Tool", "my-tool"},
      {"my_tool.py", "my_tool-py"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
       "n-code"},
      {"My CLI!", "my-cli"},
      {"42", "app-42"},
      {"", "app"},
      {"--", "app"},
      {"2048-", "app-2048"},
  };
  for (const auto& [name, crate] : cases)
    EXPECT_EQ(crate_name(name), crate) << name;
}

// Flags are grouped by the command they follow, with the empty key for calls that have none, such
// as `--version`. A flag takes a value when it was written with `=`, as in `--filter=x`.
TEST(FrontDoorScaffold, CommandsAndFlagsFromTheSucceedingCases) {
  const std::vector<RecordedCall> calls = {
      {{"build", "--release"}, true},
      {{"build", "-v"}, true},
      {{"test", "--filter=x"}, true},
      {{"--version"}, true},
      {{"deploy", "--force"}, false},  // a failing case adds nothing
      {{"test", "--args", "--a.b", "--=x", "-ab", "-1", "--", "--after"}, true},
  };
  // The last `test` call mixes one usable flag, `--args`, with forms that must add nothing: a dot
  // in the name, an empty name, joined short flags, a number, and a flag after `--`.
  const DerivedCommands derived = derive_commands(calls, {});
  EXPECT_EQ(derived.commands, (std::vector<std::string>{"build", "test"}));
  EXPECT_TRUE(derived.notes.empty());
  FrontDoorOutcome outcome;
  outcome.flags = derived.flags;
  // The keys are the ids the parser will use: a short flag gets `short-v`, and `--args` gets
  // `flag-args` instead of its plain name.
  EXPECT_EQ(json::to_string(*to_json(outcome).find("flags")),
            R"({"":{"version":{"long":"version","short":null,"takes_value":false}},)"
            R"("build":{"release":{"long":"release","short":null,"takes_value":false},)"
            R"("short-v":{"long":null,"short":"v","takes_value":false}},)"
            R"("test":{"filter":{"long":"filter","short":null,"takes_value":true},)"
            R"("flag-args":{"long":"args","short":null,"takes_value":false}}})");

  // Given commands are taken as they are; nothing is inferred.
  const std::vector<std::string> given = {"test", "a", "test"};
  // The given names come back sorted and without the repeated `test`.
  EXPECT_EQ(derive_commands(calls, given).commands, (std::vector<std::string>{"a", "test"}));
}

// One successful call whose first word is plainly an argument makes every other first word
// doubtful, so no commands are inferred and a note tells the user how to name them.
TEST(FrontDoorScaffold, FreeFirstArgumentKeepsEveryCallAtTheRoot) {
  const std::vector<RecordedCall> one = {{{"input.txt", "--out=x"}, true}, {{"build"}, true}};
  const DerivedCommands derived = derive_commands(one, {});
  EXPECT_TRUE(derived.commands.empty());
  EXPECT_EQ(derived.notes,
            (std::vector<std::string>{
                "`input.txt` is a free first argument, so `build` is not treated as a command; "
                "pass `--command build` if it is."}));
  // With no command to hang on, the flag of `input.txt --out=x` belongs to the root, under the
  // empty key.
  EXPECT_TRUE(derived.flags.at("").at("out").takes_value);

  // Two doubtful words switch the note to its plural wording. `y.txt` belongs to a failing call
  // and is not mentioned.
  const std::vector<RecordedCall> two = {
      {{"x.txt"}, true}, {{"build"}, true}, {{"test"}, true}, {{"y.txt"}, false}};
  EXPECT_EQ(derive_commands(two, {}).notes,
            (std::vector<std::string>{
                "`x.txt` is a free first argument, so `build`, `test` are not treated as "
                "commands; pass `--command build --command test` if they are."}));
}

// A flag with a value becomes an appending argument, so repeats are kept, and one without becomes
// a counter.
TEST(FrontDoorScaffold, ParserDeclaresTheRecordedFlags) {
  CommandFlags flags;
  flags[""]["out"] = Flag{"out", std::nullopt, true};
  flags["build"]["short-v"] = Flag{std::nullopt, 'v', false};
  const std::vector<std::string> commands = {"build"};
  // The quotes in the name must arrive escaped in the generated Rust string, or the source would
  // not compile.
  const std::string text = cli_parser_source("my \"app\"", commands, flags);
  for (const char* line : {
           "use clap::{Arg, ArgAction, Command, value_parser};\n",
           "pub const ROOT: &str = \"my \\\"app\\\"\";\n",
           "        .disable_help_subcommand(true)\n",
           "        .arg(Arg::new(\"out\").long(\"out\").num_args(1).action(ArgAction::Append)"
           ".value_parser(value_parser!(OsString)))\n",
           "            Command::new(\"build\")\n",
           "                .arg(Arg::new(\"short-v\").short('v').action(ArgAction::Count))\n",
           "                .arg(rest())\n        )\n}\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // With no flags at all the import must leave out `ArgAction`, which nothing in the generated
  // source would use, and no subcommand may appear.
  const std::string plain = cli_parser_source("app", {}, {{"", {}}});
  EXPECT_NE(plain.find("use clap::{Arg, Command, value_parser};"), std::string::npos);
  EXPECT_EQ(plain.find(".subcommand"), std::string::npos);
}

// Each call breaks one rule, and the messages tell which check stopped it. The folder is shared by
// all the calls, so a refusal that left files behind would disturb the ones after it.
TEST(FrontDoorScaffold, RefusalsComeBeforeAnyFileIsWritten) {
  testing::ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  const std::vector<std::string> none;
  const std::vector<std::string> spaced = {"build tool"};
  const std::vector<std::string> digit = {"9x"};
  // Finding the text at position 0 means the message starts with it; whatever follows is left
  // open.
  EXPECT_EQ(error_of([&] {
              generate_front_door(root / "missing", none, false, false);
            }).rfind("no folder " + (root / "missing").string(), 0),
            0U);
  EXPECT_EQ(error_of([&] { generate_front_door(root, spaced, false, false); }),
            "`--command` `build tool` must be a word (letters, digits, `-`, `_`)");
  // A digit may not come first, although digits are among the characters the message lists.
  EXPECT_EQ(error_of([&] { generate_front_door(root, digit, false, false); }),
            "`--command` `9x` must be a word (letters, digits, `-`, `_`)");
  const std::vector<std::string> build = {"build"};
  // `build` is a valid word, so it is the library argument, set to true here, that causes the
  // refusal.
  EXPECT_EQ(error_of([&] { generate_front_door(root, build, true, false); }),
            "`--command` only applies to CLI front doors, not libraries");
  testing::write_file(root / "main.py", "if __name__ == \"__main__\":\n    print(1)\n");
  // The command list is empty and the repository holds a script, so the missing recording is what
  // is left to complain about.
  EXPECT_EQ(error_of([&] { generate_front_door(root, none, false, false); }),
            "no recorded cases in " + (root / "rust/app-cases").string() +
                ": run `zelvane app record` first (or --library if this cli is used as a "
                "library)");
  // Checked before the folder is created by hand below; a leftover `rust/app` would make each
  // later scaffold fail as already existing.
  EXPECT_FALSE(fs::exists(root / "rust/app"));

  // An existing front door is refused first, whatever else is wrong.
  fs::create_directories(root / "rust/app");
  EXPECT_EQ(error_of([&] { generate_front_door(root, spaced, false, false); }),
            (root / "rust/app").string() +
                " already exists; the front door is yours once scaffolded (remove it to scaffold "
                "again)");
}

// The application name holds a space and quotes on purpose, so the crate name and the TOML
// escaping are both put to the test by one scaffold.
TEST(FrontDoorScaffold, NoCheckWritesTheFilesAndNoReplay) {
  testing::ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  model::Config config = model::Config::new_app("tool \"x\"");
  config.run = {"python3", "tool.py", "todo.txt", "--log", "logs/run.log"};
  config.fresh = {"todo.txt", "logs"};
  app_record::write_app_config(root / "rust/app-cases", config);
  // This single recorded case is the source of the command `build` expected below, since none is
  // given to the call.
  testing::write_file(root / "rust/app-cases/build.toml",
                      "bin.name = \"tool\"\nargs = [\"build\"]\n");
  const FrontDoorOutcome outcome = generate_front_door(root, {}, false, false);
  // The list is compared in order, because the report names files in the order they are written.
  EXPECT_EQ(outcome.files,
            (std::vector<std::string>{"Cargo.toml", ".gitignore", "src/main.rs", "src/cli.rs",
                                      "src/original.rs", "src/units/mod.rs", "zelvane.json"}));
  EXPECT_EQ(outcome.commands, (std::vector<std::string>{"build"}));
  EXPECT_FALSE(outcome.replay);
  // The key is still present in the JSON when no replay ran, with null as its value.
  EXPECT_TRUE(to_json(outcome).find("replay")->is_null());
  // Reads the manifest back from disk, so the saved state and the returned report are shown to
  // agree.
  EXPECT_EQ(app_record::read_front_door_manifest(root).commands, outcome.commands);
  const std::string original = testing::read_file(root / "rust/app/src/original.rs");
  EXPECT_NE(original.find("\"tool.py\""), std::string::npos);
  // The fresh words are left to the working folder, which holds the run's copies.
  EXPECT_NE(original.find("const FRESH_WORDS: &[&str] = &[\"todo.txt\", \"logs/run.log\"];"),
            std::string::npos)
      << original;
  // The space and the first quote of `tool "x"` each become a hyphen and the closing quote is
  // stripped, giving `tool--x`. The description keeps the name as written, with its quotes escaped
  // for TOML.
  EXPECT_NE(
      testing::read_file(root / "rust/app/Cargo.toml")
          .find("name = \"tool--x\"\nversion = \"0.1.0\"\nedition = \"2024\"\n"
                "publish = false\ndescription = \"Front door for `tool \\\"x\\\"`, generated"),
      std::string::npos)
      << testing::read_file(root / "rust/app/Cargo.toml");
}

// Removing an earlier front door's tracked files leaves its ignored `target` behind: a scaffold
// goes into that folder and keeps the build output, but a folder holding anything else, or a
// `target` that is no folder of its own, is refused untouched.
TEST(FrontDoorScaffold, AFolderHoldingOnlyTheBuildOutputIsScaffoldedInto) {
  // One starting state of `rust/app`: `make` changes a folder that already holds
  // `target/debug/kept`, and `what` labels a failure.
  struct Leftover {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool refused;
  };
  const std::vector<Leftover> cases = {
      {"only target", [](const fs::path&) {}, false},
      {"a file beside target",
       [](const fs::path& app) { testing::write_file(app / "notes.md", "mine\n"); }, true},
      {"a folder beside target", [](const fs::path& app) { fs::create_directories(app / "src"); },
       true},
      {"target as a link",
       [](const fs::path& app) {
         // The real folder is moved away and linked back, so the same files can be reached and
         // only the kind of `target` differs.
         fs::rename(app / "target", app.parent_path() / "elsewhere");
         fs::create_directory_symlink(app.parent_path() / "elsewhere", app / "target");
       },
       true},
  };
  for (const Leftover& leftover : cases) {
    // A new folder for each row, since an accepted scaffold would make the rows after it fail as
    // already existing.
    testing::ScratchDir dir;
    const fs::path root = fs::canonical(dir.path());
    model::Config config = model::Config::new_app("tool");
    config.run = {"python3", "tool.py"};
    app_record::write_app_config(root / "rust/app-cases", config);
    testing::write_file(root / "rust/app-cases/build.toml",
                        "bin.name = \"tool\"\nargs = [\"build\"]\n");
    const fs::path app = root / "rust/app";
    testing::write_file(app / "target/debug/kept", "built\n");
    leftover.make(app);
    const std::string error =
        error_of([&] { generate_front_door(root, std::vector<std::string>{}, false, false); });
    if (leftover.refused) {
      EXPECT_EQ(error, app.string() +
                           " already exists; the front door is yours once scaffolded (remove it "
                           "to scaffold again)")
          << leftover.what;
      // The missing manifest shows that the refusal came before anything was written.
      EXPECT_FALSE(fs::exists(app / "Cargo.toml")) << leftover.what;
    } else {
      EXPECT_EQ(error, "no error") << leftover.what;
      EXPECT_TRUE(fs::exists(app / "Cargo.toml")) << leftover.what;
      // Reading the old file back shows that the build output survived the scaffold.
      EXPECT_EQ(testing::read_file(app / "target/debug/kept"), "built\n") << leftover.what;
    }
  }
}

// The stub names the crate twice: as the identifier `my_unit_rs`, which Rust paths need, and as
// the package name `my-unit-rs`.
TEST(FrontDoorScaffold, GlueStubStaysPendingThroughReformatting) {
  const std::string stub = cli_glue_stub("my-unit-rs");
  EXPECT_NE(stub.find("call my_unit_rs::port"), std::string::npos);
  EXPECT_NE(stub.find("`my-unit-rs`"), std::string::npos);
  EXPECT_TRUE(glue_pending(stub));
  // A formatter may break the macro call over several lines, and the glue must still count as
  // pending until the call is replaced.
  EXPECT_TRUE(glue_pending("unimplemented!(\n    \"glue for `x`\")"));
  EXPECT_FALSE(glue_pending("crate::original::run(&argv[1..])"));
}

// Each unit gets one module declaration and one match arm that joins its commands. With no units
// there must be no declaration, since it would name a module file that does not exist.
TEST(FrontDoorScaffold, DispatchModuleRoutesWiredCommandsBehindTheirSwitch) {
  EXPECT_EQ(cli_units_module_source({}).find("mod "), std::string::npos);
  app_record::WiredUnit a{
      "text-case", "text-case-rs",          "../text-case-rs", {"lower", "upper"},
      {},          "ZELVANE_UNIT_TEXT_CASE"};
  app_record::WiredUnit b{"sum", "sum-rs", "../sum-rs", {"add"}, {}, "ZELVANE_UNIT_SUM"};
  const std::vector<app_record::WiredUnit> units = {a, b};
  const std::string text = cli_units_module_source(units);
  // Declarations follow the order of the units, and `text-case` turns into the identifier
  // `text_case`.
  EXPECT_NE(text.find("mod text_case;\nmod sum;\n"), std::string::npos) << text;
  // The guard takes the kill switch without its common beginning: `ZELVANE_UNIT_TEXT_CASE` is
  // asked for as `TEXT_CASE`. When the guard says the command is sent to the original, the arm
  // does not match.
  EXPECT_NE(text.find("\"lower\" | \"upper\" if !sent_to_original(\"TEXT_CASE\") => "
                      "Some(text_case::run(command, matches)),"),
            std::string::npos)
      << text;
  // Commands no unit has taken over, and those whose guard fails, end here.
  EXPECT_NE(text.find("_ => None,"), std::string::npos);

  // A unit whose name starts with a digit or is a keyword gets the module name `app wire` gives
  // its glue file.
  app_record::WiredUnit digit{"9lives", "9lives-rs", "../9lives-rs",
                              {"purr"}, {},          "ZELVANE_UNIT_9LIVES"};
  // `type` is a Rust keyword, so the plain name could not be declared as a module.
  app_record::WiredUnit keyword{"type", "type-rs", "../type-rs", {"kind"}, {}, "ZELVANE_UNIT_TYPE"};
  const std::vector<app_record::WiredUnit> odd = {digit, keyword};
  const std::string named = cli_units_module_source(odd);
  // The expected name comes from the shared naming function, so the declaration and the glue file
  // cannot drift apart unnoticed.
  for (const app_record::WiredUnit& unit : odd)
    EXPECT_NE(named.find("mod " + codegen::rust_module_ident(unit.name) + ";\n"), std::string::npos)
        << named;
}

// A new configuration has an empty command and a timeout of 30 seconds. It carries no `http`
// section, which is what would make it a server.
TEST(FrontDoorScaffold, NewAppConfigurationIsACommandLineOne) {
  EXPECT_EQ(json::to_string(app_record::config_json(model::Config::new_app("app"))),
            R"({"schema":"zelvane/app-cases@1","name":"app","run":[],"timeout_secs":30})");
}

// The report is built by hand, so the text is tested without touching the disk; the folder it
// names need not exist.
TEST(FrontDoorScaffold, TextReportNamesTheFilesNotesAndNextStep) {
  FrontDoorOutcome outcome;
  outcome.dir = "/r/rust/app";
  outcome.binary = "tool";
  outcome.files = {"Cargo.toml", "zelvane.json"};
  outcome.notes = {"a note"};
  // An empty command list has its own wording. The repository name holds a space and is therefore
  // quoted in the suggested command, so that it can be pasted into a shell as one word.
  EXPECT_EQ(front_door_text(outcome, "my repo"),
            "Created /r/rust/app (binary `tool`), commands: none (one root command)\n"
            "  Cargo.toml\n  zelvane.json\n- a note\n"
            "Every command runs the original. After a unit passes gate: zelvane app wire "
            "'my repo' <unit> --command <name>\n");
  outcome.commands = {"build", "test"};
  // The first line is 59 characters long including its line break, so exactly that line is
  // compared.
  EXPECT_EQ(front_door_text(outcome, ".").substr(0, 59),
            "Created /r/rust/app (binary `tool`), commands: build, test\n");
}

// Covers the server side of the scaffold: the two refusals that apply to it, then the routes,
// files and dependencies it produces. The same configuration object is changed and saved again
// between the calls.
TEST(FrontDoorScaffold, ServerRoutesAreTheDistinctRecordedRequestsWithoutQueries) {
  testing::ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  model::Config config = model::Config::new_app("shop");
  config.run = {"python3", "app.py"};
  // The presence of this section, even with its defaults, makes the recording a server's.
  config.http = model::HttpConfig{};
  app_record::write_app_config(root / "rust/app-cases", config);
  const auto write_case = [&](std::string_view name, std::string_view method,
                              std::string_view path) {
    testing::write_file(root / "rust/app-cases/http" / (std::string(name) + ".toml"),
                        fmt::format("[request]\nmethod = \"{}\"\npath = \"{}\"\n\n"
                                    "[response]\nstatus = 200\n",
                                    method, path));
  };
  // `/users?page=2` and `/users` become one route once the query is dropped, so four cases give
  // three routes. `POST /users` stays apart by its method, and `/users/7` stays literal: no
  // parameter is inferred from it.
  write_case("a", "GET", "/users?page=2");
  write_case("b", "GET", "/users");
  write_case("c", "POST", "/users");
  write_case("d", "GET", "/users/7?x=1");

  const std::vector<std::string> build = {"build"};
  EXPECT_EQ(error_of([&] { generate_front_door(root, build, false, false); }),
            "`--command` only applies to CLI front doors, not HTTP servers");
  // A fixed port is refused, because the front door has to start the original on a port it picks
  // itself.
  config.http->port = 8000;
  app_record::write_app_config(root / "rust/app-cases", config);
  EXPECT_EQ(error_of([&] { generate_front_door(root, {}, false, false); }),
            "the front door starts the original on a port of its own: make the original take its "
            "port from PORT or `{port}` in its command, then record again without --port");
  // Without the port the same recording is accepted, so the port alone caused the refusal.
  config.http->port.reset();
  app_record::write_app_config(root / "rust/app-cases", config);
  // Neither refusal may leave a folder behind, or the scaffold that follows would be refused as
  // already existing.
  EXPECT_FALSE(fs::exists(root / "rust/app"));

  const FrontDoorOutcome outcome = generate_front_door(root, {}, false, false);
  const std::vector<std::string> routes = {"GET /users", "POST /users", "GET /users/7"};
  EXPECT_EQ(outcome.routes, routes);
  EXPECT_EQ(outcome.binary, "shop");
  // The list has no `src/cli.rs`, since a server front door has no command line parser to
  // generate.
  EXPECT_EQ(outcome.files,
            (std::vector<std::string>{"Cargo.toml", ".gitignore", "src/main.rs", "src/original.rs",
                                      "src/units/mod.rs", "zelvane.json"}));
  // The saved state must carry the server kind and the routes and no commands, as later steps read
  // it from disk.
  const app_record::State state = app_record::read_front_door_manifest(root);
  EXPECT_EQ(state.kind, app_record::FrontDoorKind::Http);
  EXPECT_EQ(state.routes, routes);
  EXPECT_TRUE(state.commands.empty());
  EXPECT_NE(testing::read_file(root / "rust/app/Cargo.toml")
                .find("[dependencies]\naxum = \"0.8\"\nreqwest = { version = \"0.12.4\", "
                      "default-features = false }\n"),
            std::string::npos);
  // The text report lists the routes as recorded requests, in the order of the state.
  EXPECT_NE(front_door_text(outcome, ".").find("requests recorded: GET /users, POST /users"),
            std::string::npos);
}

}  // namespace
}  // namespace zelvane::front_door
