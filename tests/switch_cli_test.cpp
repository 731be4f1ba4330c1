// `zelvane enable` and `disable` seen from outside, on the example apps' units built by the real
// cargo: refused while a recorded case differs, switched on for the matching functions with
// `--partial`, for one named function with `--only --force`, the app's callers (and its own
// tests) running the Rust port, the kill switch and ZELVANE_MODE=old running the original, every
// file restored byte for byte by `disable`, and each switch in the audit log.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A scratch copy of an example app or fixture with one unit already bridged, plus the ways the
// tests run things on it. `scratch` must stay the first member: `repo` and `cargo` are initialised
// from its path, and members are built in declaration order and destroyed in reverse, so the
// folder outlives everything that points into it.
struct Unit {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::path crate;
  CargoForTests cargo = cargo_for_tests(scratch.path());

  // Throws when the bridge fails, since gtest's fatal assertions cannot be used in a constructor;
  // gtest then reports the exception, with the bridge's error text, as the test's failure.
  // `crate_name` is not passed to `bridge`, so it has to be the name that `bridge` gives the crate
  // by itself, as in `pricing.py` and `pricing-rs`.
  Unit(std::string_view fixture, std::string_view unit, std::string_view crate_name) {
    fs::copy(source_path(fixture), repo, fs::copy_options::recursive);
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), std::string(unit)});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
  }

  // Writes `inputs` (one JSON call per line) to a file beside the repo, not in it, so the app's
  // own files stay as they were. With `--count 0` the recording holds just these lines: the six
  // calls of the pricing test later show up as a total of 6. A second call overwrites the inputs
  // file.
  BinaryRun record(std::string_view inputs) const {
    write_file(scratch.path() / "inputs.jsonl", inputs);
    return run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                        (scratch.path() / "inputs.jsonl").string()});
  }

  // Runs zelvane with cargo's options but without ZELVANE_MODE, so that a mode set in the shell
  // that started the tests cannot decide which side runs.
  BinaryRun zelvane(std::vector<std::string> args) const {
    BinaryOptions options = cargo.options;
    options.unset_env = {"ZELVANE_MODE"};
    return run_zelvane(args, options);
  }

  // Runs a program as the app's user would, from the repo folder, so that `import pricing` or
  // `./text.js` resolves to the switched file. `env` is taken by value because it is moved into
  // the options and then added to.
  BinaryRun in_repo(const std::string& program, const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) const {
    BinaryOptions options;
    options.cwd = repo;
    options.env = std::move(env);
    // Keeps Python from leaving `__pycache__` folders in the app copy. This and NO_COLOR are set
    // after the caller's map is moved in, so they win over the same names in `env`.
    options.env["PYTHONDONTWRITEBYTECODE"] = "1";
    // Test runners colour their summaries when they see a CI machine; the checks read plain text.
    options.env["NO_COLOR"] = "1";
    // ZELVANE_MODE is removed here even when the caller passes it in `env`. The tests that pass
    // `old` or `new` count on the removal touching only the inherited value, with the caller's
    // value set on top of it.
    options.unset_env = {"ZELVANE_MODE", "FORCE_COLOR"};
    return run_program(program, args, options);
  }
};

// The log's text with each entry's time cut off its first line.
std::string without_times(const std::string& text) {
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without a line end runs to the end of the text. It still gets a "\n" in the
    // result, and `start` then passes the size, which ends the loop. Empty text gives empty text.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // An entry starts with a time of the form YYYY-MM-DDThh:mm:ssZ, 20 characters, and two spaces,
    // so cutting 22 leaves the line starting at `enable` or `disable`. The size is tested first,
    // which keeps both indexes in range. The detail lines are indented by four spaces and have a
    // letter at index 4, so they pass through unchanged.
    if (line.size() > 22 && line[4] == '-' && line[10] == 'T') line = line.substr(22);
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// Three of the four functions agree with the original on the recorded calls; `sku` does not, which
// gives the tests their 5/6. `div_euclid` and `rem_euclid` stand for Python's `//` and `%`, which
// round down: for -7 cents and 2 people both give a share of -4 and a rest of 1, where Rust's own
// `/` would give -3. A result `Err` stands for the exception of the original.
constexpr std::string_view kPricingPort = R"(//! The Rust port of `pricing.py`.

#![forbid(unsafe_code)]

pub fn total(prices: Vec<f64>, quantities: Vec<i64>) -> Result<f64, String> {
    let sum: f64 = prices.iter().zip(&quantities).map(|(p, q)| p * *q as f64).sum();
    Ok((sum * 100.0).round() / 100.0)
}

pub fn apply_discount(amount: f64, percent: f64) -> Result<f64, String> {
    if !(0.0..=100.0).contains(&percent) {
        return Err("percent out of range".to_string());
    }
    Ok(amount - amount * percent / 100.0)
}

pub fn split_evenly(cents: i64, people: i64) -> Result<Vec<i64>, String> {
    if people == 0 {
        return Err("integer division or modulo by zero".to_string());
    }
    let (share, rest) = (cents.div_euclid(people), cents.rem_euclid(people));
    Ok((0..people).map(|i| if i < rest { share + 1 } else { share }).collect())
}

// Planted: the name is not slugified.
pub fn sku(name: String, size: i64) -> Result<String, String> {
    Ok(format!("{}-{}", name, size))
}
)";

