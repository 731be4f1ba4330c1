// The texts of a C crate and its shadow harness for a unit read by the C front end, against
// golden files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "front_end/front_end.h"
#include "front_end/front_row.h"
#include "languages/c/glue/abi_module.h"
#include "languages/c/glue/header.h"
#include "languages/c/glue/port_stubs.h"
#include "languages/c/glue/shadow_harness.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

model::Manifest shapes_manifest() {
  const front_end::ProjectTypes types =
      front_end::front_row(Language::C)
          .project_types(testing::source_path("src/languages/c/glue/testdata"));
  std::string text = testing::read_source_file("src/languages/c/glue/testdata/shapes.c");
  model::Manifest manifest;
  manifest.unit = "shapes.c";
  manifest.language = Language::C;
  manifest.kind = model::BindingKind::CAbi;
  manifest.crate_name = "shapes-rs";
  manifest.exports = front_end::list_unit_functions(Language::C, "shapes.c", text, types).first;
  return manifest;
}

TEST(CCrateTexts, MatchTheGoldenFiles) {
  model::Manifest manifest = shapes_manifest();
  ASSERT_EQ(manifest.exports.size(), 10u);
  std::string stubs = c_abi_doc_comment(manifest);
  testing::expect_golden("src/languages/c/glue/testdata/shapes.port.rs.golden", stubs);
  testing::expect_golden("src/languages/c/glue/testdata/shapes.lib.rs.golden",
                         c_abi_module_source(manifest, stubs));
  testing::expect_golden("src/languages/c/glue/testdata/shapes.h.golden",
                         c_shadow_header(manifest));
  testing::expect_golden("src/languages/c/glue/testdata/shapes_shadow.c.golden",
                         c_shadow_harness_source(manifest));
}

// Whether `program` is on the PATH.
bool have(const std::string& program) {
  return testing::run_shell("command -v " + program).exit_code == 0;
}

constexpr std::string_view kCargoToml = R"([package]
name = "shapes-rs"
version = "0.1.0"
edition = "2024"

[lib]
name = "shapes_rs"
crate-type = ["staticlib", "cdylib"]

[features]
shadow = []
)";

// Builds the crate with a hand-written port, links C callers against it, and runs them: once in
// place of the C objects, once as a shadow build beside the original.
TEST(CCrateTexts, BuildAndAnswerCCallers) {
  if (!have("cargo") || !have("cc")) GTEST_SKIP() << "needs cargo and a C compiler";
  model::Manifest manifest = shapes_manifest();
  testing::ScratchDir scratch;
  const std::filesystem::path crate = scratch.path() / "shapes-rs";
  std::string port = testing::read_source_file("src/languages/c/glue/testdata/shapes_port.rs");
  testing::write_file(crate / "Cargo.toml", kCargoToml);
  testing::write_file(crate / "src/port.rs", port);
  testing::write_file(crate / "src/lib.rs", c_abi_module_source(manifest, port));
  testing::write_file(crate / c_header_path(manifest), c_shadow_header(manifest));
  testing::write_file(crate / "shadow/harness.c", c_shadow_harness_source(manifest));
  testing::write_file(crate / "shadow/flags.txt", c_shadow_flags(manifest));
  std::string testdata = testing::source_path("src/languages/c/glue/testdata").string();

  // Nothing but the caller's verdict is printed: cargo and the C compiler stay quiet, so the
  // generated code builds without a warning.
  testing::BinaryOptions in_crate{.cwd = crate};
  testing::BinaryRun run =
      testing::run_shell(fmt::format("cargo build --release --quiet --target-dir target 2>&1 && "
                                     "cc -Wall -Wextra -Werror -Iinclude '{}'/shapes_use.c "
                                     "target/release/libshapes_rs.a -o use && ./use",
                                     testdata),
                         in_crate);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "all checks passed\n");

  run = testing::run_shell(
      fmt::format(
          "cargo build --release --quiet --features shadow --target-dir target-shadow "
          "2>&1 && cc -c $(cat shadow/flags.txt) '{0}'/shapes.c -o original.o && "
          "cc -Wall -Wextra -Werror -Iinclude -c shadow/harness.c -o harness.o && "
          "cc -Wall -Wextra -Werror -Iinclude '{0}'/shapes_shadow_use.c harness.o original.o "
          "target-shadow/release/libshapes_rs.a -o side_by_side && ./side_by_side",
          testdata),
      in_crate);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "11 calls, 0 mismatches\n") << run.err;
}

}  // namespace
}  // namespace zelvane::codegen
