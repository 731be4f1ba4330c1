// Builds the dependencies of each family of generated crates (napi, PyO3, JNI, magnus, and the
// serde of the C ABI crates) once, at the start of a run, into the suite's shared cargo target
// folder: cmake/tests.cmake makes these tests the setup of a fixture that the crate-building
// tests of the same toolchain require, so that those build only their own crate instead of
// queueing on cargo's lock while another test builds a family from nothing.
//
// Each crate is what `bridge` writes for a one-function unit whose types pull in the family's
// whole dependency set, so its Cargo.toml follows the product's and cannot drift from it. Its
// package name is its own, so it never keeps a test's crate out of the shared folder. A release
// build serves `build`, `diff` and the gate's build; the debug warm-up builds what the gate's
// `cargo test` and `clippy` reuse. The tests of one profile run one after the other (ctest
// DEPENDS), so none of them waits on another's lock of that profile's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::string_view path;
  std::string_view text;
};

struct Family {
  std::string_view crate;                    // the start of a package name no other test holds
  std::vector<std::string_view> toolchains;  // any one of them; none: cargo alone
  std::vector<SourceFile> files;
  std::vector<std::string> bridge;  // `bridge <repo>` then these
};

// A list of texts and a map of texts: the types that make `bridge` add serde and serde_json to
// the binding crate beside the family's own crates.
const Family kPyo3{"warm-up-pyo3",
                   {"python3"},
                   {{"words.py",
                     "def count_letters(words: list[str], scale: float) -> dict[str, float]:\n"
                     "    return {word: len(word) * scale for word in words}\n"}},
                   {"words.py"}};

const Family kNapi{
    "warm-up-napi",
    {"node"},
    {{"package.json", "{\"name\": \"words\", \"version\": \"1.0.0\"}\n"},
     {"words.ts",
      "export function countLetters(words: string[], scale: number): Record<string, number> {\n"
      "  const out: Record<string, number> = {};\n"
      "  for (const word of words) out[word] = word.length * scale;\n"
      "  return out;\n"
      "}\n"}},
    {"words.ts", "--kind", "napi"}};

const Family kJni{"warm-up-jni",
                  {"java", "kotlinc"},
                  {{"src/main/java/words/Words.java",
                    "package words;\n\n"
                    "public final class Words {\n"
                    "  public static int countLetters(String word, int scale) {\n"
                    "    return word.length() * scale;\n"
                    "  }\n"
                    "}\n"}},
                  {"src/main/java/words/"}};

const Family kMagnus{"warm-up-magnus",
                     {"ruby"},
                     {{"words.rb",
                       "module Words\n"
                       "  def self.count_letters(word, scale)\n"
                       "    word.length * scale\n"
                       "  end\n"
                       "end\n"}},
                     {"words.rb"}};

const Family kGo{"warm-up-serde",
                 {},
                 {{"go.mod", "module example.com/words\n\ngo 1.21\n"},
                  {"words.go",
                   "package words\n\n"
                   "// CountLetters gives the length of each word.\n"
                   "func CountLetters(words []string) map[string]int {\n"
                   "\tout := map[string]int{}\n"
                   "\tfor _, word := range words {\n"
                   "\t\tout[word] = len(word)\n"
                   "\t}\n"
                   "\treturn out\n"
                   "}\n"}},
                 {"words.go"}};

enum class Profile { Release, Debug };

// The cargo runs of a profile: the release build, or the dev build of `cargo test` and the
// check build of `clippy --all-targets`, as the gate runs them.
std::vector<std::vector<std::string>> cargo_runs(Profile profile) {
  if (profile == Profile::Release) return {{"build", "--release", "--quiet"}};
  return {{"test", "--no-run", "--quiet"}, {"clippy", "--all-targets", "--quiet"}};
}

void warm_up(const Family& family, Profile profile) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!family.toolchains.empty()) {
    bool found = false;
    for (std::string_view program : family.toolchains)
      found = found || find_program(program).has_value();
    if (!found) GTEST_SKIP() << family.toolchains.front() << " is not installed";
  }
  const fs::path repo = scratch.path() / "repo";
  for (const SourceFile& file : family.files)
    write_file(repo / file.path, file.text);
  std::vector<std::string> bridge = {"bridge", repo.string()};
  bridge.insert(bridge.end(), family.bridge.begin(), family.bridge.end());
  // The two profiles' tests run at once: each crate holds a name of its own.
  const std::string name =
      std::string(family.crate) + (profile == Profile::Release ? "-release" : "-debug");
  bridge.insert(bridge.end(), {"--name", name});
  const BinaryRun bridged = run_zelvane(bridge);
  ASSERT_EQ(bridged.exit_code, 0) << bridged.err;
  const fs::path crate = repo / "rust" / name;

  for (const std::vector<std::string>& args : cargo_runs(profile)) {
    // A toolchain without clippy fails the gate's clippy row, not the tests that never run it.
    if (args.front() == "clippy" && cargo_run(cargo, crate, {"clippy", "--version"}).exit_code != 0)
      continue;
    const CargoBuild run = cargo_run(cargo, crate, args);
    ASSERT_EQ(run.exit_code, 0) << args.front() << ": " << run.err;
    // Built anywhere else, it would warm nothing the other tests read.
    ASSERT_EQ(run.target, cargo.target) << run.err;
  }
}

// In the order the fixtures are set up: the families of the most crate-building tests first.
TEST(CargoWarmUp, Pyo3Release) {
  warm_up(kPyo3, Profile::Release);
}
TEST(CargoWarmUp, Pyo3Debug) {
  warm_up(kPyo3, Profile::Debug);
}
TEST(CargoWarmUp, NapiRelease) {
  warm_up(kNapi, Profile::Release);
}
TEST(CargoWarmUp, NapiDebug) {
  warm_up(kNapi, Profile::Debug);
}
TEST(CargoWarmUp, SerdeRelease) {
  warm_up(kGo, Profile::Release);
}
TEST(CargoWarmUp, JniRelease) {
  warm_up(kJni, Profile::Release);
}
TEST(CargoWarmUp, MagnusRelease) {
  warm_up(kMagnus, Profile::Release);
}

}  // namespace
}  // namespace zelvane::testing
