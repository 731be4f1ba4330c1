// The crates `bridge` writes build with the real cargo against the real crates, their loaders
// answer a call under node and python3, and `refresh` after a signature edit keeps the port's
// bodies and still builds. Each test bridges a fixture copy; the suite shares one cargo target.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Bridges `unit` of a copy of `fixture` into the crate folder `crate`: the name `bridge` picks,
// or with `name` the name it is told.
fs::path bridged(const ScratchDir& scratch, std::string_view fixture, std::string_view unit,
                 std::string_view crate, bool name = false) {
  fs::path repo = scratch.path() / "repo";
  fs::copy(source_path(fixture), repo, fs::copy_options::recursive);
  std::vector<std::string> args = {"bridge", repo.string(), std::string(unit)};
  // Without `--name`, `crate` has to equal the name `bridge` picks by itself, because the returned
  // path is built from it either way.
  if (name) args.insert(args.end(), {"--name", std::string(crate)});
  BinaryRun run = run_zelvane(args);
  // ASSERT macros need a function returning void, so a failure is thrown and GoogleTest reports it
  // as a failed test.
  if (run.exit_code != 0) throw std::runtime_error("bridge failed: " + run.err);
  return repo / "rust" / crate;
}

// Changes the first match only and throws when there is none, so a changed template stops the test
// instead of leaving the port quietly unedited.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no " + std::string(from));
  return text.replace(at, from.size(), to);
}

// Goes from stub to finished port in one crate: build and call the stub, edit the port, refresh
// twice, then build and call again.
TEST(CrateBuild, NapiCrateAnswersUnderNodeAndSurvivesARefresh) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  // Named apart from the example's default `text-rs`, which another test builds meanwhile.
  fs::path crate = bridged(scratch, "examples/ts-app", "src/text", "crate-text-rs", true);

  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // Cargo turns the dashes of the crate name into underscores and adds `lib` and `.so`; Node loads
  // a native addon by its `.node` extension.
  fs::copy_file(build.target / "release/libcrate_text_rs.so", crate / "crate_text_rs.node");
  // Catches the error and prints its class and message, so the failure arrives on standard output
  // as one line that can be compared.
  const std::string call =
      "const m = require('./index.cjs');"
      "try { console.log(m.slugify('Hello World')) }"
      "catch (e) { console.log(e.constructor.name + ': ' + e.message) }";
  BinaryOptions node_options;
  node_options.cwd = crate;
  node_options.env["RUST_BACKTRACE"] = "0";
  BinaryRun stub = run_program("/usr/bin/env", {"node", "-e", call}, node_options);
  // `unimplemented!` panics with "not implemented: " before its text, and the panic must reach
  // JavaScript as an ordinary Error instead of ending the process.
  EXPECT_EQ(stub.out, "Error: Rust panic: not implemented: port `slugify` from src/text/slug.ts\n")
      << stub.err;

  // The porter fills in one body and changes another function's signature.
  std::string port = read_file(crate / "src/port.rs");
  // "Hello World" becomes "hello world" and then "hello-world".
  port = replace_once(
      port, "    let _ = &text;\n    unimplemented!(\"port `slugify` from src/text/slug.ts\")",
      "    Ok(text.to_lowercase().replace(' ', \"-\"))");
  // Adds an optional parameter and changes the result from f64 to i64, so the generated wrappers
  // no longer fit until `refresh` rewrites them. A missing `min_len` counts as 0 and keeps every
  // word.
  port = replace_once(
      port,
      "pub fn count_words(text: String) -> Result<f64, String> {\n    let _ = &text;\n"
      "    unimplemented!(\"port `countWords` from src/text/slug.ts\")",
      "pub fn count_words(text: String, min_len: Option<f64>) -> Result<i64, String> {\n"
      "    let min = min_len.unwrap_or(0.0) as usize;\n"
      "    Ok(text.split_whitespace().filter(|w| w.len() >= min).count() as i64)");
  write_file(crate / "src/port.rs", port);

  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  EXPECT_EQ(refresh.out,
            "Regenerated src/lib.rs, index.cjs, src/js.rs, src/wire.rs, Cargo.toml for slugify, "
            "titleCase, countWords\n");
  // The bodies pasted in above must already be laid out as rustfmt would do it, or this comparison
  // and the message before it would fail.
  EXPECT_EQ(read_file(crate / "src/port.rs"), port);
  // rustfmt formats the crate's sources, the port among them: the line says so when it did.
  write_file(crate / "src/port.rs",
             replace_once(port, "    Ok(text.to_lowercase()", "        Ok(text.to_lowercase()"));
  refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  EXPECT_EQ(refresh.out,
            "Regenerated src/lib.rs, index.cjs, src/js.rs, src/wire.rs, Cargo.toml for slugify, "
            "titleCase, countWords; rustfmt reformatted src/port.rs\n");
  // rustfmt takes the four extra spaces out again, which gives back exactly the earlier text.
  EXPECT_EQ(read_file(crate / "src/port.rs"), port);

  build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // The addon from the first build is still there, and `copy_file` fails on an existing target
  // without this option.
  fs::copy_file(build.target / "release/libcrate_text_rs.so", crate / "crate_text_rs.node",
                fs::copy_options::overwrite_existing);
  // With a minimum of 2, "a bb ccc" keeps "bb" and "ccc", which makes 2; "a b" without a minimum
  // counts both words, also 2.
  BinaryRun ported = run_program(
      "/usr/bin/env",
      {"node", "-e",
       "const m = require('./index.cjs');"
       "console.log(m.slugify('Hello World'), m.countWords('a bb ccc', 2), m.countWords('a b'))"},
      node_options);
  EXPECT_EQ(ported.out, "hello-world 2 2\n") << ported.err;
}

