/*
 * Checks the making of Go drivers in two tiers. The first tests feed literal values to the pure
 * helpers for versions, module text, import paths and recorded inputs. The later ones write a
 * small Go module into a scratch folder, describe it with a manifest, build a driver through
 * build_go_drivers and run it on JSON inputs, comparing the lines it writes. Those need a go
 * program and are skipped where none is found. They tell a reused driver from a new one by its
 * path, which is expected to change with the sources and the toolchain's answer.
 */
#include "languages/go/driver/build.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "harness/case_runner.h"
#include "harness/dropped.h"
#include "support/cargo_shim.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The major version comes from a last element "/vN", or from ".vN" under gopkg.in, and becomes
// "vN.0.0". "x/vfoo" and "x/v" carry no number after the v and so fall back to v0.0.0, as does a
// path with no version element. The zelvane.local rows show that the module's own made-up paths
// follow the same rule.
TEST(GoDriverBuild, DependencyVersions) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"example.com/lib/v3", "v3.0.0"},
      {"example.com/lib", "v0.0.0"},
      {"x/vfoo", "v0.0.0"},
      {"x/v", "v0.0.0"},
      {"x/v+7", "v7.0.0"},
      {"gopkg.in/yaml.v2", "v2.0.0"},
      {"gopkg.in/check.v1-unstable", "v1.0.0"},
      {"zelvane.local/my_unit", "v0.0.0"},
      {"zelvane.local/v2", "v2.0.0"}};
  // The path is streamed into the message because one loop checks all rows, and the failing line
  // alone would not tell which row it was.
  for (const auto& [path, version] : cases)
    EXPECT_EQ(go_dependency_version(path), version) << path;
}

// 1.21 is the floor, and versions compare by number, part by part: "1.9" is below it although it
// sorts after it as text, and "1.100" is above it. A declared version that is at least the floor
// is kept as spelled, so "1.21.0" and "1.23rc1" come back unchanged. No declaration, an empty one
// or one that does not start with a number gives the floor.
TEST(GoDriverBuild, DriverModuleTakesTheNewerGoVersion) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "1.21"}, {"1.16", "1.21"},     {"1.9", "1.21"},  {"1.20", "1.21"},
      {"1.21", "1.21"},       {"1.21.0", "1.21.0"}, {"1.22", "1.22"}, {"1.23rc1", "1.23rc1"},
      {"1.100", "1.100"},     {"2", "2"},           {"", "1.21"},     {"x1.30", "1.21"}};
  for (const auto& [declared, version] : cases)
    EXPECT_EQ(go_driver_go_version(declared), version) << declared.value_or("(none)");
}

// The folder holds a space and double quotes. Bare, the space would end the path in go.mod, so the
// replace line must carry a quoted string with the inner quotes escaped.
TEST(GoDriverBuild, ModuleFileQuotesTheReplacementFolder) {
  EXPECT_EQ(go_driver_mod_text("zelvane.local/u/zelvane-driver", "1.22", "zelvane.local/u",
                               "v0.0.0", "/tmp/a \"b\""),
            "module zelvane.local/u/zelvane-driver\n\ngo 1.22\n\nrequire zelvane.local/u v0.0.0\n\n"
            "replace zelvane.local/u => \"/tmp/a \\\"b\\\"\"\n");
}

// The unit lies two folders below go.mod, so the module has to be found from the manifest and the
// folder "a/b" joined to its path. The module path is written in quotes here, which go.mod allows,
// and must come back without them.
TEST(GoDriverBuild, FindsTheModuleAboveTheUnit) {
  testing::ScratchDir scratch;
  const fs::path root = scratch.path();
  testing::write_file(root / "go.mod", "module \"example.com/app\"\n\ngo 1.22\n");
  testing::write_file(root / "a/b/util.go", "package b\n");
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = "a/b/util.go";
  EXPECT_EQ(find_go_module(manifest).path, "example.com/app");
  EXPECT_EQ(go_unit_import_path(manifest), "example.com/app/a/b");
  // An empty unit stands for the package at the root: the import path is then the module path
  // alone, with no slash left at its end.
  manifest.unit = "";
  EXPECT_EQ(go_unit_import_path(manifest), "example.com/app");

  // The same go.mod is overwritten without its module line, so the next lookup finds the file but
  // no name in it.
  testing::write_file(root / "go.mod", "go 1.22\n");
  try {
    find_go_module(manifest);
    // Reached only when the lookup returns normally; without this line a missing error would let
    // the test pass.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The message must name the go.mod that was read, by its whole path.
    EXPECT_EQ(e.render(), fmt::format("no `module` line in {}", (root / "go.mod").string()));
  }
}

