// The whole loop on Go units through the binary: bridge, record, build, diff and bench over a
// real module from the Go module registry.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "bridge/manifest.h"
#include "languages/go/glue/shadow.h"
#include "support/bench_count.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Template for the ported function: PLANTED is filled in before the file is written. The distance
// uses a single row: when `current` is computed, row[j] still holds the diagonal value, row[j + 1]
// the one above and `prev` the one to the left, so row[j] may only be overwritten afterwards. It
// works on chars, so a multi-byte character counts as one edit.
constexpr std::string_view kLevenshteinPort = R"(//! The Rust port of `levenshtein.go`.

#![forbid(unsafe_code)]

/// Port of `ComputeDistance` (`levenshtein.go:20`).
pub fn compute_distance(a: String, b: String) -> Result<i64, String> {
    let s1: Vec<char> = a.chars().collect();
    let s2: Vec<char> = b.chars().collect();
    let mut row: Vec<i64> = (0..=s1.len() as i64).collect();
    for (i, c2) in s2.iter().enumerate() {
        let mut prev = i as i64 + 1;
        for (j, c1) in s1.iter().enumerate() {
            let current = if c1 == c2 { row[j] } else { row[j].min(prev).min(row[j + 1]) + 1 };
            row[j] = prev;
            prev = current;
        }
        row[s1.len()] = prev;
    }
    Ok(row[s1.len()] + PLANTED)
}
)";

// Fills the template's placeholder; the 7 is the length of "PLANTED". With 0 the port answers the
// true distance, with 1 every answer is one too high, so kitten and sitting give 4 instead of 3.
// If the placeholder were renamed, find would give npos and replace would throw.
std::string levenshtein_port(int planted) {
  std::string text(kLevenshteinPort);
  text.replace(text.find("PLANTED"), 7, std::to_string(planted));
  return text;
}

// Go from the machine, with the modules scripts/install-deps fetched and no network.
std::optional<BinaryOptions> go_options() {
  // Both programs are needed, since some tests also run gofmt over generated code. The empty
  // result is how a caller learns that it has to skip.
  if (!find_program("go") || !find_program("gofmt")) return std::nullopt;
  BinaryOptions options;
  // The module cache is the one in the source tree, and GOPROXY=off turns a module missing from it
  // into an error instead of a download.
  options.env["GOMODCACHE"] = source_path("deps/go-modules").string();
  options.env["GOPROXY"] = "off";
  // With -mod=mod the go command may complete go.mod and go.sum by itself, which the hand-written
  // go.mod files below can rely on. The test that checks the printed module step clears this
  // again.
  options.env["GOFLAGS"] = "-mod=mod";
  return options;
}