// Walks one unit through its whole life in order: refusals that change nothing, a partial switch,
// the same switch again, a forced one, and two disables. The order matters, because the audit log
// checked at the end must hold exactly the entries of the steps before it.
TEST(SwitchCli, PythonUnitSwitchedOnPartlyThenOffAgain) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  Unit unit("examples/python-app", "pricing.py", "pricing-rs");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  const fs::path source = unit.repo / "pricing.py";
  const std::string original = read_file(source);
  // Six calls: one of `total`, two each of `apply_discount` and `split_evenly`, one of `sku`. The
  // discount of 120 percent is there for the error path, since the port refuses anything outside 0
  // to 100.
  ASSERT_EQ(unit.record("{\"fn\": \"total\", \"args\": [[1.5, 2.0], [2, 3]]}\n"
                        "{\"fn\": \"apply_discount\", \"args\": [200.0, 10.0]}\n"
                        "{\"fn\": \"apply_discount\", \"args\": [100.0, 120.0]}\n"
                        "{\"fn\": \"split_evenly\", \"args\": [10, 3]}\n"
                        "{\"fn\": \"split_evenly\", \"args\": [7, 2]}\n"
                        "{\"fn\": \"sku\", \"args\": [\"Big Hat\", 3]}\n")
                .exit_code,
            0);
  // A name that is no export is refused before the port is built: this one does not compile.
  write_file(unit.crate / "src/port.rs", "not a port\n");
  const BinaryRun unknown = unit.zelvane({"enable", unit.crate.string(), "--only", "nope"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err,
            "error: unknown export in pricing-rs: nope (exports: total, apply_discount, "
            "split_evenly, sku)\n");
  write_file(unit.crate / "src/port.rs", kPricingPort);

  // One recorded case differs: the plain switch refuses and builds nothing into the app.
  const BinaryRun refused = unit.zelvane({"enable", unit.crate.string()});
  // The case that differs is `sku("Big Hat", 3)`: the port answers "Big Hat-3", with the name not
  // slugified. A refusal to switch exits with 2, whereas `diff` exits with 1 when cases differ.
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "error: 5/6 recorded cases match; switch it on once they all do (`zelvane diff` "
            "shows them), or pass --partial / --only / --force\n");
  EXPECT_EQ(read_file(source), original);
  // Over MCP the refusal names the tool's arguments: its caller has no flags.
  BinaryOptions over_mcp = unit.cargo.options;
  over_mcp.unset_env = {"ZELVANE_MODE"};
  // One JSON-RPC request on one line, after which standard input ends and the server has nothing
  // more to wait for. The doubled braces are fmt's escape for single ones. The crate path goes
  // into the JSON text as it is, so it must hold no quote or backslash.
  over_mcp.stdin_text = fmt::format(
      R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"enable","arguments":{{"crate":"{}"}}}}}})"
      "\n",
      unit.crate.string());
  const BinaryRun mcp = run_zelvane({"mcp"}, over_mcp);
  // The escaped quote after `force` is the end of the JSON string, so the match also proves that
  // the refusal stops there and adds no hint about flags.
  EXPECT_NE(mcp.out.find("5/6 recorded cases match; switch it on once they all do, or pass "
                         "partial, only, or force\""),
            std::string::npos)
      << mcp.out << mcp.err;
  EXPECT_EQ(mcp.out.find("--partial"), std::string::npos) << mcp.out;
  EXPECT_EQ(read_file(source), original);
  const BinaryRun failing = unit.zelvane({"enable", unit.crate.string(), "--only", "sku"});
  // The counts here are those of `sku` alone, 0 of its 1 case, not the 5/6 of the whole unit.
  // Naming a function does not lift the demand that its cases match; that takes `--force` as well.
  EXPECT_EQ(failing.err,
            "error: requested function does not match all recorded cases (sku: 0/1 match, kept "
            "in the original); pass --force to switch them on anyway\n");

  // The recording came from inputs, not from the app's tests: enable says so.
  const std::string app_calls = fmt::format(
      "note: the recording holds no call from the app's own tests, so the parameter types are "
      "taken on trust: `zelvane record {} --from-tests -- <test command>` records what the tests "
      "pass\n",
      unit.crate.string());
  // `--partial` decides function by function: a function goes to Rust when all its own recorded
  // cases match. That is 1/1 for `total` and 2/2 for both `apply_discount` and `split_evenly`, and
  // `sku` with 0/1 stays behind.
  const BinaryRun partial = unit.zelvane({"enable", unit.crate.string(), "--partial"});
  ASSERT_EQ(partial.exit_code, 0) << partial.err;
  // The whole output is compared, so a change to any of its lines has to be made here too.
  // `app_calls` brings its own line end, which is why no "\n" follows its placeholder.
  EXPECT_EQ(partial.out,
            fmt::format("comparison: exact\n{}"
                        "On: total, apply_discount, split_evenly run in Rust\n"
                        "  {}\n"
                        "- sku: 0/1 match, kept in the original\n"
                        "ZELVANE_UNIT_PRICING=original (or ZELVANE_MODE=old) runs the original "
                        "for one run; `zelvane disable {}` removes the block.\n",
                        app_calls, source.string(), unit.crate.string()));

  // The app's own tests pass with the port switched on, and its callers get the Rust functions.
  const BinaryRun tests = unit.in_repo(
      "/usr/bin/env", {"python3", "-m", "pytest", "-q", "-p", "no:cacheprovider", "tests"});
  if (tests.out.find("No module named pytest") == std::string::npos) {
    EXPECT_EQ(tests.exit_code, 0) << tests.out << tests.err;
    EXPECT_NE(tests.out.find("3 passed"), std::string::npos) << tests.out;
  }
  // Python tells the two sides apart by type: a function from a compiled extension is a
  // `builtin_function_or_method`, one written with `def` is a `function`. The probe prints `total`
  // first and `sku` second, so the pair shows which of the two is switched.
  const std::string probe =
      "import pricing; print(type(pricing.total).__name__, type(pricing.sku).__name__)";
  EXPECT_EQ(unit.in_repo("/usr/bin/env", {"python3", "-c", probe}).out,
            "builtin_function_or_method function\n");
  // Two switches turn the port off for one run without touching the file: the first names this
  // unit, the second covers every unit. Either must bring `total` back to a plain Python function.
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"ZELVANE_UNIT_PRICING", "original"}}, {{"ZELVANE_MODE", "old"}}}) {
    EXPECT_EQ(unit.in_repo("/usr/bin/env", {"python3", "-c", probe}, env).out,
              "function function\n");
  }

  // The same selection again leaves the block alone and succeeds. It is not silent, though: the
  // log below has an entry for it, marked as already on.
  const BinaryRun again = unit.zelvane({"enable", unit.crate.string(), "--partial"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.out.find("\npricing-rs was already on; nothing changed\n"), std::string::npos)
      << again.out;

  // Forced past the difference, for one named function: no build and no diff this time.
  const BinaryRun forced =
      unit.zelvane({"enable", unit.crate.string(), "--only", "sku", "--force"});
  // `--force` is what lets `sku` through with its 0/1. The note in the output says that no
  // comparison was made, and the log repeats it.
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_NE(forced.out.find(app_calls + "note: forced: the recorded cases were not diffed first\n"
                                        "On: sku runs in Rust\n"),
            std::string::npos)
      << forced.out;
  // The new selection replaces the earlier one and is not added to it: `total`, which was on after
  // `--partial`, is a plain Python function again, and only `sku` comes from Rust.
  EXPECT_EQ(unit.in_repo("/usr/bin/env", {"python3", "-c", probe}).out,
            "function builtin_function_or_method\n");

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string()});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  // Only `sku` is listed, because it was the only function still on. The three functions of the
  // partial switch had gone back when the forced one replaced it.
  EXPECT_EQ(off.out, fmt::format("Off: sku runs in the original again\n  {}\n", source.string()));
  EXPECT_EQ(read_file(source), original);
  // Disabling a unit that is off is no error but a message, and it also gets a log entry, the last
  // of the five below.
  EXPECT_EQ(unit.zelvane({"disable", unit.crate.string()}).out,
            "pricing-rs was not on; nothing changed\n");

  const BinaryRun log = unit.zelvane({"log", unit.repo.string()});
  ASSERT_EQ(log.exit_code, 0) << log.err;
  // Five entries, oldest first: partial, the repeat, the forced one, the disable and the disable
  // with nothing to do. The refused attempts left none. The first says "5/6 cases match" because
  // it was compared at that moment; the forced one says "last diff 5/6" because it only recalls
  // the earlier result.
  EXPECT_EQ(without_times(log.out),
            "enable  rust/pricing-rs  switched on (--partial), 5/6 cases match\n"
            "    in Rust: total, apply_discount, split_evenly\n"
            "    " +
                app_calls +
                "    zelvane 5.1.1\n"
                "enable  rust/pricing-rs  switched on (it was already on)\n"
                "    in Rust: total, apply_discount, split_evenly\n"
                "    " +
                app_calls +
                "    zelvane 5.1.1\n"
                "enable  rust/pricing-rs  switched on (--only), FORCED, last diff 5/6\n"
                "    in Rust: sku\n"
                "    " +
                app_calls +
                "    note: forced: the recorded cases were not diffed first\n"
                "    zelvane 5.1.1\n"
                "disable  rust/pricing-rs  switched off\n"
                "    back in the original: sku\n"
                "    zelvane 5.1.1\n"
                "disable  rust/pricing-rs  switched off (it was not on)\n"
                "    zelvane 5.1.1\n");
  // `log` is given the crate folder here and the app's folder above; both lead to the same five
  // entries.
  const BinaryRun log_json = unit.zelvane({"log", unit.crate.string(), "--json"});
  ASSERT_EQ(log_json.exit_code, 0) << log_json.err;
  const json::Value read = json::parse(log_json.out);
  const json::Array& entries = read.as_object().at("entries").as_array();
  ASSERT_EQ(entries.size(), 5u);
  const json::Object& first = entries[0].as_object();
  EXPECT_EQ(json::to_string(first.at("files")), R"(["pricing.py"])");
  EXPECT_EQ(json::to_string(first.at("selection")), R"("partial")");
  EXPECT_EQ(json::to_string(first.at("cases")), R"({"matched":5,"total":6})");
  // Index 2 is the forced switch, after the partial one and its repeat.
  EXPECT_EQ(json::to_string(entries[2].as_object().at("forced")), "true");
  EXPECT_EQ(json::to_string(read.as_object().at("unreadable")), "0");
  // The log's own path is expected with symbolic links resolved, hence `canonical`. Where the
  // temporary folder is reached through a link, the plain `unit.repo` path would be a different
  // string for the same file.
  EXPECT_EQ(json::to_string(read.as_object().at("file")),
            json::quote((fs::canonical(unit.repo) / "rust/audit.jsonl").string()));
}

// `slugify` and `title_case` match all their recorded calls: "  a..b  " gives "a-b", since the
// empty pieces between separators are dropped, and "x  y" gives "X Y". `count_words` answers 4 for
// "a b  c", which holds three words, so the unit stands at 4/5. The Rust names are in snake case
// while the recorded calls use the JS names, such as `titleCase` for `title_case`.
constexpr std::string_view kSlugPort = R"(//! The Rust port of `src/text/slug.ts`.