// The kwargs member is dropped, while fn and args are carried over with their values.
TEST(GoDriverBuild, RecordInputsKeepFnAndArgsOnly) {
  const json::Value input =
      json::Object{{"fn", "F"}, {"args", json::Array{json::Value(1)}}, {"kwargs", json::Object{}}};
  const std::vector<json::Value> mapped = go_record_inputs(std::span(&input, 1));
  ASSERT_EQ(mapped.size(), 1u);
  EXPECT_EQ(mapped[0],
            (json::Value(json::Object{{"fn", "F"}, {"args", json::Array{json::Value(1)}}})));
}

// Made in place, the inputs come out as the copying form makes them, whatever shape they had.
TEST(GoDriverBuild, RecordInputsMadeInPlaceMatchTheCopies) {
  const json::Array one{json::Value(1)};
  // The shapes are, in turn: already as wanted, members the other way round, extra members around
  // the wanted ones, args missing, args missing with an extra member present, and a value that is
  // no object at all.
  std::vector<json::Value> inputs{
      json::Object{{"fn", "F"}, {"args", one}},
      json::Object{{"args", one}, {"fn", "F"}},
      json::Object{{"module", "m"}, {"fn", "F"}, {"kwargs", json::Object{}}, {"args", one}},
      json::Object{{"fn", "F"}},
      json::Object{{"fn", "F"}, {"other", 2}},
      json::Value(3),
  };
  // The copies are taken first, because the next call rewrites the inputs they are made from.
  const std::vector<json::Value> copies = go_record_inputs(inputs);
  make_go_record_inputs(inputs);
  EXPECT_EQ(inputs, copies);
  EXPECT_EQ(inputs[1], (json::Value(json::Object{{"fn", "F"}, {"args", one}})));
  // A value that is no object is not dropped: it becomes an object whose fn and args are both
  // null, so the list keeps its length and each result stays at its input's index.
  EXPECT_EQ(inputs[5], (json::Value(json::Object{{"fn", json::Value()}, {"args", json::Value()}})));
}

// The manifest of the module at `repo` whose unit sum.go exports the variadic
// `Sum(base int, xs ...int) int`; its crate folder rust/sum-go is made.
model::Manifest sum_manifest(const fs::path& repo) {
  model::Manifest manifest;
  manifest.root = repo;
  manifest.unit = "sum.go";
  manifest.crate_name = "sum-go";
  model::ExportedFn sum;
  sum.name = "Sum";
  // For the variadic parameter native_type names the element type, "int" and not "[]int"; the rest
  // flag is what marks it as a list.
  sum.params = {{.name = "base", .native_type = "int"},
                {.name = "xs", .rest = true, .native_type = "int"}};
  sum.native_return = "(int)";
  manifest.exports = {sum};
  fs::create_directories(repo / "rust/sum-go");
  return manifest;
}

// Runs the whole path once: module on disk, driver built, inputs read from a file, one JSON line
// out.
TEST(GoDriverBuild, DriverOverAVariadicFunctionCompilesAndRecords) {
  if (!testing::find_program("go")) GTEST_SKIP() << "go is not installed";
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "sum";
  testing::write_file(repo / "go.mod", "module example.com/sum\n\ngo 1.21\n");
  testing::write_file(
      repo / "sum.go",
      "package sum\n\nfunc Sum(base int, xs ...int) int {\n\tfor _, x := range xs {\n"
      "\t\tbase += x\n\t}\n\treturn base\n}\n");
  const model::Manifest manifest = sum_manifest(repo);
  const fs::path crate = repo / "rust/sum-go";

  const fs::path driver = build_go_drivers(crate, manifest, GoSide::Original);
  // The inner list is the whole variadic tail, since args holds one entry for each parameter: base
  // is 1, xs is [2,3], and the result is 1 + 2 + 3 = 6.
  testing::write_file(scratch.path() / "in.json", R"([{"fn":"Sum","args":[1,[2,3]]}])");
  const testing::BinaryRun run = testing::run_program(
      driver.string(),
      {"record", (scratch.path() / "in.json").string(), (scratch.path() / "out.jsonl").string()});
  // A fatal check, so that the output of a failed run is not read and the program's error text is
  // what gets shown.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(testing::read_file(scratch.path() / "out.jsonl"),
            "{\"fn\":\"Sum\",\"args\":[1,[2,3]],\"ok\":6,\"post\":true}\n");
}