// One crate goes through every stage, and each stage uses what the one before left on disk: bridge
// makes the crate, record fills cases.jsonl, build compiles the port, and diff, the shadow app and
// bench then run against it. The last part plants a fault and repeats diff and the app, to show
// that the earlier agreement was not empty.
TEST(GoLoopCli, PortsLevenshteinFromTheGoModuleRegistry) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  const fs::path module = source_path("deps/go-modules/github.com/agnivade/levenshtein@v1.2.2");
  if (!fs::exists(module)) GTEST_SKIP() << "run scripts/install-deps to fetch the Go modules";
  // Commands given cargo.options need the Go settings as well as the Rust ones, so the two
  // environments are merged. A Go value replaces an entry of the same name.
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;

  const fs::path repo = scratch.path() / "levenshtein";
  // The test works on a copy, because bridge writes the crate inside the module's own folder,
  // under rust/.
  fs::copy(module, repo, fs::copy_options::recursive);
  // Go keeps its module cache read-only and the copy inherits those permissions. The root is
  // opened separately because the recursive iterator visits only what lies below it; without write
  // permission there, rust/ could not be created.
  fs::permissions(repo, fs::perms::owner_all, fs::perm_options::add);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(repo))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "levenshtein.go", "--name", "lev-go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/lev-go";

  // An ordinary pair, an empty first string and a pair of multi-byte strings. The last one tells
  // characters from bytes: dropping one character of 日本語 is distance 1, while its UTF-8 form loses
  // three bytes.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"ComputeDistance\", \"args\": [\"kitten\", \"sitting\"]}\n"
             "{\"fn\": \"ComputeDistance\", \"args\": [\"\", \"abc\"]}\n"
             "{\"fn\": \"ComputeDistance\", \"args\": [\"日本語\", \"日本\"]}\n");
  BinaryRun record = run_zelvane(
      {"record", crate.string(), "--inputs", (scratch.path() / "in.jsonl").string()}, *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // Three edits turn kitten into sitting: k to s, e to i, and a g added at the end. This checks
  // the recording itself, before any Rust code has run.
  EXPECT_NE(
      cases.find(R"({"fn":"ComputeDistance","args":["kitten","sitting"],"ok":3,"post":true})"),
      std::string::npos)
      << cases;

  // The port with nothing planted must agree with the recording, so diff has to exit with 0 here;
  // the same command is expected to exit with 1 once a fault is planted below.
  write_file(crate / "src/port.rs", levenshtein_port(0));
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  // The driver reads the recording a line at a time: a case on a line longer than any read,
  // after a blank line and with no newline at the end, is replayed like the others.
  const std::size_t records = append_padded_record(crate / "cases.jsonl");
  BinaryRun padded = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(padded.exit_code, 0) << padded.out << padded.err;
  // The count stands on both sides of the slash, so the padded case must have been read as well as
  // matched. A driver that dropped it would report a smaller total and still exit with 0.
  EXPECT_NE(padded.out.find(fmt::format("{0}/{0} cases match\n", records)), std::string::npos)
      << padded.out << padded.err;

  // The generated Go is formatted and passes vet: the wrapper and both drivers.
  BinaryRun gofmt =
      run_program(find_program("gofmt")->string(),
                  {"-l", (crate / "go").string(), (crate / ".zelvane/go-rust").string(),
                   (crate / ".zelvane/go-original").string()});
  EXPECT_EQ(gofmt.exit_code, 0) << gofmt.err;
  // `gofmt -l` lists badly formatted files but still exits with 0, so the empty output is what
  // proves the formatting. The exit code above only catches files that gofmt cannot parse or read.
  EXPECT_EQ(gofmt.out, "");
  for (const fs::path& folder : {crate / "go", crate / ".zelvane/go-rust"}) {
    // A fresh copy for each folder, so that setting the working directory does not change the
    // options the later commands share. The folder matters because `.` names the package to vet.
    BinaryOptions vet = *go;
    vet.cwd = folder;
    BinaryRun run = run_program(find_program("go")->string(), {"vet", "."}, vet);
    EXPECT_EQ(run.exit_code, 0) << folder << "\n" << run.err;
  }

  // The shadow package runs both sides in a program that imports it in place of the original.
  const fs::path app = scratch.path() / "app";
  // Both required modules are replaced by local folders, so the version numbers only have to be
  // well formed and nothing is looked up for them. The first is the copied original, the second
  // the generated wrapper; the shadow package needs the two side by side.
  write_file(app / "go.mod", fmt::format("module example.com/app\n\ngo 1.21\n\n"
                                         "require github.com/agnivade/levenshtein v1.2.2\n"
                                         "require zelvane.local/lev_go v0.0.0\n\n"
                                         "replace github.com/agnivade/levenshtein => {}\n"
                                         "replace zelvane.local/lev_go => {}\n",
                                         repo.string(), (crate / "go").string()));
  // This must come after go.mod is written, since that write is what creates the app folder and
  // copy_file does not create parents.
  fs::copy_file(repo / "go.sum", app / "go.sum");
  // The shadow source comes straight from the generator, fed with the crate's manifest, and is
  // placed inside the app's own module. The tests further down go through the `shadow` command
  // instead.
  write_file(app / "shadow/levenshtein.go",
             codegen::go_shadow_source(bridge::read_unit_manifest(crate),
                                       "github.com/agnivade/levenshtein"));
  // The program prints the answer and then the two counters. Go evaluates the calls in an argument
  // list from left to right, so the counters are read after ComputeDistance has returned.
  write_file(
      app / "main.go",
      "package main\n\nimport (\n\t\"fmt\"\n\n\tlevenshtein \"example.com/app/shadow\"\n)\n\n"
      "func main() {\n\tfmt.Println(levenshtein.ComputeDistance(\"kitten\", \"sitting\"), "
      "levenshtein.Calls.Load(), levenshtein.Mismatches.Load())\n}\n");
  // Kept as a lambda because the same unchanged app runs twice: now against the true port, and
  // again after the port has been rebuilt with a fault.
  const auto run_app = [&] {
    BinaryOptions in_app = *go;
    in_app.cwd = app;
    return run_program(find_program("go")->string(), {"run", "."}, in_app);
  };
  BinaryRun shadowed = run_app();
  EXPECT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The answer is 3, with one call counted and no mismatch.
  EXPECT_EQ(shadowed.out, "3 1 0\n");

  BinaryRun bench = run_zelvane({"bench", crate.string(), "--min-ms", "20"}, cargo.options);
  EXPECT_EQ(bench.exit_code, 0) << bench.err;
  EXPECT_NE(bench.out.find("ComputeDistance"), std::string::npos) << bench.out;
  expect_bench_count_on_terminal(crate, cargo.options);

  // From here the port answers one too much. The recording is not made again, so diff compares 4
  // with the recorded 3 and must exit with 1.
  write_file(crate / "src/port.rs", levenshtein_port(1));
  BinaryRun rebuild = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(rebuild.exit_code, 0) << rebuild.err;
  BinaryRun planted = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(planted.exit_code, 1) << planted.out << planted.err;
  BinaryRun mismatched = run_app();
  EXPECT_EQ(mismatched.exit_code, 0) << mismatched.err;
  // The app still prints 3, the original's answer, although the port said 4; only the mismatch
  // counter moves. A disagreement therefore reaches the user as a count and a line on stderr, and
  // neither changes the result nor ends the program.
  EXPECT_EQ(mismatched.out, "3 1 1\n");
  EXPECT_NE(mismatched.err.find("[zelvane] mismatch in ComputeDistance: expected [3], got [4]"),
            std::string::npos)
      << mismatched.err;
}

// Template for the two functions of the store package; PLANTED affects only `total`. A JSON null
// is not an object, so `total` falls back to 0 for it, which is the sum of a nil Go map.
constexpr std::string_view kStorePort = R"(#![forbid(unsafe_code)]

/// Port of `Encode`.
pub fn encode(counts: serde_json::Value) -> Result<String, String> {
    serde_json::to_string(&counts).map_err(|e| e.to_string())
}

/// Port of `Total`.
pub fn total(counts: serde_json::Value) -> Result<i64, String> {
    Ok(counts.as_object().map(|m| m.values().filter_map(|v| v.as_i64()).sum()).unwrap_or(0) + PLANTED)
}
)";

// A module from before generics declares an old Go version: the driver, which needs a newer
// one, still builds over it, and the module's own go.mod is left as it was.
TEST(GoLoopCli, RecordsAModuleDeclaringAnOldGoVersion) {
  // Only Go is required here: the test stops after record and never builds the Rust port.
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "levenshtein";
  fs::copy(source_path("tests/fixtures/go-levenshtein"), repo, fs::copy_options::recursive);
  // The text is kept for the comparison at the end of the test. The assertion after it guards the
  // fixture: if its go line were ever raised above 1.16, the rest would pass without showing
  // anything about old versions.
  const std::string go_mod = read_file(repo / "go.mod");
  ASSERT_NE(go_mod.find("\ngo 1.16\n"), std::string::npos) << go_mod;
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "levenshtein.go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  // Without --name the crate is called after the unit with -rs added: levenshtein.go gives
  // levenshtein-rs, and the folder internal/store/ in a later test gives store-rs.
  const fs::path crate = repo / "rust/levenshtein-rs";

  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"Distance\", \"args\": [\"kitten\", \"sitting\"]}\n"
             "{\"fn\": \"Distance\", \"args\": [\"\", \"abc\"]}\n");
  // With --count 0 no inputs are generated, so the recording holds just the lines of in.jsonl.
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()},
                                       *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  EXPECT_NE(cases.find(R"({"fn":"Distance","args":["kitten","sitting"],"ok":3,"post":true})"),
            std::string::npos)
      << cases;
  EXPECT_NE(cases.find(R"({"fn":"Distance","args":["","abc"],"ok":3,"post":true})"),
            std::string::npos)
      << cases;
  // The newer version is declared in the driver's own generated go.mod, which is how the module's
  // file can stay at 1.16.
  EXPECT_NE(read_file(crate / ".zelvane/go-original/go.mod").find("\ngo 1.21\n"),
            std::string::npos);
  EXPECT_EQ(read_file(repo / "go.mod"), go_mod);
}

