/*
 * Runs `run_case_generator` against real shell scripts and compares either the cases it returns or
 * the rendered text of the error it throws. Each `Generator` writes its script and the bytes to
 * print into its own scratch directory, which also serves as the crate directory. The tests then
 * call `run` for accepted output or `error` for refused output, both checked against the one small
 * manifest built here.
 */
#include "harness/inputs/case_generator.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The unit has one function and one class in different files, so a case's module shows which entry
// it was matched to. The file names stay `.ts` for every language, as only the language field
// matters to the "kwargs" check.
model::Manifest manifest(Language language) {
  model::Manifest m;
  m.root = "/repo";
  m.language = language;
  model::ExportedFn f;
  f.name = "f";
  f.file = "src/f.ts";
  m.exports = {f};
  model::ExportedClass c;
  c.name = "C";
  c.file = "src/c.ts";
  m.classes = {c};
  return m;
}

// A generator that prints `output` (through a file, so any bytes pass) and exits with `code`.
struct Generator {
  testing::ScratchDir scratch;
  std::string command;

  explicit Generator(std::string_view output, int code = 0, std::string_view err = "") {
    testing::write_file(scratch.path() / "out.txt", output);
    testing::write_file(scratch.path() / "err.txt", err);
    // The script finds its files through `$0`, so it does not depend on the directory it is
    // started in. It saves the two variables to `env.txt` before exiting, for a test to read back.
    testing::write_file(scratch.path() / "gen.sh",
                        "cat \"$(dirname \"$0\")/out.txt\"; cat \"$(dirname \"$0\")/err.txt\" >&2; "
                        "echo \"$ZELVANE_SEED $ZELVANE_CASES\" > \"$(dirname \"$0\")/env.txt\"; "
                        "exit " +
                            std::to_string(code) + "\n");
    command = "sh " + (scratch.path() / "gen.sh").string();
  }

  // Seed 41 and count 7 recur in the expected messages and in `env.txt`, so they must change
  // together.
  std::vector<CaseInput> run(Language language = Language::Ts) const {
    return run_case_generator(command, scratch.path(), manifest(language), 41, 7);
  }

  // Gives "ok" when nothing is thrown, so an unexpected success fails the text comparison. The
  // command holds a scratch path, so its first occurrence becomes `GEN` to keep the expected text
  // fixed.
  std::string error(Language language = Language::Ts) const {
    try {
      run(language);
    } catch (const Error& e) {
      std::string text = e.render();
      const std::size_t at = text.find(command);
      if (at != std::string::npos) text.replace(at, command.size(), "GEN");
      return text;
    }
    return "ok";
  }
};

TEST(CaseGenerator, AcceptsCasesAndSetsTheirModule) {
  const Generator gen(
      "\xEF\xBB\xBF{\"fn\":\"f\",\"args\":[1],\"kwargs\":null,\"extra\":2,"
      "\"module\":\"x\"}\r\n\n{\"class\":\"C\",\"ctor\":[],\"calls\":[]}\n");
  const std::vector<CaseInput> cases = gen.run();
  ASSERT_EQ(cases.size(), 2U);
  // The null "kwargs" is dropped, the unknown "extra" is kept, and the generator's own "module" is
  // overwritten with root plus file.
  EXPECT_EQ(json::to_string(json::Value(cases[0])),
            R"({"fn":"f","args":[1],"extra":2,"module":"/repo/src/f.ts"})");
  EXPECT_EQ(cases[1].at("module").as_string(), "/repo/src/c.ts");
  EXPECT_EQ(testing::read_file(gen.scratch.path() / "env.txt"), "41 7\n");
  EXPECT_TRUE(fs::exists(gen.scratch.path() / ".zelvane" / "generator-out"));
  EXPECT_TRUE(fs::exists(gen.scratch.path() / ".zelvane" / "generator-err"));
}

TEST(CaseGenerator, KwargsOnlyForPython) {
  // An empty "kwargs" object names no arguments, so it passes even for TypeScript.
  const Generator empty(R"({"fn": "f", "args": [], "kwargs": {}})");
  EXPECT_EQ(empty.run().size(), 1U);
  const Generator named(R"({"fn": "f", "args": [], "kwargs": {"a": 1}})");
  EXPECT_EQ(named.run(Language::Python).size(), 1U);
  EXPECT_EQ(named.error(),
            R"(line 1 of the generator `GEN` (seed 41): "kwargs" is only for Python and Ruby, )"
            R"(and this unit is TypeScript/JavaScript: pass these arguments in "args")");
}

TEST(CaseGenerator, RefusesBadOutputNamingLineCommandAndSeed) {
  struct Row {
    std::string_view output;
    std::string_view want;
  };
  const Row rows[] = {
      {"\n{\"fn\": \"\"}", R"(line 2 of the generator `GEN` (seed 41): "fn" is missing)"},
      {R"({"fn": "f"})",
       R"(line 1 of the generator `GEN` (seed 41): "args" must be an array of arguments)"},
      {R"({"class": "C", "ctor": [], "calls": [{"method": "m"}]})",
       R"(line 1 of the generator `GEN` (seed 41): "calls"[0] must be {"method": name, "args": [..]})"},
      {R"({"fn": "g", "args": []})",
       "line 1 of the generator `GEN` (seed 41): `g` is not an export of this unit"},
      {"", "the generator `GEN` printed no inputs with seed 41"},
      {"\xff\n", "the generator `GEN` printed text that is not UTF-8"},
      {"{oops", "line 1 of the generator `GEN` (seed 41) (values use the record codec"},
  };
  for (const Row& row : rows) {
    const Generator gen(row.output);
    // Only the start is compared, since some messages go on, for example with the list of exports
    // after `g`.
    EXPECT_TRUE(gen.error().starts_with(row.want)) << gen.error();
  }
}

TEST(CaseGenerator, FailedRunReportsStatusSeedAndErrorText) {
  // The newline ending the error text is not in the message, and with no error text the colon goes
  // too.
  EXPECT_EQ(Generator("", 3, "bad seed\n").error(),
            "the generator `GEN` failed (exit status: 3) with seed 41: bad seed");
  EXPECT_EQ(Generator("", 1).error(), "the generator `GEN` failed (exit status: 1) with seed 41");
  testing::ScratchDir scratch;
  try {
    run_case_generator("  ", scratch.path(), manifest(Language::Ts), 1, 1);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "`--generator` is empty: give the command that prints the inputs");
  }
  try {
    run_case_generator("/no/such/generator", scratch.path(), manifest(Language::Ts), 1, 1);
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("running the generator `/no/such/generator`")) << e.render();
  }
}

}  // namespace
}  // namespace zelvane::harness