#![forbid(unsafe_code)]

pub fn slugify(text: String) -> Result<String, String> {
    let lower = text.to_lowercase();
    let words: Vec<&str> = lower
        .split(|c: char| !(c.is_ascii_lowercase() || c.is_ascii_digit()))
        .filter(|w| !w.is_empty())
        .collect();
    Ok(words.join("-"))
}

pub fn title_case(text: String) -> Result<String, String> {
    Ok(text
        .split(' ')
        .filter(|w| !w.is_empty())
        .map(|w| w[..1].to_uppercase() + &w[1..])
        .collect::<Vec<_>>()
        .join(" "))
}

// Planted: one word too many.
pub fn count_words(text: String) -> Result<f64, String> {
    Ok(text.split(' ').filter(|w| !w.is_empty()).count() as f64 + 1.0)
}
)";

// The TypeScript counterpart of the pricing test, with the results read from `--json`. It goes
// from a refusal to a partial switch, looks at the module through a caller that imports it, and
// ends with the source restored.
TEST(SwitchCli, TsUnitSwitchedOnForItsCallersThenOffAgain) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path tsx = source_path("deps/node_modules/.bin/tsx");
  if (!fs::exists(tsx)) GTEST_SKIP() << "tsx is not installed under deps/node_modules";
  Unit unit("examples/ts-app", "src/text/slug.ts", "slug-rs");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  // The link stands where the app would have its installed packages. It has to be in place before
  // anything loads the unit, and creating it throws if the copied app already had a
  // `node_modules`.
  fs::create_directory_symlink(source_path("deps/node_modules"), unit.repo / "node_modules");
  const fs::path source = unit.repo / "src/text/slug.ts";
  const std::string original = read_file(source);
  ASSERT_EQ(unit.record("{\"fn\": \"slugify\", \"args\": [\"Hello World\"]}\n"
                        "{\"fn\": \"slugify\", \"args\": [\"  a..b  \"]}\n"
                        "{\"fn\": \"titleCase\", \"args\": [\"big hat\"]}\n"
                        "{\"fn\": \"titleCase\", \"args\": [\"x  y\"]}\n"
                        "{\"fn\": \"countWords\", \"args\": [\"a b  c\"]}\n")
                .exit_code,
            0);
  write_file(unit.crate / "src/port.rs", kSlugPort);

  const BinaryRun refused = unit.zelvane({"enable", unit.crate.string()});
  EXPECT_EQ(refused.exit_code, 2);
  // The miss is the single `countWords` call. The two calls of `slugify` and the two of
  // `titleCase` match, which makes 4 of 5.
  EXPECT_EQ(refused.err,
            "error: 4/5 recorded cases match; switch it on once they all do (`zelvane diff` "
            "shows them), or pass --partial / --only / --force\n");
  EXPECT_EQ(read_file(source), original);

  // With `--json` the same facts come as fields, checked one by one below so that a field added
  // later does not break the test.
  const BinaryRun partial = unit.zelvane({"enable", unit.crate.string(), "--partial", "--json"});
  ASSERT_EQ(partial.exit_code, 0) << partial.err;
  const json::Value report = json::parse(partial.out);
  const json::Object& fields = report.as_object();
  EXPECT_EQ(json::to_string(fields.at("schema")), R"("zelvane/enable@1")");
  EXPECT_EQ(json::to_string(fields.at("on")), "true");
  // The path appears as it was passed in, in contrast to the log entry of the pricing test, which
  // names its file relative to the app.
  EXPECT_EQ(json::to_string(fields.at("files")), "[" + json::quote(source.string()) + "]");
  EXPECT_EQ(json::to_string(fields.at("functions")), R"(["slugify","titleCase"])");
  EXPECT_EQ(json::to_string(fields.at("skipped")),
            R"(["countWords: 0/1 match, kept in the original"])");
  EXPECT_EQ(json::to_string(fields.at("switch")), R"("ZELVANE_UNIT_SLUG")");
  // In JSON a note is bare text, without the "note: " in front and the line end that the plain
  // output has, so this cannot share a string with the text form.
  EXPECT_EQ(json::to_string(fields.at("notes")),
            "[" +
                json::quote(fmt::format(
                    "the recording holds no call from the app's own tests, so the parameter types "
                    "are taken on trust: `zelvane record {} --from-tests -- <test command>` "
                    "records what the tests pass",
                    unit.crate.string())) +
                "]");

  // A caller of the original module: the switched functions come from the Rust module.
  write_file(unit.repo / "use.ts",
             "import { slugify, titleCase, countWords } from './src/text/slug.ts'\n"
             "console.log(slugify('A  B!'), titleCase('x y'), countWords('a b'), "
             "typeof (slugify as any).prototype, typeof (countWords as any).prototype)\n");
  // `typeof f.prototype` shows who answers: a declared JS function has a prototype object, the
  // port's function has none. For `countWords` it is `undefined` on both sides, so there the
  // answer tells: 'a b' gives 2 from the original, where the port would say 3.
  EXPECT_EQ(unit.in_repo(tsx.string(), {"use.ts"}).out, "a-b X Y 2 undefined undefined\n");
  // In mode `old` the values are the same, and only `slugify` changes from `undefined` to
  // `object`: the original declaration runs again while the block is still in the file.
  EXPECT_EQ(unit.in_repo(tsx.string(), {"use.ts"}, {{"ZELVANE_MODE", "old"}}).out,
            "a-b X Y 2 object undefined\n");
  EXPECT_EQ(unit.in_repo(tsx.string(), {"use.ts"}, {{"ZELVANE_UNIT_SLUG", "original"}}).out,
            "a-b X Y 2 object undefined\n");

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string(), "--json"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  // Matched as printed, with two spaces of indentation per level, so the test also fixes the
  // layout. `countWords` is absent because it was never switched on.
  EXPECT_NE(off.out.find("\"functions\": [\n    \"slugify\",\n    \"titleCase\"\n  ]"),
            std::string::npos)
      << off.out;
  EXPECT_EQ(read_file(source), original);
}

// The JS port of `codes.js`, `greet` taking its parameter as `name_type`.
std::string codes_port(std::string_view name_type) {
  // Only a parameter that takes any JSON value needs a check inside the port. A `String` parameter
  // is converted by the binding before the port runs, so a number never gets that far.
  const bool any = name_type == "serde_json::Value";
  // fmt turns each doubled brace into a single one, so `{{name}}` reaches the Rust file as
  // `{name}`, which Rust's own `format!` fills. The check, when present, binds `name` again as a
  // `&str`, so the same `format!` line compiles for both parameter types.
  return fmt::format(
      "#![forbid(unsafe_code)]\n\n"
      "pub fn greet(name: {}) -> Result<String, String> {{\n{}"
      "    Ok(format!(\"hi {{name}}\"))\n}}\n\n"
      "pub fn check(code: String) -> Result<String, String> {{\n"
      "    if code.encode_utf16().count() != 3 {{\n"
      "        return Err(format!(\"Error: Invalid code: {{code}}\"));\n    }}\n"
      "    Ok(code.to_uppercase())\n}}\n",
      name_type,
      any ? "    let Some(name) = name.as_str() else {\n"
            "        return Err(\"TypeError: name must be a string\".to_string());\n    };\n"
          : "");
}

