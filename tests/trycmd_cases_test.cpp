// Cases written by the whole-app case writer, run by the trycmd crate itself: the files must be
// what trycmd reads, and the recorded outputs what the program prints.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "case_files/trycmd_case.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs `program` on `input` as a recording would and keeps what it did.
app_record::RecordedResult run_case(const fs::path& program, const model::Input& input,
                                    const BinaryOptions& env) {
  BinaryOptions options = env;
  options.stdin_text = input.stdin;
  const BinaryRun run = run_program(program.string(), input.args, options);
  app_record::RecordedResult result;
  result.stdout = run.out;
  result.stderr = run.err;
  result.exit_code = run.exit_code;
  return result;
}

// python-slugify's command line, recorded into a cases folder and replayed by `cargo test`.
TEST(TrycmdCasesRun, TrycmdPassesOnRecordedSlugifyCases) {
  const fs::path packages = source_path("deps/python-packages");
  if (!fs::is_directory(packages / "slugify"))
    GTEST_SKIP() << "python-slugify is not installed in deps/python-packages: run "
                    "scripts/install-deps";
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;

  const fs::path program = scratch.path() / "slugify.sh";
  write_file(program, "#!/bin/sh\nexec python3 -m slugify \"$@\"\n");
  fs::permissions(program, fs::perms::owner_all);
  BinaryOptions env;
  env.env["PYTHONPATH"] = packages.string();

  const fs::path cases = scratch.path() / "cases";
  fs::create_directories(cases);
  model::Input words;
  words.args = {"Hello, World!", "--separator", "_"};
  model::Input piped;
  piped.args = {"--stdin"};
  piped.stdin = "Ça coûte 10 €\n";
  piped.env = {{"LC_ALL", "C.UTF-8"}};
  model::Input with_files;
  with_files.args = {"one two"};
  with_files.files = {{"notes/readme.txt", "kept beside the run\n"}};
  model::Input bad_option;
  bad_option.args = {"--max-length", "many", "a"};
  for (const auto& [name, input] :
       {std::pair{"words", words}, std::pair{"piped", piped}, std::pair{"with-files", with_files},
        std::pair{"bad-option", bad_option}}) {
    BinaryOptions options = env;
    for (const auto& [key, value] : input.env)
      options.env[key] = value;
    write_trycmd_case(cases, "slugify", name, input, run_case(program, input, options));
  }
  ASSERT_EQ(read_file(cases / "words.stdout"), "hello_world\n");
  ASSERT_NE(read_file(cases / "bad-option.toml").find("status.code = 2\n"), std::string::npos);

  const fs::path crate = scratch.path() / "check";
  write_file(crate / "Cargo.toml",
             "[package]\nname = \"appcases-trycmd-rs\"\nversion = \"0.1.0\"\nedition = \"2021\"\n"
             "publish = false\n\n[dev-dependencies]\ntrycmd = \"1\"\n");
  write_file(crate / "src/lib.rs", "");
  write_file(crate / "tests/cases.rs",
             fmt::format("#[test]\nfn cases() {{\n    trycmd::TestCases::new()\n"
                         "        .register_bin(\"slugify\", std::path::PathBuf::from({:?}))\n"
                         "        .case({:?});\n}}\n",
                         program.string(), (cases / "*.toml").string()));
  // trycmd as a lifted front door's tests take it, built in the folder the CLI front doors'
  // tests lend each other: a lifted front door's `cargo test` there builds trycmd's
  // dependencies once for both.
  const fs::path target = scratch.path() / "check-target";
  const LentTarget kept("cli-front-door", target);
  BinaryOptions options = cargo.options;
  options.cwd = crate;
  options.env["CARGO_TARGET_DIR"] = target.string();
  options.env["PYTHONPATH"] = packages.string();
  const std::string path = cargo.options.env.at("PATH");
  // The debug profile: trycmd and its dependencies compile in half the time of a release build,
  // and the cases run the same.
  const BinaryRun run = run_program((fs::path(path.substr(0, path.find(':'))) / "cargo").string(),
                                    {"test", "--quiet"}, options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const char* name : {"words", "piped", "with-files", "bad-option"})
    EXPECT_NE((run.out + run.err).find(fmt::format("{}.toml ... ok", name)), std::string::npos)
        << run.out << run.err;
}

}  // namespace
}  // namespace zelvane::testing