// Go strings are bytes: a `$bytes` input reaches a string parameter whole, a port that takes
// the string as a Rust `String` fails such a case visibly, and one that takes `Vec<u8>` gets
// every byte.
TEST(GoLoopCli, StringsThatAreNotUtf8CrossAsBytesOrFailVisibly) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "tail";
  write_file(repo / "go.mod", "module example.com/tail\n\ngo 1.21\n");
  // Go slices strings by byte, so s[1:] can cut anywhere, even inside a character. The empty
  // string returns early because s[1:] would panic on it.
  write_file(repo / "tail.go",
             "package tail\n\n// Tail drops the first byte.\n"
             "func Tail(s string) string {\n\tif s == \"\" {\n\t\treturn s\n\t}\n"
             "\treturn s[1:]\n}\n");
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "tail.go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  EXPECT_NE(bridge.out.find("- Go: the port takes `s` of Tail as a Rust `String`, which holds "
                            "UTF-8 text: a Go string the app passes with bytes that are not UTF-8 "
                            "fails the call, and `record` draws none for it."),
            std::string::npos)
      << bridge.out;
  const fs::path crate = repo / "rust/tail-rs";
  // Generated inputs hold such bytes only where the port can take them: not while it takes a
  // `String`, as bridge wrote it.
  const auto generated = [&] {
    // Each call records again and replaces cases.jsonl, so it also decides which cases a later
    // diff replays. The bytes searched for are a, 255 and b; 255 never occurs in UTF-8, so finding
    // them proves that an input outside UTF-8 was generated.
    EXPECT_EQ(run_zelvane({"record", crate.string(), "--count", "5"}, *go).exit_code, 0);
    return read_file(crate / "cases.jsonl").find(R"("args":[{"$bytes":[97,255,98]}])") !=
           std::string::npos;
  };
  EXPECT_FALSE(generated()) << read_file(crate / "cases.jsonl");
  // The first input is plain text, on which dropping a byte and dropping a character are the same.
  // The second is x, a, 255, b, which only survives as bytes; its expected result is the last
  // three, [97,255,98].
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"Tail\", \"args\": [\"xab\"]}\n"
             "{\"fn\": \"Tail\", \"args\": [{\"$bytes\": [120, 97, 255, 98]}]}\n");
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()},
                                       *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  EXPECT_NE(
      read_file(crate / "cases.jsonl")
          .find(R"({"fn":"Tail","args":[{"$bytes":[120,97,255,98]}],"ok":{"$bytes":[97,255,98]})"),
      std::string::npos)
      << read_file(crate / "cases.jsonl");

  // Writes a port with the given type for both argument and result, then runs refresh, build and
  // diff in that order and returns the diff. Refresh comes first because the signature may differ
  // from the one the crate's glue was generated for. The doubled braces are fmt's way of writing
  // single ones into the Rust source.
  const auto port = [&](std::string_view type, std::string_view body) {
    write_file(crate / "src/port.rs",
               fmt::format("#![forbid(unsafe_code)]\n\npub fn tail(s: {}) -> Result<{}, String> "
                           "{{\n    {}\n}}\n",
                           type, type, body));
    EXPECT_EQ(run_zelvane({"refresh", crate.string()}, cargo.options).exit_code, 0);
    EXPECT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
    return run_zelvane({"diff", crate.string()}, cargo.options);
  };
  // Right for text, since skipping one char of "xab" leaves "ab". The run must fail because of the
  // byte case alone, and the message has to name the argument and the type to use instead.
  const BinaryRun text = port("String", "Ok(s.chars().skip(1).collect())");
  EXPECT_EQ(text.exit_code, 1) << text.out << text.err;
  EXPECT_NE(text.out.find("argument `s` holds bytes that are not UTF-8, which a Rust String "
                          "cannot hold: take it as Vec<u8> in the port"),
            std::string::npos)
      << text.out;
  // `get(1..)` gives None for an empty vector where plain slicing would panic, so empty input
  // yields empty output, as in the Go code.
  const BinaryRun bytes = port("Vec<u8>", "Ok(s.get(1..).unwrap_or_default().to_vec())");
  EXPECT_EQ(bytes.exit_code, 0) << bytes.out << bytes.err;
  EXPECT_NE(bytes.out.find("2/2 cases match\n"), std::string::npos) << bytes.out;
  // The same command that drew no such bytes at the start draws them now, because the port takes
  // Vec<u8>. It has also replaced the two hand-written cases, so the diff that follows checks the
  // port on generated ones.
  EXPECT_TRUE(generated()) << read_file(crate / "cases.jsonl");
  const BinaryRun again = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
}

// The shadow package lives outside the wrapper's module, whose `go build ./...` and
// `go vet ./...` stay clean with it written.
TEST(GoLoopCli, ShadowPackageLeavesTheWrapperModuleBuildable) {
  // Neither cargo nor `zelvane build` runs in this test, so the wrapper is checked as bridge and
  // shadow leave it, before the crate has been built.
  ScratchDir scratch;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  const fs::path repo = scratch.path() / "go-app";
  fs::copy(source_path("src/analyze/testdata/fixtures/go-app"), repo, fs::copy_options::recursive);
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "internal/store/"}).exit_code, 0);
  const fs::path crate = repo / "rust/store-rs";
  const BinaryRun shadow = run_zelvane({"shadow", crate.string()}, *go);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  // The whole message is compared, so any change to its wording has to be made here too. {0} is
  // the crate and {1} the repository; the replace paths are relative to the repository, because
  // that is where the user is told to run the step.
  EXPECT_EQ(shadow.out,
            fmt::format("Wrote {0}/shadow/store.go (Encode, Total)\nImport it in place of the "
                        "original package (require and replace both modules in go.mod). "
                        "ZELVANE_MODE=old|shadow|new switches at runtime.\n"
                        "The package is the module zelvane.local/store_rs_shadow "
                        "({0}/shadow/go.mod). To import it in place of "
                        "example.com/app/internal/store, run in {1}:\n"
                        "  go mod edit -require=zelvane.local/store_rs_shadow@v0.0.0 "
                        "-replace=zelvane.local/store_rs_shadow=./rust/store-rs/shadow "
                        "-require=zelvane.local/store_rs@v0.0.0 "
                        "-replace=zelvane.local/store_rs=./rust/store-rs/go\n"
                        "The port's package links the crate's library: build it first (zelvane "
                        "build {0}).\n",
                        crate.string(), repo.string()));
  BinaryOptions in_wrapper = *go;
  in_wrapper.cwd = crate / "go";
  // The vector type is spelled out because a range-for cannot deduce the element type from nested
  // brace lists.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "./..."}, std::vector<std::string>{"vet", "./..."}}) {
    const BinaryRun run = run_program(find_program("go")->string(), args, in_wrapper);
    EXPECT_EQ(run.exit_code, 0) << args[0] << "\n" << run.out << run.err;
  }
}