// Switched on, the app sees the errors the original gives: a plain `Error` holds the port's text
// without its class prefix, and a Number the napi binding refuses for a `String` parameter is a
// difference for `diff` (texts not compared) until the parameter takes any value, as `bridge`
// advises.
TEST(SwitchCli, NapiUnitGivesTheAppTheOriginalsErrors) {
  // Sets up the folder by hand and not through `Unit`, which has no way to pass `--kind napi` to
  // `bridge`. It goes through the crate twice, first with a `String` parameter that fails one
  // case, then with one that takes any value and passes them all.
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/js-codes"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "codes.js", "--kind", "napi"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  EXPECT_NE(bridge.out.find("- The binding converts `name` of greet (String), `code` of check "
                            "(String) to the signature's Rust type itself: a caller's value of "
                            "another type, or a string with a lone surrogate, gets the binding's "
                            "TypeError before the port runs"),
            std::string::npos)
      << bridge.out;
  const fs::path crate = repo / "rust/codes-rs";
  // Each function gets one good call and one that fails: `greet(42)` is not a string, and "abcd"
  // has four characters where `check` wants three.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"greet\", \"args\": [\"bo\"]}\n"
             "{\"fn\": \"greet\", \"args\": [42]}\n"
             "{\"fn\": \"check\", \"args\": [\"abc\"]}\n"
             "{\"fn\": \"check\", \"args\": [\"abcd\"]}\n");
  const BinaryRun recorded = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                          (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;

  write_file(crate / "src/port.rs", codes_port("String"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  // Three cases match, including the error for "abcd". In `greet(42)` the binding rejects the
  // number by itself, so the port's code never runs, and the result is not the one recorded.
  const BinaryRun refused = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.out.find("3/4 cases match\n"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("- greet(42): expected {\"error\":\"name must be a string\","),
            std::string::npos)
      << refused.out;

  write_file(crate / "src/port.rs", codes_port("serde_json::Value"));
  // The parameter's type has changed along with the body, and the crate is brought up to date with
  // `refresh`, not with the plain `build` used after the first port.
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}, cargo.options).exit_code, 0);
  BinaryOptions options = cargo.options;
  options.unset_env = {"ZELVANE_MODE"};
  const BinaryRun on = run_zelvane({"enable", crate.string()}, options);
  // What follows `<<` is evaluated only when the assertion fails, so the extra `diff` costs
  // nothing on a passing run and names the differing cases on a failing one.
  ASSERT_EQ(on.exit_code, 0) << on.err << run_zelvane({"diff", crate.string()}, options).out;
  EXPECT_NE(on.out.find("On: greet, check run in Rust\n"), std::string::npos) << on.out;

  BinaryOptions app;
  app.cwd = repo;
  // The app's checks describe the original's behaviour, so they would pass on the original too.
  // Asking for mode `new` is what makes them say something about the port.
  app.env["ZELVANE_MODE"] = "new";
  // `find_program` returns an optional, and it holds a value here because the test was skipped at
  // its start when node was not found.
  const BinaryRun checks = run_program(find_program("node")->string(), {"app_test.mjs"}, app);
  EXPECT_EQ(checks.exit_code, 0) << checks.out << checks.err;
  EXPECT_EQ(checks.out, "app checks passed\n");
}

