/*
 * Drives `call_tool` with arguments written as JSON text and a runner that stores the command
 * record instead of executing it. One call passes from the JSON through the tool's argument checks
 * into a `cli::Commands` value, and what the runner prints or offers comes back as the report. The
 * tests cover that path in order: refused arguments, the filled-in records, the choice of report,
 * and an `app_lift` answer that is turned into an error.
 */
#include "mcp/call_frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "base/console.h"
#include "json/read.h"
#include "mcp/arms.h"
#include "support/error_text.h"

namespace zelvane::mcp {
namespace {

using testing::error_of;

// Runs a tool with a runner that keeps the command it was handed and prints `printed`.
struct Recorder {
  // Empty until the runner is reached, which is how a test tells a refusal from a run. A later
  // call overwrites it.
  std::optional<cli::Commands> command;
  std::string name;
  std::string printed = "{}";
  // When set, the runner offers this text as the report after it has printed `printed`, so both
  // sources exist for the same call.
  std::optional<std::string> offered;

  // The arguments are parsed before `call_tool` is entered, so malformed JSON would fail in the
  // parser and not test the tool. The runner captures `this` and returns 0, so the outcome depends
  // on the arguments and on the text alone, not on an exit status.
  json::Value call(std::string_view tool, std::string_view arguments) {
    CommandRunner run = [this](std::string_view command_name, const cli::Commands& c) {
      name = command_name;
      command = c;
      print_out(printed);
      if (offered) offer_report(*offered);
      return 0;
    };
    return call_tool(tool, json::parse(arguments), run);
  }
  // Drops the report and gives back only the message of the error that the call raised.
  std::string failure(std::string_view tool, std::string_view arguments) {
    return error_of([&] { call(tool, arguments); });
  }
};

TEST(CallFrame, RefusedArgumentsNameTheKeyAndTheValue) {
  struct Case {
    std::string_view tool;
    std::string_view arguments;
    // The whole message, compared for equality, so a change of wording in an argument check has to
    // be made here too.
    std::string_view want;
  };
  // Arguments that are null or an array, and a member that is null, count as a missing key. Some
  // rows fix an order: `{"timeout": 0}` reports the missing `repo`, not the bad timeout. Others
  // sit on a limit: port 65536 is one above the largest accepted, and api 4294967296 is 2^32, one
  // more than 32 unsigned bits hold. A `count` of 3.0 is refused although its value is whole, and
  // the message keeps the spelling `3.0`.
  const Case cases[] = {
      {"gate", "null", "missing `crate`"},
      {"gate", "[1]", "missing `crate`"},
      {"gate", R"({"crate": null})", "missing `crate`"},
      {"gate", R"({"crate": 5})", "`crate` must be a string, not 5"},
      {"Gate", "{}", "unknown tool `Gate`"},
      {"", "{}", "unknown tool ``"},
      {"app_record", R"({"repo": "r", "timeout": 0})",
       "`timeout` must be at least 1 second, not 0"},
      {"app_record", R"({"repo": "r", "timeout": -3})",
       "`timeout` must be at least 1 second, not -3"},
      {"app_record", R"({"repo": "r", "timeout": 2.5})",
       "`timeout` must be a whole number of seconds, not 2.5"},
      {"app_record", R"({"repo": "r", "timeout": "30"})",
       "`timeout` must be a whole number of seconds, not \"30\""},
      {"app_record", R"({"repo": "r", "port": 65536})", "`port` must be at most 65535"},
      {"app_record", R"({"repo": "r", "port": -1})",
       "`port` must be a non-negative integer, not -1"},
      {"app_record", R"({"repo": "r", "pace": -1})",
       "`pace` must be a non-negative integer, not -1"},
      {"app_record", R"({"timeout": 0})", "missing `repo`"},
      {"go", R"({"command": ["x"], "root": "r", "count": 3.0})",
       "`count` must be a non-negative integer, not 3.0"},
      {"go", R"({"root": "r"})", "missing `command`"},
      {"go", R"({"command": [], "root": "r"})", "missing `command`"},
      {"record", R"({"crate": "c", "profile": "ios"})",
       "`profile` must be \"host\" or \"android\", not \"ios\""},
      {"record", R"({"crate": "c", "profile": "Android"})",
       "`profile` must be \"host\" or \"android\", not \"Android\""},
      {"record", R"({"crate": "c", "node_args": "--import=tsx"})",
       "`node_args` must be an array of strings"},
      {"record", R"({"crate": "c", "node_args": ["--import=tsx", 1]})",
       "`node_args` must be an array of strings"},
      {"record", R"({"crate": "c", "device": "d"})", "`device` needs profile `android`"},
      {"record", R"({"crate": "c", "float_tolerance": 1})",
       "--float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not 1"},
      {"record", R"({"crate": "c", "sandbox": true, "test_command": ["pytest"]})",
       "`--sandbox` does not combine with `--from-tests`: the project's own test suite would run "
       "outside the sandbox (and TS/JS capture edits the unit's files for the run). Use one or the "
       "other"},
      {"analyze", R"({"root": "r", "lang": "rust"})",
       "`lang` must be a language name, not \"rust\": unknown language `rust`, expected one of "
       "ts, python, c, go, ruby, java, kotlin, php, csharp, powershell, swift"},
      {"selftest", R"({"lang": ["python", "rust"]})",
       "`lang` must be language names: unknown language `rust`, expected one of ts, python, c, "
       "go, ruby, java, kotlin, php, csharp, powershell, swift"},
      {"bridge", R"({"kind": "Napi"})", "`kind` must be \"napi\" or \"wasm\", not \"Napi\""},
      {"bridge", R"({"kind": 1})", "`kind` must be \"napi\" or \"wasm\", not 1"},
      {"bridge", R"({"root": "r", "unit": "u", "allocator": "rusty-alloc"})",
       "`allocator` must be \"mimalloc\" or \"rusty_alloc\", not \"rusty-alloc\""},
      {"build", R"({"crate": "c", "api": 26})",
       "`abi`, `api`, `ndk` and `jni_libs` need profile `android`"},
      {"build", R"({"crate": "c", "profile": "android", "abi": "x86"})",
       "`abi` must be an array of Android ABI names"},
      {"build", R"({"crate": "c", "profile": "android", "api": 26.5})",
       "`api` must be a non-negative integer"},
      {"build", R"({"crate": "c", "profile": "android", "api": 4294967296})", "`api` is too large"},
      {"diff", R"({"crate": "c", "jni_libs": "l"})",
       "`device` and `jni_libs` need profile `android`"},
      {"fuzz", R"({"crate": "c", "time": -1})",
       "`time` must be 0 or more seconds (0 runs one round), not -1"},
      {"fuzz", R"({"crate": "c", "time": 1e30})", "`time` is too large"},
      {"fuzz", R"({"crate": "c", "keep": "some"})",
       "`keep` must be \"mismatches\" or \"all\", not \"some\""},
      {"enable", R"({"crate": "c", "partial": true, "force": true})",
       "`partial` cannot be combined with `only` or `force`"},
      {"enable", R"({"crate": ""})", "cannot make an empty path absolute"},
      {"shadow", R"({"out": 5})", "`out` must be a string, not 5"},
      {"map", R"({"crates": "x"})", "`crates` must be an array of strings"},
      {"obligations_fallbacks", R"({"repo": "r", "journals": []})",
       "missing `journals` (at least one file)"},
      {"obligations_fallbacks", R"({"repo": "r", "journals": "j"})",
       "`journals` must be an array of strings"},
      {"obligations_fallbacks", R"({"repo": "r", "journals": ["j"], "inputs": 3})",
       "`inputs` must be a string, not 3"},
  };
  for (const Case& c : cases) {
    // A new recorder for each row keeps `command` empty at the start, so the second check can't
    // see a command left by an earlier row.
    Recorder recorder;
    EXPECT_EQ(recorder.failure(c.tool, c.arguments), c.want) << c.tool << " " << c.arguments;
    EXPECT_FALSE(recorder.command) << c.tool << " ran with " << c.arguments;
  }
}

// One recorder serves all the calls here. The references taken with `std::get` point into
// `recorder.command`, which the next call overwrites, so the checks on a record have to stand
// before the following call.
TEST(CallFrame, ArgumentsBecomeTheCommandLinesRecordWithTheToolsDefaults) {
  Recorder recorder;
  // An `agent` of blanks counts as not given, while an empty `function` is kept as an empty
  // string. The unknown key `verbose` is ignored, not refused.
  recorder.call("go", R"({"command": ["node", "app.js"], "root": "r", "agent": "   ",
                          "function": "", "verbose": true})");
  EXPECT_EQ(recorder.name, "go");
  const auto& go = std::get<cli::Go>(*recorder.command);
  // Neither `count` nor `min_cases` was passed, so these are the tool's defaults; `rounds` has
  // none and stays unset.
  EXPECT_EQ(go.count, 200u);
  EXPECT_EQ(go.min_cases, 20u);
  EXPECT_FALSE(go.rounds);
  EXPECT_FALSE(go.agent);
  EXPECT_EQ(go.function, "");
  EXPECT_TRUE(go.json);