// With 1 planted every area is one too large, so Area(3, 4) gives 13 instead of 12.
constexpr std::string_view kRectAreaPort = R"(#![forbid(unsafe_code)]

/// Port of `Area`.
pub fn area(w: i64, h: i64) -> Result<i64, String> {
    Ok(w * h + PLANTED)
}
)";

// The go command from a shell line the tool printed, run in `folder`.
BinaryRun run_printed_go(const std::string& line, const fs::path& folder,
                         const BinaryOptions& options) {
  // The options are copied so that the caller's working directory stays as it was. The line goes
  // through a shell, so it is split into arguments just as it would be for a user who pastes it.
  BinaryOptions in_folder = options;
  in_folder.cwd = folder;
  return run_program("/bin/sh", {"-c", line}, in_folder);
}

// A package whose one ported function sits beside kept functions, types, constants, variables
// and a sentinel error: the shadow package offers all of them, its module step is printed
// exactly, and the package's own test, run against it, passes with the Rust side answering.
TEST(GoLoopCli, ShadowPackageIsADropInForTheWholePackage) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  // Clears -mod=mod, so that the go command cannot complete go.mod on its own: the printed step
  // has to be enough by itself. This comes after the copy above, so cargo.options keeps the
  // original flags.
  go->env["GOFLAGS"] = "";
  const fs::path repo = scratch.path() / "shapes";
  // An old "go" line: the printed step raises it to what the shadow module needs.
  write_file(repo / "go.mod", "module example.com/shapes\n\ngo 1.20\n");
  // Area has a file to itself because bridge is given area.go alone. All that is declared in
  // shapes.go therefore stays Go code, which the shadow package has to pass on.
  write_file(repo / "area.go",
             "package shapes\n\n// Area is w times h.\nfunc Area(w, h int) int {\n"
             "\treturn w * h\n}\n");
  // One example of each kind of declaration. Some are there for an edge: `unexported` shares a
  // constant line with Unit, Kind calls Area from inside the original package, and Pair and Decode
  // are generic declarations that the checks below expect to be named in a note.
  write_file(repo / "shapes.go",
             "package shapes\n\nimport (\n\t\"errors\"\n\t\"io\"\n)\n\n"
             "// ErrNegative is returned for a negative side.\nvar ErrNegative = "
             "errors.New(\"negative side\")\n\n"
             "type Kind int\n\nconst (\n\tSmall Kind = iota\n\tLarge\n)\n\n"
             "const Unit, unexported = \"cm\", 1\n\n"
             "type Rect struct{ W, H int }\n\n"
             "func (r Rect) Kind() Kind {\n\tif Area(r.W, r.H) > 10 {\n\t\treturn Large\n\t}\n"
             "\treturn Small\n}\n\n"
             "var Default = Rect{W: 2, H: 3}\n\n"
             "func Perimeter(r Rect) (int, error) {\n\tif r.W < 0 || r.H < 0 {\n"
             "\t\treturn 0, ErrNegative\n\t}\n\treturn 2 * (r.W + r.H), nil\n}\n\n"
             "func Max[T ~int](a, b T) T {\n\tif a > b {\n\t\treturn a\n\t}\n\treturn b\n}\n\n"
             "type Pair[T any] struct{ A, B T }\n\n"
             "func Decode[T any](r io.Reader) (T, error) {\n\tvar v T\n\treturn v, nil\n}\n");
  // The text is kept because it is used twice, beside the original package here and in the shadow
  // folder later. By hand: Perimeter(Default) is 2 * (2 + 3) = 10, a 4 by 4 Rect has area 16 and
  // so is Large, and errors.Is succeeds only if the shadow's ErrNegative is the very same value as
  // the original's.
  const std::string own_test =
      "package shapes\n\nimport (\n\t\"errors\"\n\t\"testing\"\n)\n\n"
      "func TestShapes(t *testing.T) {\n"
      "\tif Area(3, 4) != 12 || Area(0, 5) != 0 {\n\t\tt.Fatal(\"area\")\n\t}\n"
      "\tif p, err := Perimeter(Default); p != 10 || err != nil "
      "{\n\t\tt.Fatal(\"perimeter\")\n\t}\n"
      "\tif _, err := Perimeter(Rect{W: -1}); !errors.Is(err, ErrNegative) {\n"
      "\t\tt.Fatal(\"sentinel\")\n\t}\n"
      "\tvar k Kind = (Rect{W: 4, H: 4}).Kind()\n"
      "\tif k != Large || Small != 0 || Unit != \"cm\" || Max(Kind(2), Large) != 2 {\n"
      "\t\tt.Fatal(\"kind\")\n\t}\n}\n";
  write_file(repo / "shapes_test.go", own_test);

  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "area.go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/area-rs";
  std::string port(kRectAreaPort);
  // `port` itself keeps its placeholder, since the end of the test fills it again with 1.
  write_file(crate / "src/port.rs", replace_all(port, "PLANTED", "0"));
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  BinaryRun shadow = run_zelvane({"shadow", crate.string()}, *go);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  // The expected line includes its two leading spaces and its newline, which the substr below has
  // to cut off again. The -go=1.21 flag appears because this module declares 1.20.
  const std::string_view printed =
      "  go mod edit -go=1.21 -require=zelvane.local/area_rs_shadow@"
      "v0.0.0 -replace=zelvane.local/area_rs_shadow=./rust/area-rs/"
      "shadow -require=zelvane.local/area_rs@v0.0.0 "
      "-replace=zelvane.local/area_rs=./rust/area-rs/go\n";
  const size_t at = shadow.out.find(printed);
  ASSERT_NE(at, std::string::npos) << shadow.out;
  const std::string text = read_file(crate / "shadow/shapes.go");
  // The types must be aliases: a new type with the same fields would not be accepted where the
  // original's is wanted, and functions forwarded as plain variables would no longer fit. Only
  // Area, the ported function, is expected with a body of its own.
  for (std::string_view line :
       {"type Rect = orig.Rect\n", "type Kind = orig.Kind\n", "const Small = orig.Small\n",
        "const Unit = orig.Unit\n", "var Default = orig.Default\n",
        "var Perimeter = orig.Perimeter\n", "var ErrNegative = orig.ErrNegative\n",
        "func Area(w int, h int) int {\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  // What the package cannot forward is named, not left broken.
  EXPECT_NE(text.find("use orig.Pair."), std::string::npos) << text;
  EXPECT_NE(text.find("call orig.Decode."), std::string::npos) << text;
  EXPECT_NE(text.find("func Max[T ~int](a T, b T) T {\n\treturn orig.Max[T](a, b)\n}\n"),
            std::string::npos)
      << text;
  // Searching the whole text also rules out a comment that mentions the constant. Go gives other
  // packages no access to a lower-case name, so a forwarding line for it would not compile.
  EXPECT_EQ(text.find("unexported"), std::string::npos) << text;

  // The user's module builds before the step and after it, with a caller of the shadow.
  const std::string go_program = find_program("go")->string();
  BinaryOptions in_repo = *go;
  in_repo.cwd = repo;
  // The generated folders already lie inside the repository at this point. They are modules of
  // their own, and `./...` does not descend into nested modules, so the user's build is unaffected
  // by them.
  const BinaryRun before = run_program(go_program, {"build", "./..."}, in_repo);
  EXPECT_EQ(before.exit_code, 0) << before.err;
  // Runs the text the tool really printed and not a copy of it. Adding 2 skips the leading spaces,
  // and the length shrinks by 3 for those two and the newline. The assertion on `at` must come
  // first, because npos would make this offset meaningless.
  BinaryRun wired = run_printed_go(shadow.out.substr(at + 2, printed.size() - 3), repo, *go);
  ASSERT_EQ(wired.exit_code, 0) << wired.err;
  // Written only after the step has run, since its import of the shadow module cannot be resolved
  // before go.mod requires and replaces it.
  write_file(
      repo / "cmd/show/main.go",
      "package main\n\nimport (\n\t\"fmt\"\n\n\tshapes \"zelvane.local/area_rs_shadow\"\n)\n\n"
      "func main() {\n\tp, _ := shapes.Perimeter(shapes.Default)\n"
      "\tfmt.Println(shapes.Area(6, 7), p, shapes.Calls.Load())\n}\n");
  BinaryRun shown = run_program(go_program, {"run", "./cmd/show"}, in_repo);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  // 6 times 7 is 42 and the perimeter of the 2 by 3 default is 10. The counter is 1 and not 2,
  // because Perimeter goes directly to the original and only the ported function is counted.
  EXPECT_EQ(shown.out, "42 10 1\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"build", "./..."}, std::vector<std::string>{"vet", "./..."}}) {
    const BinaryRun run = run_program(go_program, args, in_repo);
    EXPECT_EQ(run.exit_code, 0) << args[0] << "\n" << run.out << run.err;
  }

  // The package's own test against the shadow: with the port alone answering it passes; with a
  // fault planted in the port it fails, so the Rust side is the one that answered.
  write_file(crate / "shadow/shapes_test.go", own_test);
  BinaryOptions in_shadow = *go;
  in_shadow.cwd = crate / "shadow";
  in_shadow.env["ZELVANE_MODE"] = "new";
  // `-count=1` turns off Go's cache of test results, so both this run and the one after the
  // rebuild really execute the test.
  BinaryRun tested = run_program(go_program, {"test", "-count=1", "."}, in_shadow);
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  // The rebuild is needed before the test runs again, since the Go side links the crate's library.
  // Area(3, 4) then gives 13 and the test stops at its first check, whose message is "area";
  // looking for that word shows that it failed for this reason and not, say, because it did not
  // compile.
  write_file(crate / "src/port.rs", replace_all(port, "PLANTED", "1"));
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  BinaryRun planted = run_program(go_program, {"test", "-count=1", "."}, in_shadow);
  EXPECT_NE(planted.exit_code, 0) << planted.out << planted.err;
  EXPECT_NE(planted.out.find("area"), std::string::npos) << planted.out;
}

// Uses the folder internal/store/ as the unit and records once; the same cases then judge both a
// true and a faulty port.
TEST(GoLoopCli, MapsCrossTheBinaryWire) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "go-app";
  fs::copy(source_path("src/analyze/testdata/fixtures/go-app"), repo, fs::copy_options::recursive);
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "internal/store/", "--name", "store-json"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/store-json";
  // Shows which route the wrapper takes: Total is called through its own C function with an
  // encoded buffer. Without this check the test could pass with the map sent as JSON text.
  EXPECT_NE(read_file(crate / "go/store.go").find("status := C.zelvane_w_Total(cwPtr(cwb)"),
            std::string::npos);

  // Total of a and b is 7, and null stands for a nil map, whose total is 0. Encode gets its keys
  // out of alphabetical order, so the order in the encoded text is compared too.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"Total\", \"args\": [{\"a\": 2, \"b\": 5}]}\n"
             "{\"fn\": \"Encode\", \"args\": [{\"z\": 1, \"a\": 2}]}\n"
             "{\"fn\": \"Total\", \"args\": [null]}\n");
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()},
                                 *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // Each pair holds the planted offset and the exit code diff must give. With 1 planted, Total
  // answers 8 where 7 was recorded, while Encode is untouched.
  for (const auto& [planted, exit_code] : {std::pair{0, 0}, std::pair{1, 1}}) {
    std::string port(kStorePort);
    port.replace(port.find("PLANTED"), 7, std::to_string(planted));
    write_file(crate / "src/port.rs", port);
    BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
    ASSERT_EQ(build.exit_code, 0) << build.err;
    BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
    EXPECT_EQ(diff.exit_code, exit_code) << planted << "\n" << diff.out << diff.err;
  }
}