// Records one call of Sum with the driver; returns the line written.
std::string record_sum(const fs::path& driver, const fs::path& scratch) {
  // Both files have fixed names in the scratch folder, so a second call in one test works over the
  // files of the first.
  testing::write_file(scratch / "in.json", R"([{"fn":"Sum","args":[1,[2,3]]}])");
  const testing::BinaryRun run = testing::run_program(
      driver.string(),
      {"record", (scratch / "in.json").string(), (scratch / "out.jsonl").string()});
  // EXPECT is needed here: the fatal ASSERT forms return without a value, which does not compile
  // in a function that returns a string.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return testing::read_file(scratch / "out.jsonl");
}

TEST(GoDriverBuild, BuiltDriverIsReusedUntilAModuleSourceChanges) {
  if (!testing::find_program("go")) GTEST_SKIP() << "go is not installed";
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "sum";
  testing::write_file(repo / "go.mod", "module example.com/sum\n\ngo 1.21\n");
  testing::write_file(repo / "sum.go",
                      "package sum\n\nimport \"example.com/sum/step\"\n\nfunc Sum(base int, xs "
                      "...int) int {\n\tfor _, x := range xs {\n\t\tbase += step.Of(x)\n\t}\n\t"
                      "return base\n}\n");
  // The second package sits in the same module but outside the unit's own folder, so a key made
  // from the unit's folder alone would miss a change to it.
  testing::write_file(repo / "step/step.go", "package step\n\nfunc Of(x int) int { return x }\n");
  // A link back up the tree is walked once.
  fs::create_directory_symlink(repo, repo / "step" / "up");
  const model::Manifest manifest = sum_manifest(repo);
  const fs::path crate = repo / "rust/sum-go";

  const fs::path first = build_go_drivers(crate, manifest, GoSide::Original);
  EXPECT_EQ(record_sum(first, scratch.path()),
            "{\"fn\":\"Sum\",\"args\":[1,[2,3]],\"ok\":6,\"post\":true}\n");
  // Kept because the path alone cannot tell reuse from a rebuild to the same place; an unchanged
  // write time can.
  const auto built_at = fs::last_write_time(first);
  // The crate's own files (its recording among them) are not the driver's sources.
  testing::write_file(crate / "cases.jsonl", "{}\n");
  EXPECT_EQ(build_go_drivers(crate, manifest, GoSide::Original), first);
  EXPECT_EQ(fs::last_write_time(first), built_at);

  // A package the unit imports from elsewhere in the module changes what the driver returns.
  testing::write_file(repo / "step/step.go",
                      "package step\n\nfunc Of(x int) int { return 10 * x }\n");
  // With step.Of now returning 10 * x, the same call gives 1 + 20 + 30 = 51. The old binary would
  // still answer 6, so the value below proves that the new source was compiled in.
  const fs::path second = build_go_drivers(crate, manifest, GoSide::Original);
  EXPECT_NE(second, first);
  // The driver of the former sources is removed once the new one is built, so stale binaries do
  // not pile up.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(record_sum(second, scratch.path()),
            "{\"fn\":\"Sum\",\"args\":[1,[2,3]],\"ok\":51,\"post\":true}\n");
}

// What the toolchain reports of itself is kept beside the driver and asked again only when the
// environment or the toolchain moves: a changed build setting still gives another driver.
TEST(GoDriverBuild, ToolchainAnswerIsKeptUntilTheEnvironmentChanges) {
  if (!testing::find_program("go")) GTEST_SKIP() << "go is not installed";
  testing::EnvGuard env;
  // The setting is cleared first, so that putting it to v2 later is a change on whatever machine
  // runs the test.
  env.unset("GOAMD64");
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "sum";
  testing::write_file(repo / "go.mod", "module example.com/sum\n\ngo 1.21\n");
  testing::write_file(repo / "sum.go",
                      "package sum\n\nfunc Sum(base int, xs ...int) int {\n\tfor _, x := range "
                      "xs {\n\t\tbase += x\n\t}\n\treturn base\n}\n");
  const model::Manifest manifest = sum_manifest(repo);
  const fs::path crate = repo / "rust/sum-go";

  const fs::path first = build_go_drivers(crate, manifest, GoSide::Original);
  const fs::path stored = first.parent_path() / "go-env";
  ASSERT_TRUE(fs::exists(stored));
  // A stored answer is what the key is made from while its stamp holds.
  const std::string answer = testing::read_file(stored);
  // The stamp is the first line, newline included; what follows is the toolchain's answer.
  const std::string stamp = answer.substr(0, answer.find('\n') + 1);
  // The stamp stays valid while the answer is altered. If the answer were asked for again, the key
  // and so the path would come out as before; a different path shows that the stored text was
  // used.
  testing::write_file(stored, stamp + "go0.0 planted\n");
  const fs::path planted = build_go_drivers(crate, manifest, GoSide::Original);
  EXPECT_NE(planted, first);
  // Putting the true answer back leads to the first path again, so the key depends on the text and
  // not on when the file was written.
  testing::write_file(stored, answer);
  EXPECT_EQ(build_go_drivers(crate, manifest, GoSide::Original), first);

  // Changing the environment makes the stored stamp stale, so the toolchain is asked again.
  env.set("GOAMD64", "v2");
  const fs::path second = build_go_drivers(crate, manifest, GoSide::Original);
  EXPECT_NE(second, first);
  // The stored file now holds the new setting on a line of its own, so the answer was replaced and
  // not just passed over.
  EXPECT_NE(testing::read_file(stored).find("\nv2\n"), std::string::npos);
  EXPECT_EQ(record_sum(second, scratch.path()),
            "{\"fn\":\"Sum\",\"args\":[1,[2,3]],\"ok\":6,\"post\":true}\n");
}