  // Switches with a positive and a negative flag have three states. `ignore_key_order: false` sets
  // only the negative flag, and the omitted `messages` sets neither. A tolerance of 0 is the
  // lowest one accepted, and giving `test_command` turns on `from_tests`.
  recorder.call("record", R"({"crate": "c", "ignore_key_order": false, "pin_clock": true,
                              "float_tolerance": 0, "test_command": ["pytest"]})");
  const auto& record = std::get<cli::Record>(*recorder.command);
  EXPECT_TRUE(record.no_ignore_key_order);
  EXPECT_FALSE(record.ignore_key_order);
  EXPECT_FALSE(record.messages || record.no_messages);
  EXPECT_TRUE(record.pin_clock);
  EXPECT_EQ(record.float_tolerance, 0.0);
  EXPECT_EQ(record.count, 200u);
  EXPECT_TRUE(record.from_tests);

  // The empty `args` list is not the same as an absent one: it sets `no_args`. The omitted `fresh`
  // leaves `no_fresh` off, while an explicit false for `traps` and `http` sets their negative
  // flags. The runner gets the name with a space, `app record`.
  recorder.call("app_record", R"({"repo": "r", "args": [], "traps": false, "http": false})");
  EXPECT_EQ(recorder.name, "app record");
  // The app commands are nested: the outer variant holds `cli::App`, whose own `command` variant
  // holds the record.
  const auto& app = std::get<cli::app::Record>(std::get<cli::App>(*recorder.command).command);
  EXPECT_TRUE(app.no_args);
  EXPECT_FALSE(app.no_fresh);
  EXPECT_TRUE(app.no_traps);
  EXPECT_TRUE(app.no_http);
  EXPECT_FALSE(app.timeout);