// Slices, string-keyed maps, structs (one with a json tag) and several results cross the binary
// wire; a slice the port changes and the text it prints come back through the effects call;
// uint64 values still go through JSON, where a NaN or infinite float crosses as a marker.
constexpr std::string_view kShapesGo = R"(package shapes

import (
	"errors"
	"fmt"
	"strings"
)

type Point struct {
	X, Y  float64
	Label string `json:"label"`
}

func Sum(xs []int) int {
	t := 0
	for _, x := range xs {
		t += x
	}
	return t
}

func Centroid(ps []Point) (Point, error) {
	if len(ps) == 0 {
		return Point{}, errors.New("no points")
	}
	c := Point{Label: "centroid"}
	for _, p := range ps {
		c.X += p.X
		c.Y += p.Y
	}
	c.X /= float64(len(ps))
	c.Y /= float64(len(ps))
	return c, nil
}

func First(ps []Point) Point {
	if len(ps) == 0 {
		return Point{}
	}
	return ps[0]
}

func Halves(words []string) ([]string, []string) {
	h := len(words) / 2
	return words[:h], words[h:]
}

func Index(words []string) map[string][]int {
	out := map[string][]int{}
	for i, w := range words {
		k := strings.ToLower(w[:1])
		out[k] = append(out[k], i)
	}
	return out
}