TEST(CrateBuild, Pyo3CrateImportsUnderPython) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  fs::path crate = bridged(scratch, "examples/python-app", "pricing.py", "pricing-rs");

  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // The library goes into the Python package under the name `_native`, without Cargo's `lib`
  // prefix.
  fs::copy_file(build.target / "release/libpricing_rs.so", crate / "python/pricing_rs/_native.so");
  BinaryOptions options;
  // Makes `import pricing_rs` find the package in the current folder.
  options.cwd = crate / "python";
  options.env["RUST_BACKTRACE"] = "0";
  // pyo3's PanicException derives from BaseException, so `except Exception` would let it through
  // and nothing would be printed.
  BinaryRun run = run_program("/usr/bin/env",
                              {"python3", "-c",
                               "import pricing_rs\n"
                               "try:\n    pricing_rs.total([1.0], [2])\n"
                               "except BaseException as e:\n    print(type(e).__name__, e)\n"},
                              options);
  EXPECT_EQ(run.out, "PanicException not implemented: port `total` from pricing.py\n") << run.err;
}

TEST(CrateBuild, CAbiCrateBuildsAndRefreshes) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  fs::path crate =
      bridged(scratch, "src/analyze/testdata/fixtures/c-lib", "src/buffer.c", "buffer-rs");
  CargoBuild build = cargo_build(cargo, crate);
  ASSERT_EQ(build.exit_code, 0) << build.err;
  // The C crate is checked by its static archive; no program is linked against it here.
  EXPECT_TRUE(fs::exists(build.target / "release/libbuffer_rs.a"));

  BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  // A C header stands where the other crates have a loader, and the port is not among the
  // rewritten files.
  EXPECT_EQ(refresh.out,
            "Regenerated src/lib.rs, include/buffer_rs.h, Cargo.toml for checksum, packed_crc, "
            "words_in\n");
  // Builds again because `refresh` has rewritten the sources, and the first build says nothing
  // about those.
  build = cargo_build(cargo, crate);
  EXPECT_EQ(build.exit_code, 0) << build.err;
}

}  // namespace
}  // namespace zelvane::testing