// Errors of the unit's own classes, declared in it or in a module it imports: a port error
// "LengthError: ..." reaches the app as that class (made by its constructor, so its `name` is
// what the original's is) with the text alone, for `diff --messages` as for the switched-on app.
// The constructor takes a code besides the message: the recording holds the fields it set,
// `diff` compares them, and a port error "LengthError: {"$args": [...]}" gives the constructor
// its arguments.
TEST(SwitchCli, NapiUnitGivesTheAppItsOwnErrorClasses) {
  // Tries ports that are wrong in one respect at a time (the class, the missing code, another
  // code), and checks how many cases each loses, before the right port goes on. Each new `port.rs`
  // needs a `build` before `diff`, or the comparison would still run the module of the port before
  // it.
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/js-own-errors"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "codes.js", "--kind", "napi"}).exit_code, 0);
  const fs::path crate = repo / "rust/codes-rs";
  EXPECT_NE(read_file(crate / "index.cjs").find("const ownErrors = ['CodeError', 'LengthError']"),
            std::string::npos);
  EXPECT_NE(read_file(crate / "src/port.rs").find("//! gets `new CodeError(404, \"Not found\")`"),
            std::string::npos)
      << read_file(crate / "src/port.rs");
  // One call for each way through `check`: "abc" succeeds, "a-c" has a character that is not a
  // lower-case letter and gives a CodeError, and "abcd" is longer than three and gives a
  // LengthError.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"check\", \"args\": [\"abc\"]}\n"
             "{\"fn\": \"check\", \"args\": [\"a-c\"]}\n"
             "{\"fn\": \"check\", \"args\": [\"abcd\"]}\n");
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--messages", "--inputs",
                         (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  // A port whose errors carry only a class and a text, with no list of constructor arguments. The
  // class for texts that are too long is a parameter; the one for invalid characters is fixed as
  // CodeError.
  const auto port = [](std::string_view long_class) {
    return fmt::format(
        "#![forbid(unsafe_code)]\n\n"
        "pub fn check(code: String) -> Result<String, String> {{\n"
        "    if code.encode_utf16().count() > 3 {{\n"
        "        return Err(format!(\"{}: Too long: {{code}}\"));\n    }}\n"
        "    if !code.chars().all(|c| c.is_ascii_lowercase()) {{\n"
        "        return Err(format!(\"CodeError: Invalid code: {{code}}\"));\n    }}\n"
        "    Ok(code.to_uppercase())\n}}\n",
        long_class);
  };
  // The same port with `$args`, so the constructor gets the text and the code. The text uses
  // marker words and not fmt, since it is full of Rust braces that would all have to be doubled
  // once more.
  const auto args_port = [](std::string_view long_class, std::string_view long_code) {
    std::string text = R"(#![forbid(unsafe_code)]

pub fn check(code: String) -> Result<String, String> {
    if code.encode_utf16().count() > 3 {
        return Err(format!(r#"LONG_CLASS: {{"$args": ["Too long: {code}", "LONG_CODE"]}}"#));
    }
    if !code.chars().all(|c| c.is_ascii_lowercase()) {
        return Err(format!(r#"CodeError: {{"$args": ["Invalid code: {code}", "E_CHARS"]}}"#));
    }
    Ok(code.to_uppercase())
}
)";
    // The counts 10 and 9 are the lengths of the two marker words. A marker with another name
    // needs its count changed as well, or part of it stays in the Rust text.
    text.replace(text.find("LONG_CLASS"), 10, long_class);
    text.replace(text.find("LONG_CODE"), 9, long_code);
    return text;
  };
  BinaryOptions options = cargo.options;
  options.unset_env = {"ZELVANE_MODE"};
  // A port naming another class than the original's, or none, fails: the app would see an
  // error of another class.
  for (std::string_view wrong_class : {"TypeError", "Error", "CodeError"}) {
    write_file(crate / "src/port.rs", args_port(wrong_class, "E_LONG"));
    ASSERT_EQ(run_zelvane({"build", crate.string()}, options).exit_code, 0);
    const BinaryRun wrong = run_zelvane({"diff", crate.string()}, options);
    EXPECT_EQ(wrong.exit_code, 1) << wrong_class << wrong.out << wrong.err;
    EXPECT_NE(wrong.out.find("2/3 cases match\n"), std::string::npos) << wrong.out;
  }

  // The recording keeps the class and the fields apart. The error is a LengthError by class, while
  // its `name` field is "CodeError", as its constructor set it, and `code` stands beside it.
  EXPECT_NE(read_file(crate / "cases.jsonl")
                .find(R"("error_type":"LengthError","error_fields":{"name":"CodeError",)"
                      R"("code":"E_LONG"},"post":true})"),
            std::string::npos)
      << read_file(crate / "cases.jsonl");
  // The right classes and texts without the code the constructor sets are not what the app
  // sees, nor is another code.
  write_file(crate / "src/port.rs", port("LengthError"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, options).exit_code, 0);
  const BinaryRun no_code = run_zelvane({"diff", crate.string()}, options);
  EXPECT_EQ(no_code.exit_code, 1) << no_code.out << no_code.err;
  // Both error cases fail now, "a-c" as well as "abcd", because neither error carries its code.
  // Only the successful "abc" is left, hence 1/3.
  EXPECT_NE(no_code.out.find("1/3 cases match\n"), std::string::npos) << no_code.out;
  write_file(crate / "src/port.rs", args_port("LengthError", "E_SHORT"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, options).exit_code, 0);
  const BinaryRun other_code = run_zelvane({"diff", crate.string()}, options);
  EXPECT_EQ(other_code.exit_code, 1) << other_code.out << other_code.err;
  // "a-c" matches again, since its code E_CHARS is right, and only "abcd" with E_SHORT in place of
  // E_LONG is off. That makes 2/3, so the value of the code is compared and not just its presence.
  EXPECT_NE(other_code.out.find("2/3 cases match\n"), std::string::npos) << other_code.out;

  write_file(crate / "src/port.rs", args_port("LengthError", "E_LONG"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, options).exit_code, 0);
  const BinaryRun texts = run_zelvane({"diff", crate.string()}, options);
  EXPECT_EQ(texts.exit_code, 0) << texts.out << texts.err;
  EXPECT_NE(texts.out.find("3/3 cases match\n"), std::string::npos) << texts.out;
  // With 3/3 no flag is needed to switch on, and the app's checks and the probe below run against
  // this port.
  const BinaryRun on = run_zelvane({"enable", crate.string()}, options);
  ASSERT_EQ(on.exit_code, 0) << on.err;

  BinaryOptions app;
  app.cwd = repo;
  app.env["ZELVANE_MODE"] = "new";
  const BinaryRun checks = run_program(find_program("node")->string(), {"app_test.mjs"}, app);
  EXPECT_EQ(checks.exit_code, 0) << checks.out << checks.err;
  EXPECT_EQ(checks.out, "app checks passed\n");
  // The Rust side answers: the port's text, not the original's, reaches the app.
  const std::string probe =
      "import { check } from './codes.js'\n"
      "try { check('abcdef') } catch (e) { console.log(e.constructor.name, e.name, "
      "e.message, e.code) }\n";
  write_file(repo / "probe.mjs", probe);
  const BinaryRun seen = run_program(find_program("node")->string(), {"probe.mjs"}, app);
  // The parts printed are the class, the `name`, the text and the code. The class name the port
  // puts in front has been taken off the text: it reads "Too long: abcdef", without "LengthError:
  // ".
  EXPECT_EQ(seen.out, "LengthError CodeError Too long: abcdef E_LONG\n") << seen.err;
  app.env["ZELVANE_MODE"] = "old";
  // The original prints the same line, so a caller that looks at these four parts cannot tell the
  // two sides apart.
  EXPECT_EQ(run_program(find_program("node")->string(), {"probe.mjs"}, app).out,
            "LengthError CodeError Too long: abcdef E_LONG\n");
}

// A CommonJS module shaped like an npm package: a licence comment, then 'use strict', then
// `module.exports`. The block goes below the directive, so the module stays strict whether the
// port or the original runs, and `disable` gives back the file byte for byte.
TEST(SwitchCli, BlockLeavesTheUseStrictDirectiveOfAPackageInForce) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  // `index.js` gives the crate name `index-rs`. No case is recorded and no port is built in this
  // test, so cargo is not needed.
  Unit unit("tests/fixtures/bytes", "index.js", "index-rs");
  const fs::path source = unit.repo / "index.js";
  const std::string original = read_file(source);
  // A stand-in for the built module: the check needs the block's placement, not a real port.
  write_file(unit.crate / "index.cjs",
             "module.exports = { format: (n) => n / 1024 + 'KB', parse: (s) => parseInt(s, 10) "
             "* 1024 }\n");
  const BinaryRun on = unit.zelvane({"enable", unit.crate.string(), "--force"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  const std::string switched = read_file(source);
  // The block must start right after the directive. 'use strict' counts only before the first
  // statement of a file; with code above it, it would be an ordinary string and the module would
  // quietly stop being strict.
  EXPECT_NE(switched.find(" */\n\n'use strict';\n// >>> zelvane: index-rs is on."),
            std::string::npos)
      << switched;

  // The module compiled as node compiles it, with a probe of its strictness at the end.
  write_file(unit.repo / "probe.cjs",
             "const fs = require('fs'), path = require('path'), Module = require('module')\n"
             "const file = path.resolve('index.js')\n"
             "const m = new Module(file, null)\n"
             "m.filename = file\n"
             "m.paths = Module._nodeModulePaths(path.dirname(file))\n"
             "m._compile(fs.readFileSync(file, 'utf8') + '\\nmodule.exports.strict = (function () "
             "{ return this === undefined })()\\n', file)\n"
             "console.log(m.exports.format(1024), m.exports.strict, "
             "typeof m.exports.format.prototype)\n");
  EXPECT_EQ(unit.in_repo(node->string(), {"probe.cjs"}).out, "1KB true undefined\n");
  EXPECT_EQ(unit.in_repo(node->string(), {"probe.cjs"}, {{"ZELVANE_MODE", "old"}}).out,
            "1KB true object\n");

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string()});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(read_file(source), original);
}

// A module that is one function, exported whole and by name: `enable` puts its block above the
// function, so that the module's own export answers from Rust as well as the named one, and the
// gate, run again once the unit is on, reads the function where the original has it (it fails
// nowhere, whatever the block around the Rust module does).
TEST(SwitchCli, FunctionExportedWholeAndByNameAnswersFromRustBothWays) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  Unit unit("tests/fixtures/cjs-whole-export", "index.js", "index-rs");
  const fs::path source = unit.repo / "index.js";
  const std::string original = read_file(source);
  write_file(unit.crate / "index.cjs", "module.exports = { isWholeByte: (v) => 'rust:' + v }\n");
  const BinaryRun on = unit.zelvane({"enable", unit.crate.string(), "--force"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  EXPECT_NE(read_file(source).find("'use strict';\n// >>> zelvane: index-rs is on."),
            std::string::npos);

  // `require('./')` in a `-e` script is resolved from the working folder, which `in_repo` sets to
  // the repo, so it loads `index.js`. The first call goes to the module itself, the second to the
  // function of the same name on it.
  const std::vector<std::string> probe = {
      "-e", "const f = require('./'); console.log(f(7), f.isWholeByte(300))"};
  EXPECT_EQ(unit.in_repo(node->string(), probe).out, "rust:7 rust:300\n");
  // The original takes over for both ways of calling: 7 fits in a byte and 300 does not.
  EXPECT_EQ(unit.in_repo(node->string(), probe, {{"ZELVANE_MODE", "old"}}).out, "true false\n");

  // Only the rows that read the sources matter here: with no cargo on PATH the others fail fast.
  const fs::path no_tools = unit.scratch.path() / "no-tools";
  fs::create_directories(no_tools);
  BinaryOptions options;
  // This replaces the whole PATH with an empty folder, so that no tool is found by name, cargo
  // included.
  options.env["PATH"] = no_tools.string();
  options.unset_env = {"ZELVANE_MODE"};
  const BinaryRun gate =
      run_zelvane({"gate", unit.crate.string(), "--held-out-cases", "0"}, options);
  // The exit code is left unchecked because the rows that need cargo fail here. Only the row about
  // the original's error cases is of interest, and it must still find none while the block is in
  // the file.
  EXPECT_NE(gate.out.find("pass  error cases the original fails on purpose nowhere\n"),
            std::string::npos)
      << gate.out;

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string()});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(read_file(source), original);
}

// Functions held by variables (`const f = (...) => ...`, exported in place or by a list) have no
// binding the block can set: their declarations take the port themselves, the module's own
// callers see it, the original keeps its name when it runs, and `disable` gives back the file
// byte for byte.
TEST(SwitchCli, FunctionsHeldByConstantsAreSwitchedAtTheirDeclarations) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  Unit unit("tests/fixtures/js-const-functions", "strings.mjs", "strings-rs");
  const fs::path source = unit.repo / "strings.mjs";
  const std::string original = read_file(source);
  // A stand-in for the built module: each answer is marked, so the output shows who answered.
  write_file(unit.crate / "index.cjs",
             "module.exports = { capitalize: (s) => 'R' + s, title: (s) => 'T' + s, dash: (s) => "
             "'D' + s, plain: (s) => 'P' + s }\n");
  const BinaryRun on = unit.zelvane({"enable", unit.crate.string(), "--force"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  EXPECT_NE(on.out.find("On: dash, plain, capitalize, title run in Rust\n"), std::string::npos)
      << on.out;
  write_file(unit.repo / "probe.mjs",
             "import { capitalize, title, dash, plain, separator } from './strings.mjs'\n"
             "console.log(capitalize('aB'), title('ab cd'), dash('A B'), plain('x'), separator, "
             "capitalize.name, title.name, dash.name)\n");
  // Each marker letter stands in front of the untouched argument: 'R' + "aB", 'T' + "ab cd", 'D' +
  // "A B" and 'P' + "x". `separator` is a plain value and keeps its "-". The three names at the
  // end must be the same as in mode `old`, so code that reads `.name` sees no change.
  EXPECT_EQ(unit.in_repo(node->string(), {"probe.mjs"}).out,
            "RaB Tab cd DA B Px - capitalize title dash\n");
  // The original really works on the text: "aB" becomes "Ab", and "A B" becomes "a-b".
  EXPECT_EQ(unit.in_repo(node->string(), {"probe.mjs"}, {{"ZELVANE_MODE", "old"}}).out,
            "Ab Ab Cd a-b x - capitalize title dash\n");

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string()});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  EXPECT_NE(off.out.find("Off: dash, plain, capitalize, title run in the original again\n"),
            std::string::npos)
      << off.out;
  EXPECT_EQ(read_file(source), original);
}