func Repeat(s string, n int) []string {
	out := make([]string, n)
	for i := range out {
		out[i] = s
	}
	return out
}

func Scale(xs []float64, f float64) {
	for i := range xs {
		xs[i] *= f
	}
}

func Greet(name string) {
	fmt.Println("hello,", name)
}

func Mask(xs []uint64) uint64 {
	var m uint64
	for _, x := range xs {
		m |= x
	}
	return m
}

func Weigh(mask uint64, f float64) float64 {
	return f * float64(mask)
}
)";

// The port of all ten functions; PLANTED sits in `sum` alone, so a fault shows up under one known
// name. Forms worth noting: `first` returns null for an empty slice and the Go side must turn that
// into a zero Point, `halves` returns its two results as one array, `scale` changes its argument
// in place, and `greet` adds its output to a string parameter instead of printing.
constexpr std::string_view kShapesPort = R"(#![forbid(unsafe_code)]

use serde_json::{Value, json};

pub fn sum(xs: Vec<i64>) -> Result<i64, String> {
    Ok(xs.iter().sum::<i64>() + PLANTED)
}

pub fn centroid(ps: Vec<Value>) -> Result<Value, String> {
    if ps.is_empty() {
        return Err("no points".to_string());
    }
    let n = ps.len() as f64;
    let x: f64 = ps.iter().filter_map(|p| p["X"].as_f64()).sum();
    let y: f64 = ps.iter().filter_map(|p| p["Y"].as_f64()).sum();
    Ok(json!({"X": x / n, "Y": y / n, "label": "centroid"}))
}

pub fn first(ps: Vec<Value>) -> Result<Value, String> {
    Ok(ps.into_iter().next().unwrap_or(Value::Null))
}

pub fn halves(words: Vec<String>) -> Result<Value, String> {
    let (a, b) = words.split_at(words.len() / 2);
    Ok(json!([a, b]))
}

pub fn index(words: Vec<String>) -> Result<Value, String> {
    let mut out = serde_json::Map::new();
    for (i, w) in words.iter().enumerate() {
        let key = w[..1].to_lowercase();
        if let Some(list) = out.entry(key).or_insert_with(|| json!([])).as_array_mut() {
            list.push(json!(i));
        }
    }
    Ok(Value::Object(out))
}

pub fn repeat(s: String, n: i64) -> Result<Vec<String>, String> {
    Ok(vec![s; n.max(0) as usize])
}

pub fn scale(xs: &mut Vec<f64>, f: f64) -> Result<(), String> {
    for x in xs.iter_mut() {
        *x *= f;
    }
    Ok(())
}

pub fn greet(name: String, stdout: &mut String) -> Result<(), String> {
    stdout.push_str(&format!("hello, {name}\n"));
    Ok(())
}

pub fn mask(xs: Vec<u64>) -> Result<u64, String> {
    Ok(xs.iter().fold(0, |m, x| m | x))
}

pub fn weigh(mask: u64, f: f64) -> Result<f64, String> {
    Ok(f * mask as f64)
}
)";

// Fifteen cases, the number expected from diff below, so adding a line here means changing it
// there. They include nil and empty slices, 600 bytes of text from Repeat, and
// 18446744073709551615, the largest uint64, which neither a signed integer nor a double holds
// exactly. The $num markers exist because JSON has no literal for NaN or infinity.
constexpr std::string_view kShapesInputs = R"({"fn": "Sum", "args": [[1, 2, 3]]}
{"fn": "Sum", "args": [null]}
{"fn": "Centroid", "args": [[{"X": 1, "Y": 2, "label": "a"}, {"X": 3, "Y": 5, "label": "b"}]]}
{"fn": "Centroid", "args": [[]]}
{"fn": "First", "args": [[]]}
{"fn": "First", "args": [[{"X": 1.5, "Y": -2, "label": "p"}]]}
{"fn": "Halves", "args": [["a", "b", "c"]]}
{"fn": "Index", "args": [["Apple", "avocado", "banana"]]}
{"fn": "Repeat", "args": ["0123456789", 60]}
{"fn": "Scale", "args": [[1.5, -2], 2]}
{"fn": "Scale", "args": [[{"$num": "NaN"}, 1], {"$num": "Infinity"}]}
{"fn": "Greet", "args": ["ada"]}
{"fn": "Mask", "args": [[1, 4, 18446744073709551615]]}
{"fn": "Weigh", "args": [3, {"$num": "NaN"}]}
{"fn": "Weigh", "args": [2, {"$num": "-Infinity"}]}
)";