// The driver announces each case before it calls it: a call that never returns or that ends the
// process is put on its own input, and the lines written before it stay.
TEST(GoDriverBuild, HangsAndExitsInsideACallAreBlamedOnTheirCase) {
  if (!testing::find_program("go")) GTEST_SKIP() << "go is not installed";
  testing::EnvGuard env;
  // A short limit for each case; the hanging call below sleeps for an hour and has to be cut off
  // by it.
  env.set("ZELVANE_CASE_TIMEOUT", "1");
  testing::ScratchDir scratch;
  const fs::path repo = scratch.path() / "step";
  testing::write_file(repo / "go.mod", "module example.com/step\n\ngo 1.21\n");
  // Step(7) sleeps, Step(13) ends the process with code 3, and other numbers are doubled.
  testing::write_file(repo / "step.go",
                      "package step\n\nimport (\n\t\"os\"\n\t\"time\"\n)\n\n"
                      "func Step(n int) int {\n\tif n == 7 {\n\t\ttime.Sleep(time.Hour)\n\t}\n"
                      "\tif n == 13 {\n\t\tos.Exit(3)\n\t}\n\treturn 2 * n\n}\n");
  model::Manifest manifest;
  manifest.root = repo;
  manifest.unit = "step.go";
  manifest.crate_name = "step-go";
  model::ExportedFn step;
  step.name = "Step";
  step.params = {{.name = "n", .native_type = "int"}};
  step.native_return = "(int)";
  manifest.exports = {step};
  const fs::path crate = repo / "rust/step-go";
  fs::create_directories(crate);
  const fs::path driver = build_go_drivers(crate, manifest, GoSide::Original);

  std::vector<json::Value> inputs;
  // The order matters. The good values 2 and 3 come after the bad ones, so their lines show that
  // the run goes on past a hang, past an argument that does not decode ("x" for an int) and past
  // an ended process.
  for (const json::Value& arg : {json::Value(1), json::Value(7), json::Value(2), json::Value("x"),
                                 json::Value(13), json::Value(3)})
    inputs.push_back(json::Object{{"fn", "Step"}, {"args", json::Array{arg}}});
  const fs::path work = scratch.path() / "work";
  const fs::path out = scratch.path() / "cases.jsonl";
  // Only the input that ran out of time is returned; the other two failures are read from the work
  // folder below.
  const std::vector<json::Value> timed_out = run_cases_go(inputs, work, out, std::nullopt, driver);

  ASSERT_EQ(timed_out.size(), 1u);
  EXPECT_EQ(timed_out[0], inputs[1]);
  EXPECT_EQ(testing::read_file(out),
            "{\"fn\":\"Step\",\"args\":[1],\"ok\":2,\"post\":true}\n"
            "{\"fn\":\"Step\",\"args\":[2],\"ok\":4,\"post\":true}\n"
            "{\"fn\":\"Step\",\"args\":[3],\"ok\":6,\"post\":true}\n");
  const std::optional<DroppedFile> dropped = read_dropped_cases(work);
  ASSERT_TRUE(dropped.has_value());
  ASSERT_EQ(dropped->dropped.size(), 2u);
  EXPECT_EQ(dropped->dropped[0].kind, kDroppedUnfit);
  // The stored input is compared with what make_dropped_case makes of the same value, so the test
  // does not depend on the form in which inputs are kept.
  EXPECT_EQ(dropped->dropped[0].input, make_dropped_case(kDroppedUnfit, inputs[3]).input);
  EXPECT_EQ(dropped->dropped[1].kind, kDroppedEndedProcess);
  // Only the input member is compared, so the kind passed to make_dropped_case here does not
  // matter; the real kind is checked on the line above.
  EXPECT_EQ(dropped->dropped[1].input, make_dropped_case(kDroppedUnfit, inputs[4]).input);
}

}  // namespace
}  // namespace zelvane::harness