// A Python file unit that takes its table from a sibling module (`from ._names import NAMES`):
// the gate's view of the original takes that module in, so a faithful port that spells the same
// names out is no copy of recorded values, and `enable` switches it on.
TEST(SwitchCli, PythonFileUnitWithItsTableInASiblingModuleIsSwitchedOn) {
  const std::optional<fs::path> python = find_program("python3");
  if (!python) GTEST_SKIP() << "python3 is not installed";
  Unit unit("tests/fixtures/python-sibling-table", "countries/lookup.py", "lookup-rs");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  // "DE" is in upper case to cover the lowering of the code, and "xx" is a code without a name,
  // for which the port answers "unknown country".
  ASSERT_EQ(unit.record("{\"fn\": \"country\", \"args\": [\"ch\"]}\n"
                        "{\"fn\": \"country\", \"args\": [\"DE\"]}\n"
                        "{\"fn\": \"country\", \"args\": [\"li\"]}\n"
                        "{\"fn\": \"country\", \"args\": [\"nl\"]}\n"
                        "{\"fn\": \"country\", \"args\": [\"xx\"]}\n")
                .exit_code,
            0);
  // The port writes out the table that the original imports. It also holds `lu`, which no recorded
  // call asks for, so its names are those of the table and not just the answers in the recording.
  write_file(unit.crate / "src/port.rs",
             "//! The Rust port of `countries/lookup.py`.\n\n"
             "#![forbid(unsafe_code)]\n\n"
             "pub fn country(code: serde_json::Value) -> Result<serde_json::Value, String> {\n"
             "    let code = code.as_str().unwrap_or_default().to_lowercase();\n"
             "    let name = match code.as_str() {\n"
             "        \"ch\" => \"Switzerland\",\n"
             "        \"de\" => \"Deutschland\",\n"
             "        \"li\" => \"Liechtenstein\",\n"
             "        \"lu\" => \"Luxembourg\",\n"
             "        \"nl\" => \"Netherlands\",\n"
             "        _ => \"unknown country\",\n"
             "    };\n"
             "    Ok(serde_json::Value::String(name.to_string()))\n"
             "}\n");
  // No flag is passed, so nothing is waived: all five recorded cases have to match for this to
  // succeed.
  const BinaryRun on = unit.zelvane({"enable", unit.crate.string()});
  ASSERT_EQ(on.exit_code, 0) << on.out << on.err;
  EXPECT_NE(on.out.find("On: country runs in Rust"), std::string::npos) << on.out;
  const std::string probe =
      "import countries.lookup as l; print(l.country('LI'), type(l.country).__name__)";
  // 'LI' in this spelling was not recorded, only "li" was. The answer is the same on both sides,
  // and the type name shows which one gave it.
  EXPECT_EQ(unit.in_repo(python->string(), {"-c", probe}).out,
            "Liechtenstein builtin_function_or_method\n");
  EXPECT_EQ(unit.in_repo(python->string(), {"-c", probe}, {{"ZELVANE_MODE", "old"}}).out,
            "Liechtenstein function\n");
  ASSERT_EQ(unit.zelvane({"disable", unit.crate.string()}).exit_code, 0);
}

// The usual CommonJS forms of an npm package: functions written in place in `module.exports =
// { ... }` (a function value and a method) and in `module.exports.NAME = function`, and a
// `const` arrow exported by name. They are bridged, switched on through the exports object (the
// block follows the assignments), reach the module's own `module.exports.f(...)` calls, and are
// given back byte for byte.
TEST(SwitchCli, CommonJsFunctionsExportedInPlaceAreBridgedAndSwitchedOn) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  Unit unit("tests/fixtures/cjs-exports", "text.js", "text-rs");
  const fs::path source = unit.repo / "text.js";
  const std::string original = read_file(source);
  const std::string manifest = read_file(unit.crate / "zelvane.json");
  for (std::string_view name : {"\"shout\"", "\"twice\"", "\"trim\"", "\"size\""})
    EXPECT_NE(manifest.find(name), std::string::npos) << name;
  // VERSION is exported as well, but it is a string and not a function, so the unit's manifest
  // must not mention it.
  EXPECT_EQ(manifest.find("VERSION"), std::string::npos);

  // A stand-in for the built module: what counts is which side answers.
  write_file(unit.crate / "index.cjs",
             "module.exports = { shout: (s) => 'rust:' + s, trim: (s) => 'rust-trim', size: (s) => "
             "-1, twice: (s) => 'rust-twice' }\n");
  // `--only` may be given several times, once for each function. `twice` is left out on purpose,
  // so that a function of the original can be watched calling one that is switched.
  const BinaryRun on = unit.zelvane({"enable", unit.crate.string(), "--force", "--only", "shout",
                                     "--only", "trim", "--only", "size"});
  ASSERT_EQ(on.exit_code, 0) << on.err;
  EXPECT_NE(on.out.find("On: shout, size, trim run in Rust"), std::string::npos) << on.out;
  const std::string switched = read_file(source);
  // The block sets properties on the exports object, so it has to come after the assignments that
  // fill it; placed earlier, it would be overwritten by them. Starting with the whole original
  // also means that no existing byte was moved.
  EXPECT_TRUE(switched.starts_with(original)) << switched;  // after the assignments

  write_file(unit.repo / "use.js",
             "const t = require('./text.js')\n"
             "console.log(t.shout('a'), '|', t.twice('b'), '|', t.trim(' c '), t.size('dd'), "
             "t.VERSION)\n");
  EXPECT_EQ(unit.in_repo(node->string(), {"use.js"}).out,
            "rust:a | rust:b rust:b | rust-trim -1 1.0.0\n");
  EXPECT_EQ(unit.in_repo(node->string(), {"use.js"}, {{"ZELVANE_MODE", "old"}}).out,
            "A! | B! B! | c 2 1.0.0\n");

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string()});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(read_file(source), original);
}

// The app's files outside the Rust crates and node_modules, by path, with their contents.
std::map<std::string, std::string> app_files(const fs::path& repo) {
  std::map<std::string, std::string> files;
  // Written with an explicit iterator because a range-based loop gives no access to it, and
  // `disable_recursion_pending` has to be called on the iterator itself.
  for (auto it = fs::recursive_directory_iterator(repo); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    // The names are compared at any depth, not just at the top of the repo. Links are passed over
    // as well, so a `node_modules` link made by a test does not count as a change to the app.
    if (it->is_symlink() || name == "rust" || name == "node_modules") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      files[fs::relative(it->path(), repo).string()] = read_file(it->path());
  }
  return files;
}

// `__PLANT__` is no valid Rust, so this text has to go through `total_port` before it is written.
// The numbers are `f64` because JS has one number type; Rust prints 3.0 as "3", so `sku` of "Big
// Hat" and 3 gives "big-hat-3". `split_evenly` of 10 and 3 has a share of 3 and a rest of 1, so
// the first person gets 4 and the other two 3.
constexpr std::string_view kTotalPort = R"(//! The Rust port of `src/pricing/total.ts`.

#![forbid(unsafe_code)]

fn number(line: &serde_json::Value, key: &str) -> Result<f64, String> {
    line.get(key)
        .and_then(serde_json::Value::as_f64)
        .ok_or_else(|| format!("{key} is not a number"))
}

pub fn total(lines: Vec<serde_json::Value>) -> Result<f64, String> {
    let mut result = 0.0;
    for line in &lines {
        result += number(line, "price")? * number(line, "quantity")?;
    }
    Ok((result * 100.0).round() / 100.0__PLANT__)
}