TEST(GoLoopCli, SlicesMapsAndStructsCrossTheWireAndEffectsComeBack) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "shapes";
  write_file(repo / "go.mod", "module example.com/shapes\n\ngo 1.21\n");
  write_file(repo / "shapes.go", std::string(kShapesGo));
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "shapes.go", "--name", "shapes-go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/shapes-go";
  const std::string wrapper = read_file(crate / "go/shapes.go");
  // The first three forms are the binary calls and the last three the JSON ones. Scale and Greet
  // take the second route because of their effects, Mask because of its uint64 values. The exact
  // text is matched, so renaming a variable in the generated wrapper breaks this check.
  for (std::string_view form :
       {"status := C.zelvane_w_Centroid(", "status := C.zelvane_w_Halves(",
        "status := C.zelvane_w_Index(", "answer, err := zelvaneCall(\"Scale\", zvArg0, zvArg1)",
        "answer, err := zelvaneCall(\"Greet\", zvArg0)",
        "raw, err := zelvaneCall(\"Mask\", zvArg0)"})
    EXPECT_NE(wrapper.find(form), std::string::npos) << form;

  write_file(scratch.path() / "in.jsonl", std::string(kShapesInputs));
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()},
                                 *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  const std::string cases = read_file(crate / "cases.jsonl");
  // Scale doubles 1.5 and -2 to 3 and -4 and leaves the factor 2 as it was. Greet's printed line
  // is kept with its newline, and First on an empty slice is recorded as a full Point of zero
  // values, not as null.
  for (std::string_view line :
       {R"("args_after":[[3,-4],2])", R"("stdout":"hello, ada\n")",
        R"({"fn":"First","args":[[]],"ok":{"X":0,"Y":0,"label":""},"post":true})"})
    EXPECT_NE(cases.find(line), std::string::npos) << line << "\n" << cases;

  for (const auto& [planted, exit_code] : {std::pair{0, 0}, std::pair{1, 1}}) {
    std::string port(kShapesPort);
    port.replace(port.find("PLANTED"), 7, std::to_string(planted));
    write_file(crate / "src/port.rs", port);
    BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
    ASSERT_EQ(build.exit_code, 0) << build.err;
    BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
    EXPECT_EQ(diff.exit_code, exit_code) << planted << "\n" << diff.out << diff.err;
    // With 1 planted, [1, 2, 3] sums to 7 instead of 6, so the report must name a call to Sum.
    const std::string_view expected = planted == 0 ? "15/15 cases match" : "Sum(";
    EXPECT_NE(diff.out.find(expected), std::string::npos) << diff.out;
  }

  BinaryRun gofmt =
      run_program(find_program("gofmt")->string(),
                  {"-l", (crate / "go").string(), (crate / ".zelvane/go-rust").string()});
  EXPECT_EQ(gofmt.exit_code, 0) << gofmt.err;
  EXPECT_EQ(gofmt.out, "");
  // Only the wrapper folder is vetted here, using the options without the cargo settings.
  BinaryOptions vet = *go;
  vet.cwd = crate / "go";
  BinaryRun vetted = run_program(find_program("go")->string(), {"vet", "."}, vet);
  EXPECT_EQ(vetted.exit_code, 0) << vetted.err;
}

TEST(GoLoopCli, PortErrorsComeBackAsTheOriginalsSentinels) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "parse";
  write_file(repo / "go.mod", "module example.com/parse\n\ngo 1.21\n");
  // Half wraps its sentinel with %w and a number, while Check returns its sentinel directly, so
  // both ways of reporting one are covered. ErrAlias holds the same value as ErrNeg, which gives
  // that one error two possible names.
  write_file(
      repo / "parse.go",
      "package parse\n\nimport (\n\t\"errors\"\n\t\"fmt\"\n)\n\n"
      "var ErrEmpty = errors.New(\"empty input\")\n\nvar ErrNeg = errors.New(\"negative\")\n\n"
      "var ErrAlias = ErrNeg\n\n"
      "func Half(n int) (int, error) {\n\tif n < 0 {\n"
      "\t\treturn 0, fmt.Errorf(\"%w: %d\", ErrNeg, n)\n\t}\n\treturn n / 2, nil\n}\n\n"
      "func Check(s string) error {\n\tif s == \"\" {\n\t\treturn ErrEmpty\n\t}\n"
      "\treturn nil\n}\n");
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "parse.go", "--name", "parse-go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/parse-go";
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"Half\", \"args\": [-3]}\n{\"fn\": \"Half\", \"args\": [8]}\n"
             "{\"fn\": \"Check\", \"args\": [\"\"]}\n{\"fn\": \"Check\", \"args\": [\"x\"]}\n");
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()},
                                 *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // The whole file is compared. The wrapped error is traced back to ErrNeg, under that name and
  // not ErrAlias. "returned" appears only for Half, which has a value beside its error; Check has
  // none, and its success is recorded as null.
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"Half\",\"args\":[-3],\"error\":\"negative: -3\",\"sentinel\":\"ErrNeg\","
            "\"returned\":0,\"post\":true}\n"
            "{\"fn\":\"Half\",\"args\":[8],\"ok\":4,\"post\":true}\n"
            "{\"fn\":\"Check\",\"args\":[\"\"],\"error\":\"empty input\",\"sentinel\":\"ErrEmpty\","
            "\"post\":true}\n"
            "{\"fn\":\"Check\",\"args\":[\"x\"],\"ok\":null,\"post\":true}\n");
  // The port answers with the sentinels' texts; the wrapper maps them back to the sentinels.
  for (const auto& [message, exit_code] :
       {std::pair{"negative: {n}", 0}, std::pair{"below zero: {n}", 1}}) {
    // The message is put inside the Rust format! call. fmt does not look at braces within an
    // argument, so {n} reaches Rust unchanged and is filled there: -3 gives "negative: -3", as
    // recorded, or "below zero: -3", which differs and must make diff exit with 1.
    write_file(
        crate / "src/port.rs",
        fmt::format("#![forbid(unsafe_code)]\n\npub fn half(n: i64) -> Result<i64, String> {{\n"
                    "    if n < 0 {{\n        return Err(format!(\"{}\"));\n    }}\n"
                    "    Ok(n / 2)\n}}\n\npub fn check(s: String) -> Result<(), String> {{\n"
                    "    if s.is_empty() {{\n        return Err(\"empty input\".to_string());\n"
                    "    }}\n    Ok(())\n}}\n",
                    message));
    BinaryRun refresh = run_zelvane({"refresh", crate.string()});
    ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
    BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
    ASSERT_EQ(build.exit_code, 0) << build.err;
    BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
    EXPECT_EQ(diff.exit_code, exit_code) << message << "\n" << diff.out << diff.err;
  }
}

// A Go function may return values beside its error, and callers read them (here -1 when the
// lengths differ). `record` keeps them, `diff` fails a port that answers zero values there, a
// port that declares them in its error brings them back, and the app's own test then passes
// with the port switched on.
constexpr std::string_view kHammingPort = R"rs(#![forbid(unsafe_code)]