  // The gate runs cargo from inside the crate, where a path relative to the server's folder
  // names nothing.
  recorder.call("gate", R"({"crate": "c"})");
  EXPECT_EQ(std::get<cli::Gate>(*recorder.command).held_out_cases, 50u);
  EXPECT_EQ(std::get<cli::Gate>(*recorder.command).crate_dir,
            std::filesystem::current_path() / "c");

  // Both `crate` and `out` are made absolute against the current folder.
  recorder.call("report", R"({"crate": "c", "out": "r"})");
  const auto& report = std::get<cli::Report>(*recorder.command);
  EXPECT_EQ(report.crate_dir, std::filesystem::current_path() / "c");
  EXPECT_EQ(report.out, std::filesystem::current_path() / "r");
  EXPECT_EQ(report.min_ms, 200u);

  recorder.call("selftest", R"({"lang": ["python", "go"]})");
  EXPECT_EQ(std::get<cli::Selftest>(*recorder.command).lang,
            (std::vector<Language>{Language::Python, Language::Go}));

  // A language may also come as an object with the name as its key and null as its value, with the
  // same result as the plain string.
  recorder.call("analyze", R"({"root": "r", "lang": {"python": null}})");
  EXPECT_EQ(std::get<cli::Analyze>(*recorder.command).lang, Language::Python);

  // The highest port accepted; the refusal table holds the next number up.
  recorder.call("app_replay", R"({"repo": "r", "port": 65535})");
  EXPECT_EQ(std::get<cli::app::Replay>(std::get<cli::App>(*recorder.command).command).port, 65535);
}

// Covers the three forms a report takes: printed JSON is parsed, an offered report replaces it,
// and printed text that is not JSON is wrapped as `{"text": ...}` with its line break kept.
TEST(CallFrame, TheReportIsWhatTheCommandOfferedOrPrinted) {
  Recorder recorder;
  recorder.printed = "{\"b\": 1, \"a\": 2}\n";
  EXPECT_EQ(recorder.call("gate", R"({"crate": "c"})"), json::parse(R"({"b": 1, "a": 2})"));
  // `printed` still holds valid JSON from the step before, so this result shows that the offered
  // report wins over it.
  recorder.offered = R"({"offered": true})";
  EXPECT_EQ(recorder.call("gate", R"({"crate": "c"})"), json::parse(R"({"offered": true})"));
  // Without the reset the offered report would also answer the `build` call, and the plain text
  // would not be looked at.
  recorder.offered.reset();
  recorder.printed = "Built target/x.so\n";
  EXPECT_EQ(recorder.call("build", R"({"crate": "c"})"),
            json::parse(R"({"text": "Built target/x.so\n"})"));
}

TEST(CallFrame, ALiftHeldUpByTheObligationsIsRefusedWithEveryBlocker) {
  Recorder recorder;
  // Only the second blocker speaks of the obligations, yet the expected error lists both, one to a
  // line in their original order.
  recorder.printed =
      R"({"lifted": false, "blockers": ["replay fails", "2 uncovered; `zelvane obligations r --check` lists them all"]})";
  EXPECT_EQ(recorder.failure("app_lift", R"({"repo": "r"})"),
            "app lift is refused, the obligations are not settled; every blocker:\nreplay "
            "fails\n2 uncovered; `zelvane obligations r --check` lists them all");
  // Blockers of other kinds are an ordinary answer.
  recorder.printed = R"({"lifted": false, "blockers": ["replay fails"]})";
  EXPECT_EQ(recorder.call("app_lift", R"({"repo": "r"})"), json::parse(recorder.printed));
  // The unchecked-obligations prefix counts only whole.
  const std::string exact = "the obligations could not be checked: ";
  // Calls the arm directly with the prefix cut by its last character, the space after the colon.
  // That is no longer a match, so the value is returned and nothing is thrown.
  json::Value held = arms::lift_result_or_refusal(json::Object{
      {"lifted", false}, {"blockers", json::Array{exact.substr(0, exact.size() - 1)}}});
  EXPECT_EQ(held.find("lifted")->as_bool(), false);
  // The full prefix is enough for a refusal even when no reason follows it.
  EXPECT_EQ(error_of([&] {
              arms::lift_result_or_refusal(
                  json::Object{{"lifted", false}, {"blockers", json::Array{exact}}});
            }),
            "app lift is refused, the obligations are not settled; every blocker:\n" + exact);
}

}  // namespace
}  // namespace zelvane::mcp