pub fn apply_discount(amount: f64, percent: f64) -> Result<f64, String> {
    if !(0.0..=100.0).contains(&percent) {
        return Err("RangeError: percent out of range".to_string());
    }
    Ok(amount - amount * percent / 100.0)
}

pub fn split_evenly(cents: f64, people: f64) -> Result<Vec<f64>, String> {
    let (share, rest) = ((cents / people).floor(), cents % people);
    Ok((0..people as i64).map(|i| if (i as f64) < rest { share + 1.0 } else { share }).collect())
}

pub fn sku(item: serde_json::Value, size: f64) -> Result<String, String> {
    let name = item.get("name").and_then(serde_json::Value::as_str).unwrap_or_default();
    let lower = name.to_lowercase();
    let words: Vec<&str> = lower
        .split(|c: char| !(c.is_ascii_lowercase() || c.is_ascii_digit()))
        .filter(|w| !w.is_empty())
        .collect();
    Ok(format!("{}-{}", words.join("-"), size))
}
)";

// An empty `plant` gives the faithful port. Any other text lands after the rounding, so " + 0.01"
// turns a total of 6 into 6.01 and is not rounded away. The 9 is the length of the marker.
std::string total_port(std::string_view plant) {
  std::string text(kTotalPort);
  text.replace(text.find("__PLANT__"), 9, plant);
  return text;
}