/// Port of `Hamming` (`hamming.go:8`).
pub fn hamming(a: String, b: String) -> Result<i64, ERROR> {
    if a.len() != b.len() {
        let message = format!("strings are not equal (len(a)={}, len(b)={})", a.len(), b.len());
return Err(FAILURE);
}
Ok(a.bytes().zip(b.bytes()).filter(| (x, y) | x != y).count() as i64)
}
)rs";

// Fills in the error type and the value returned on failure; the two must agree, as in `String`
// with `message` or `(i64, String)` with `(-1, message)`. The template's raw string has the
// delimiter rs because the Rust text contains a parenthesis followed by a quote, which would end a
// plain one.
std::string hamming_port(std::string_view error, std::string_view failure) {
  std::string text(kHammingPort);
  text.replace(text.find("ERROR"), 5, error);
  text.replace(text.find("FAILURE"), 7, failure);
  return text;
}

TEST(GoLoopCli, ValuesReturnedBesideAnErrorAreRecordedComparedAndReturned) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  std::optional<BinaryOptions> go = go_options();
  if (!go) GTEST_SKIP() << "go is not installed";
  for (auto& [name, value] : go->env)
    cargo.options.env[name] = value;
  const fs::path repo = scratch.path() / "smetrics";
  fs::copy(source_path("tests/fixtures/go-hamming"), repo, fs::copy_options::recursive);
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "hamming.go", "--name", "hamming-go"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/hamming-go";

  // The first pair has equal lengths and differs in three places. The second has lengths 1 and 3,
  // which takes the error path.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\": \"Hamming\", \"args\": [\"karolin\", \"kathrin\"]}\n"
             "{\"fn\": \"Hamming\", \"args\": [\"a\", \"bbb\"]}\n");
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()},
                                 *go);
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // The -1 beside the error is the value at stake in this test: it is kept under "returned", while
  // the successful case has no such field.
  EXPECT_EQ(read_file(crate / "cases.jsonl"),
            "{\"fn\":\"Hamming\",\"args\":[\"karolin\",\"kathrin\"],\"ok\":3,\"post\":true}\n"
            "{\"fn\":\"Hamming\",\"args\":[\"a\",\"bbb\"],\"error\":\"strings are not equal "
            "(len(a)=1, len(b)=3)\",\"returned\":-1,\"post\":true}\n");
  // A case recorded before the values were kept still loads, and does not judge them.
  write_file(crate / "cases.jsonl",
             read_file(crate / "cases.jsonl") +
                 "{\"fn\":\"Hamming\",\"args\":[\"ab\",\"c\"],\"error\":\"strings are not equal "
                 "(len(a)=2, len(b)=1)\",\"post\":true}\n");

  // A port with a bare `String` error answers zero values beside it: a difference.
  write_file(crate / "src/port.rs", hamming_port("String", "message"));
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // Two of three match: the equal-length case, and the added one, which has no "returned" to
  // compare. Only the case for a and bbb fails, with 0 where -1 was recorded although the error
  // text is the same, so the report has to show both values.
  BinaryRun zero = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(zero.exit_code, 1) << zero.out << zero.err;
  EXPECT_NE(zero.out.find("2/3 cases match"), std::string::npos) << zero.out;
  EXPECT_NE(zero.out.find("- Hamming(\"a\", \"bbb\"): expected {\"error\":\"strings are not "
                          "equal (len(a)=1, len(b)=3)\",\"returned\":-1}, got "
                          "{\"error\":\"strings are not equal (len(a)=1, len(b)=3)\","
                          "\"returned\":0}"),
            std::string::npos)
      << zero.out;

  // The error is now a pair that carries the value. Since the signature changed, refresh must run
  // before the crate is built again.
  write_file(crate / "src/port.rs", hamming_port("(i64, String)", "(-1, message)"));
  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  BinaryRun rebuild = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(rebuild.exit_code, 0) << rebuild.err;
  BinaryRun diff = run_zelvane({"diff", crate.string()}, cargo.options);
  EXPECT_EQ(diff.exit_code, 0) << diff.out << diff.err;
  EXPECT_NE(diff.out.find("3/3 cases match"), std::string::npos) << diff.out;
  BinaryRun gofmt = run_program(find_program("gofmt")->string(), {"-l", (crate / "go").string()});
  EXPECT_EQ(gofmt.out, "") << gofmt.err;

  // The app's own test, importing the shadow package in place of the original, with the port on.
  BinaryRun shadow = run_zelvane({"shadow", crate.string()}, *go);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  const fs::path app = scratch.path() / "app";
  // As in the first test, both modules are replaced by local folders: the original, which the
  // shadow still imports, and the wrapper that reaches the port.
  write_file(app / "go.mod", fmt::format("module example.com/app\n\ngo 1.21\n\n"
                                         "require github.com/xrash/smetrics v0.0.0\n"
                                         "require zelvane.local/hamming_go v0.0.0\n\n"
                                         "replace github.com/xrash/smetrics => {}\n"
                                         "replace zelvane.local/hamming_go => {}\n",
                                         repo.string(), (crate / "go").string()));
  // Only the source file is taken over, so it becomes a package of the app's own module and not
  // the separate module that the shadow command generates.
  write_file(app / "shadow/smetrics.go", read_file(crate / "shadow/smetrics.go"));
  std::string app_test = read_file(repo / "tests/hamming_test.go");
  const std::string_view import = "\"github.com/xrash/smetrics\"";
  ASSERT_NE(app_test.find(import), std::string::npos);
  // The import gets the explicit name smetrics, so the test's calls keep their qualifier although
  // the path now ends in shadow. The assertion before it makes sure there is an import to swap.
  app_test.replace(app_test.find(import), import.size(), "smetrics \"example.com/app/shadow\"");
  write_file(app / "tests/hamming_test.go", app_test);
  BinaryOptions in_app = *go;
  in_app.cwd = app;
  // In this mode the port's answer is the one the test sees, so its checks on the value beside the
  // error depend on the pair carried across from Rust.
  in_app.env["ZELVANE_MODE"] = "new";
  BinaryRun tested =
      run_program(find_program("go")->string(), {"test", "-count=1", "./tests/"}, in_app);
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
}

}  // namespace
}  // namespace zelvane::testing