// Shows that the app's own tests notice which side runs: they pass with the right port, fail with
// a planted error, and pass again once either switch selects the original.
TEST(SwitchCli, TsAppOwnTestsPassWithItsUnitSwitchedOn) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path tsx_modules = source_path("deps/node_modules");
  const fs::path runner_modules = source_path("tests/ts-app-deps/node_modules");
  if (!fs::exists(tsx_modules / "tsx"))
    GTEST_SKIP() << "tsx is not installed under deps/node_modules (scripts/install-deps)";
  if (!fs::exists(runner_modules / ".bin/vitest"))
    GTEST_SKIP() << "vitest is not installed under tests/ts-app-deps (scripts/install-deps)";
  Unit unit("examples/ts-app", "src/pricing/total.ts", "total-rs");
  if (unit.cargo.skip) GTEST_SKIP() << *unit.cargo.skip;
  // Taken after the bridge has run, so whatever `bridge` itself changed outside the skipped
  // folders is part of the state that `disable` must bring back.
  const std::map<std::string, std::string> before = app_files(unit.repo);

  // The unit imports through the tsconfig's `~/` alias; recording resolves it the same way.
  fs::create_directory_symlink(tsx_modules, unit.repo / "node_modules");
  // Seven calls, all of which have to match since the unit is switched on without a flag. The
  // empty list must total 0, and the discount of 120 percent must fail in both versions.
  const BinaryRun recorded = unit.record(
      "{\"fn\": \"total\", \"args\": [[{\"price\": 2, \"quantity\": 3}]]}\n"
      "{\"fn\": \"total\", \"args\": [[{\"price\": 0.1, \"quantity\": 3}, "
      "{\"price\": 1.25, \"quantity\": 2}]]}\n"
      "{\"fn\": \"total\", \"args\": [[]]}\n"
      "{\"fn\": \"applyDiscount\", \"args\": [200, 10]}\n"
      "{\"fn\": \"applyDiscount\", \"args\": [100, 120]}\n"
      "{\"fn\": \"splitEvenly\", \"args\": [10, 3]}\n"
      "{\"fn\": \"sku\", \"args\": [{\"name\": \"Big Hat\"}, 3]}\n");
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  write_file(unit.crate / "src/port.rs", total_port(""));

  const BinaryRun on = unit.zelvane({"enable", unit.crate.string()});
  ASSERT_EQ(on.exit_code, 0) << on.err << unit.zelvane({"diff", unit.crate.string()}).out;
  EXPECT_NE(on.out.find("On: total, applyDiscount, splitEvenly, sku run in Rust\n"),
            std::string::npos)
      << on.out;

  // The app's own test suite, run by its test runner from the app's folder.
  fs::remove(unit.repo / "node_modules");
  // tsx and the test runner live in different package folders, and the app can have only one
  // `node_modules`, so the link is changed once the recording is done. Removing the old link
  // leaves the folder it pointed to untouched.
  fs::create_directory_symlink(runner_modules, unit.repo / "node_modules");
  const auto app_tests = [&](std::map<std::string, std::string> env) {
    // The runner starts in the app's folder, but its configuration is read from outside the repo,
    // so no file has to be added to the app for it.
    return unit.in_repo(
        (runner_modules / ".bin/vitest").string(),
        {"run", "--root", ".", "--config", source_path("tests/ts-app-deps/vitest.config.mjs")},
        std::move(env));
  };
  const BinaryRun passed = app_tests({{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(passed.exit_code, 0) << passed.out << passed.err;
  EXPECT_NE(passed.out.find("Tests  1 passed (1)"), std::string::npos) << passed.out;

  // A port that adds a cent, built after the switch: the app's test now gets the Rust result
  // and fails, and passes again when the unit's switch runs the original.
  write_file(unit.crate / "src/port.rs", total_port(" + 0.01"));
  // Only the module is built again; the block in the source stays as `enable` wrote it. The next
  // run of the app still picks up the new result, without another switch.
  const BinaryRun rebuilt = unit.zelvane({"build", unit.crate.string()});
  ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
  const BinaryRun planted = app_tests({});
  // The empty map leaves ZELVANE_MODE unset, so this also shows that a switched-on unit uses Rust
  // by default. The app's test expects 6 and gets 6.01.
  EXPECT_EQ(planted.exit_code, 1) << planted.out << planted.err;
  EXPECT_NE(planted.out.find("expected 6.01 to be 6"), std::string::npos) << planted.out;
  EXPECT_EQ(app_tests({{"ZELVANE_UNIT_TOTAL", "original"}}).exit_code, 0);
  EXPECT_EQ(app_tests({{"ZELVANE_MODE", "old"}}).exit_code, 0);

  const BinaryRun off = unit.zelvane({"disable", unit.crate.string()});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  // Compares paths and contents of the whole app, so a file left behind by a switch would fail the
  // test just as a changed one would.
  EXPECT_EQ(app_files(unit.repo), before);
}

// The raw string needs the `rs` delimiter because the Rust text itself holds a closing parenthesis
// followed by a quote, which would end a plain one. Traced on "\n   one\n     two\n   ": the
// trailing blanks and the last line end go, the indents are 3 and 5, three blanks are taken from
// each line, and the leading line end is dropped, which leaves "one\n  two".
constexpr std::string_view kDedentPort = R"rs(//! The Rust port of `src/index.ts`.

#![forbid(unsafe_code)]

fn js_text(value: &serde_json::Value) -> String {
    match value {
        serde_json::Value::Null => "null".to_string(),
        serde_json::Value::Bool(b) => b.to_string(),
        serde_json::Value::String(s) => s.clone(),
        serde_json::Value::Number(n) => match (n.as_i64(), n.as_f64()) {
            (Some(i), _) => i.to_string(),
            (None, Some(f)) if f.fract() == 0.0 && f.abs() < 1e21 => format!("{}", f as i128),
            (None, Some(f)) => format!("{f}"),
            _ => n.to_string(),
        },
        serde_json::Value::Array(items) => {
            items.iter().map(js_text).collect::<Vec<_>>().join(",")
        }
        serde_json::Value::Object(_) => "[object Object]".to_string(),
    }
}

fn is_blank(c: char) -> bool {
    c == ' ' || c == '\t'
}

/// Port of `dedent` (`src/index.ts:1`).
pub fn dedent(
    templ: serde_json::Value,
    values: Option<Vec<serde_json::Value>>,
) -> Result<String, String> {
    let mut strings: Vec<String> = match &templ {
        serde_json::Value::String(s) => vec![s.clone()],
        serde_json::Value::Array(items) => items
            .iter()
            .map(|v| v.as_str().map(str::to_string).unwrap_or_else(|| js_text(v)))
            .collect(),
        _ => return Err("TypeError: templ is not iterable".to_string()),
    };
    if strings.is_empty() {
        return Err("TypeError: Cannot read properties of undefined (reading 'replace')".to_string());
    }
    // 1. Remove trailing whitespace.
    let last = strings.len() - 1;
    let trimmed = strings[last].trim_end_matches(is_blank);
    if let Some(rest) = trimmed.strip_suffix('\n') {
        strings[last] = rest.strip_suffix('\r').unwrap_or(rest).to_string();
    }
    // 2. The indentation of every line.
    let mut indents = Vec::new();
    for s in &strings {
        let chars: Vec<char> = s.chars().collect();
        for i in 0..chars.len() {
            if chars[i] != '\n' {
                continue;
            }
            let mut j = i + 1;
            while j < chars.len() && is_blank(chars[j]) {
                j += 1;
            }
            if j > i + 1 {
                indents.push(j - i - 1);
            } else if j < chars.len() && !chars[j].is_whitespace() {
                indents.push(0);
            }
        }
    }
    // 3. Remove the common indentation.
    if let Some(&min) = indents.iter().min() {
        for s in strings.iter_mut() {
            let chars: Vec<char> = s.chars().collect();
            let mut out = String::new();
            let mut i = 0;
            while i < chars.len() {
                out.push(chars[i]);
                if chars[i] == '\n'
                    && chars.len() >= i + 1 + min
                    && chars[i + 1..i + 1 + min].iter().all(|&c| is_blank(c))
                {
                    i += min;
                }
                i += 1;
            }
            *s = out;
        }
    }
    // 4. Remove leading whitespace.
    if let Some(rest) = strings[0].strip_prefix("\r\n").or_else(|| strings[0].strip_prefix('\n')) {
        strings[0] = rest.to_string();
    }
    // 5. Interpolation.
    let mut string = strings[0].clone();
    for (i, value) in values.unwrap_or_default().iter().enumerate() {
        let spaces = string.len() - string.trim_end_matches(' ').len();
        let head = &string[..string.len() - spaces];
        let endentation = if head.is_empty() || head.ends_with('\n') {
            " ".repeat(spaces)
        } else {
            String::new()
        };
        let mut text = js_text(value);
        if value.is_string() && text.contains('\n') {
            text = text
                .split('\n')
                .enumerate()
                .map(|(k, line)| if k == 0 { line.to_string() } else { format!("{endentation}{line}") })
                .collect::<Vec<_>>()
                .join("\n");
        }
        string += &text;
        string += strings.get(i + 1).map(String::as_str).unwrap_or("undefined");
    }
    Ok(string)
}
)rs";

// ts-dedent as published: TypeScript in a package without a "type", compiled by tsc's CommonJS
// output and tested through tsx. Its `dedent(templ: TemplateStringsArray | string, ...values)`
// crosses the bridge, the rest arguments reach the port as one list, and the switched-on block
// is written for CommonJS, so that the package's tests run the port under tsx and under the
// compiled output alike, and the compiled module's own export is the port's.
TEST(SwitchCli, TsPackageLoadedAsCommonJsRunsItsPortUnderTsxAndTsc) {
  // Sets up by hand, since `Unit` passes neither `--kind` nor `--name` to `bridge`. The port is
  // run in two ways, first from the TypeScript source under tsx, then from the JavaScript that tsc
  // makes of the switched source.
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  const fs::path tsx = source_path("deps/node_modules/.bin/tsx");
  const fs::path tsc = source_path("tests/tsc-deps/node_modules/.bin/tsc");
  if (!fs::exists(tsx)) GTEST_SKIP() << "tsx is not installed under deps/node_modules";
  if (!fs::exists(tsc)) GTEST_SKIP() << "tsc is not installed under tests/tsc-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/ts-dedent-cjs"), repo, fs::copy_options::recursive);
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // Without `--name` the crate would be called after `index.ts`. The chosen name also shows up in
  // the unit's switch, ZELVANE_UNIT_TS_DEDENT, which is used further down.
  const BinaryRun bridge = run_zelvane(
      {"bridge", repo.string(), "src/index.ts", "--kind", "napi", "--name", "ts-dedent-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/ts-dedent-rs";
  const fs::path source = repo / "src/index.ts";
  const std::string original = read_file(source);
  // The first argument is the list of template pieces, and the values to put between them follow
  // as separate arguments. The third call passes a plain string with no values, the other form the
  // function accepts.
  write_file(
      scratch.path() / "inputs.jsonl",
      "{\"fn\": \"dedent\", \"args\": [[\"\\n      Line #\", \"\\n        Line #\", "
      "\"\\n    \"], 1, 2]}\n"
      "{\"fn\": \"dedent\", \"args\": [[\"a\", \"b\", \"c\"], \"x\", \"y\"]}\n"
      "{\"fn\": \"dedent\", \"args\": [\"\\n   one\\n     two\\n   \"]}\n"
      "{\"fn\": \"dedent\", \"args\": [[\"\\n  List:\\n    \", \"\\n  \"], \"- a\\n- b\"]}\n");
  BinaryOptions options = cargo.options;
  options.unset_env = {"ZELVANE_MODE"};
  const BinaryRun recorded = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                          (scratch.path() / "inputs.jsonl").string()},
                                         options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
  // Checks the recording before any port exists: the pieces "a", "b", "c" with the values "x" and
  // "y" between them give "axbyc", so the separate arguments did reach the original.
  EXPECT_NE(read_file(crate / "cases.jsonl").find("\"ok\":\"axbyc\""), std::string::npos);
  write_file(crate / "src/port.rs", kDedentPort);

  const BinaryRun on = run_zelvane({"enable", crate.string()}, options);
  ASSERT_EQ(on.exit_code, 0) << on.err << run_zelvane({"diff", crate.string()}, options).out;
  EXPECT_NE(on.out.find("On: dedent runs in Rust\n"), std::string::npos) << on.out;
  const std::string switched = read_file(source);
  // `import.meta` exists only in ES modules. In a package that is compiled to CommonJS it would
  // stop tsc, so the block has to find its module in another way.
  EXPECT_EQ(switched.find("import.meta"), std::string::npos) << switched;

  // Does for this test what `Unit::in_repo` does for the others: it sets the repo as the working
  // folder and drops an inherited ZELVANE_MODE, while a mode given in `env` is kept.
  const auto run = [&](const std::string& program, const std::vector<std::string>& args,
                       std::map<std::string, std::string> env) {
    BinaryOptions in_repo;
    in_repo.cwd = repo;
    in_repo.env = std::move(env);
    in_repo.unset_env = {"ZELVANE_MODE"};
    return run_program(program, args, in_repo);
  };
  // Mode "new" fails the import when the block cannot load the port.
  const BinaryRun under_tsx =
      run(tsx.string(), {"src/__tests__/index.spec.ts"}, {{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(under_tsx.exit_code, 0) << under_tsx.out << under_tsx.err;
  EXPECT_NE(under_tsx.out.find("all passed\n"), std::string::npos) << under_tsx.out;

  // This has to come after `enable`, because the compiled files in `dist` take the block over from
  // the source as it is at this moment.
  const BinaryRun compiled = run(tsc.string(), {"-p", "."}, {});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.out << compiled.err;
  const BinaryRun under_tsc =
      run(node->string(), {"dist/__tests__/index.spec.js"}, {{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(under_tsc.exit_code, 0) << under_tsc.out << under_tsc.err;
  EXPECT_NE(under_tsc.out.find("all passed\n"), std::string::npos) << under_tsc.out;
  // A declared function has a prototype, the port's bound function has none.
  const std::string probe =
      "const m = require('./dist/index.js'); console.log(typeof m.dedent.prototype, typeof "
      "m.default.prototype, m.dedent(['a', 'b', 'c'], 'x', 'y'))";
  // The package exports `dedent` by name and as its default, and both must come from the port. The
  // joined text is the same on both sides, so only the two prototypes show the difference.
  EXPECT_EQ(run(node->string(), {"-e", probe}, {}).out, "undefined undefined axbyc\n");
  EXPECT_EQ(run(node->string(), {"-e", probe}, {{"ZELVANE_UNIT_TS_DEDENT", "original"}}).out,
            "object object axbyc\n");

  const BinaryRun off = run_zelvane({"disable", crate.string()}, options);
  ASSERT_EQ(off.exit_code, 0) << off.err;
  // Only the source is compared: `disable` works on that file, while `dist` holds what tsc wrote
  // and would need another compile to follow.
  EXPECT_EQ(read_file(source), original);
}

}  // namespace
}  // namespace zelvane::testing
