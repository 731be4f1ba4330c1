/*
 * Tests the check from two sides: a table of short Rust texts with the answer expected for each,
 * and a run of the real rustfmt over the texts the check accepts. The table feeds both tests, and
 * the second adds generated functions of growing width and the Rust files found in the golden
 * listings. Only a true answer is put to rustfmt, since false makes no claim about the text. A
 * last test covers the search for settings files, with the home and configuration folders moved
 * into a scratch folder.
 */
#include "bridge/rustfmt_form.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/child.h"
#include "process/command.h"
#include "process/toolchain.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::bridge {
namespace {

namespace fs = std::filesystem;

// The shape of a generated binding and port stub of a plain numeric function.
constexpr std::string_view kPlainBinding =
    "//! JS bindings for `src/wide.ts`.\n"
    "\n"
    "use wasm_bindgen::prelude::*;\n"
    "\n"
    "pub mod port;\n"
    "\n"
    "/// `scale0`.\n"
    "fn scale0_inner(value: f64, factor: f64) -> Result<f64, String> {\n"
    "    let out = port::scale0(value, factor)?;\n"
    "    Ok(out)\n"
    "}\n"
    "#[wasm_bindgen(js_name = \"scale0\")]\n"
    "pub fn scale0(value: f64, factor: f64) -> Result<f64, JsError> {\n"
    "    scale0_inner(value, factor).map_err(|e| JsError::new(&e))\n"
    "}\n";

// Its parameters are used only by reference in a tuple bound to `_`, and its body ends in a macro
// call whose string holds backticks and a path, so this text covers shapes the binding above
// lacks.
constexpr std::string_view kPlainStub =
    "//! The Rust port of `src/wide.ts`.\n"
    "\n"
    "#![forbid(unsafe_code)]\n"
    "\n"
    "/// Port of `scale0` (`src/wide.ts:2`).\n"
    "pub fn scale0(value: f64, factor: f64) -> Result<f64, String> {\n"
    "    let _ = (&value, &factor);\n"
    "    unimplemented!(\"port `scale0` from src/wide.ts\")\n"
    "}\n";

struct FormCase {
  std::string_view name;
  std::string text;
  // The answer expected from the check. False also stands for text rustfmt would leave alone but
  // whose shape the check does not know, such as the struct case.
  bool known;
};

std::vector<FormCase> form_cases() {
  const std::string binding(kPlainBinding);
  const std::string stub(kPlainStub);
  // The signature line comes to 98 characters, which is still under rustfmt's default limit of
  // 100. The case expects false all the same, because the check keeps a margin below the real
  // widths.
  const std::string long_params =
      "pub fn f(first_argument_value: f64, second_argument_value: f64, third_value: f64) -> "
      "Vec<String> "
      "{\n    first_argument_value\n}\n";
  // Many of the false cases are small departures from an accepted text, so that one feature alone
  // decides the answer: the binding without its last character, or with one more line feed, is
  // already refused.
  return {
      {"plain binding", binding, true},
      {"plain stub", stub, true},
      {"references, slices, tuples and generics",
       "pub fn f(a: &mut Vec<(f64, String)>, b: &[u8]) -> Option<()> {\n    g(&mut a, b)\n}\n",
       true},
      {"no final line feed", binding.substr(0, binding.size() - 1), false},
      {"a blank line at the end", binding + "\n", false},
      {"two blank lines", "use a::b;\n\n\npub fn f() -> u8 {\n    g()\n}\n", false},
      {"a blank line under a doc comment", "/// Doc.\n\npub fn f() -> u8 {\n    g()\n}\n", false},
      {"a blank line inside a body", "pub fn f() -> u8 {\n    let a = g();\n\n    a\n}\n", false},
      {"trailing space", "pub fn f() -> u8 {\n    g() \n}\n", false},
      {"a tab", "pub fn f() -> u8 {\n\tg()\n}\n", false},
      {"carriage returns", "pub fn f() -> u8 {\r\n    g()\r\n}\r\n", false},
      {"an empty body rustfmt joins", "pub fn f() {\n}\n", false},
      {"an indent of two", "pub fn f() -> u8 {\n  g()\n}\n", false},
      {"a line past the width", long_params, false},
      {"arguments past the width of a call",
       "pub fn f() -> u8 {\n    let out = port::g(aaaaaaaaaaaaaaaa, bbbbbbbbbbbbbbbbbbbb, "
       "ccccccccccccccccc)?;\n    Ok(out)\n}\n",
       false},
      {"a tuple past its width",
       "pub fn f() {\n    let _ = (&first_argument_value, &second_argument_value, "
       "&third_one);\n}\n",
       false},
      {"one method call as long as the line",
       "pub fn f() -> u8 {\n    a_long_function_name_inner(value, factor).map_err(|e| "
       "JsError::new(&e))\n}\n",
       true},
      {"a chain of two past its width",
       "pub fn f() -> u8 {\n    first_value(value).second_method_name(1).third_method_name(2)\n}\n",
       false},
      {"two use declarations rustfmt may sort", "use b::c;\nuse a::b;\n", false},
      {"two module declarations rustfmt may sort", "pub mod port;\nmod js;\n", false},
      {"statements on one line", "pub fn f() {\n    a(); b();\n}\n", false},
      {"a binary operator", "pub fn f(a: u8) -> u8 {\n    a+1\n}\n", false},
      {"a struct", "pub struct A {\n    a: u8,\n}\n", false},
      {"an expression that is not last", "pub fn f() {\n    g()\n    h();\n}\n", false},
      {"a comment without a space", "//x\n", false},
      {"an unclosed body", "pub fn f() {\n    g();\n", false},
      {"an empty file", "", false},
  };
}

// EXPECT_EQ does not stop the loop, so one run reports each case that fails, by its name.
TEST(RustfmtForm, KnowsOnlyThePlainShapes) {
  for (const FormCase& c : form_cases())
    EXPECT_EQ(in_rustfmt_form(c.text), c.known) << c.name;
}

// Small functions each built around one construct whose name grows past the widths rustfmt
// keeps on one line.
std::vector<std::string> width_sweep() {
  // These are fmt patterns: `{0}` takes the growing name, and the doubled braces come out as the
  // single braces of the Rust code.
  const std::vector<std::string_view> shapes = {
      "pub fn f() -> u8 {{\n    let out = port::{0}(value, factor)?;\n    Ok(out)\n}}\n",
      "pub fn f() {{\n    let _ = (&{0}, &factor);\n}}\n",
      "pub fn f() -> u8 {{\n    {0}_inner(value, factor).map_err(|e| JsError::new(&e))\n}}\n",
      "pub fn f() -> u8 {{\n    let out = g(value).{0}(1).h(2)?;\n    Ok(out)\n}}\n",
      "pub fn f() {{\n    unimplemented!(\"port `{0}` from src/some/module.ts\")\n}}\n",
      "pub fn {0}(value: f64, factor: f64) -> Result<Vec<f64>, String> {{\n    g()\n}}\n",
      "#[wasm_bindgen(js_name = \"{0}\")]\npub fn f() -> u8 {{\n    g()\n}}\n",
      "#[allow(clippy::{0}, dead_code)]\npub fn f() -> u8 {{\n    h(g(a, b), \"{0}\")\n}}\n",
  };
  std::vector<std::string> texts;
  // The name takes the lengths 1, 4, 7 and so on up to 88, which is 30 texts for each of the 8
  // shapes, 240 in all. The pattern is a run-time value, so fmt has to be told so with
  // fmt::runtime.
  for (const std::string_view shape : shapes)
    for (size_t n = 1; n <= 90; n += 3)
      texts.push_back(fmt::format(fmt::runtime(shape), std::string(n, 'x')));
  return texts;
}

// The `.rs` files of the crates the bridge goldens hold, one per language.
std::vector<std::string> golden_sources() {
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(testing::source_path("tests/testdata/bridge"))) {
    const std::string listing = testing::read_file(entry.path());
    // `at` stands on the line feed before a `==> name <==` header, so a header on the very first
    // line of a listing is not found. Both header marks are 5 characters long, hence the two steps
    // of 5 below.
    for (size_t at = listing.find("\n==> "); at != std::string::npos;) {
      const size_t name_end = listing.find(" <==\n", at);
      if (name_end == std::string::npos) break;
      const std::string name = listing.substr(at + 5, name_end - at - 5);
      const size_t text_start = name_end + 5;
      const size_t next = listing.find("\n==> ", text_start);
      // The line feed that starts the next header's mark is also the last one of this text, so
      // `next + 1` keeps it. In "\n==> a.rs <==\nx\n==> b", the text starts at 14, `next` is 15,
      // and the 2 characters taken are "x\n". The last text runs to the end of the listing.
      if (name.ends_with(".rs"))
        texts.push_back(listing.substr(
            text_start, (next == std::string::npos ? listing.size() : next + 1) - text_start));
      at = next;
    }
  }
  return texts;
}

// Soundness: every text the check calls formatted comes out of rustfmt unchanged. One rustfmt
// run covers them all.
TEST(RustfmtForm, WhatItKnowsRustfmtLeavesAsItIs) {
  if (!process::find_executable_on_path("rustfmt")) GTEST_SKIP() << "rustfmt is not installed";
  testing::ScratchDir dir;
  // Settings of the machine's own would change rustfmt's layout.
  if (rustfmt_settings_apply(dir.path())) GTEST_SKIP() << "rustfmt settings apply here";
  // The sweep has to come first: the counting below tells its texts from the others by their
  // index.
  std::vector<std::string> texts = width_sweep();
  for (const FormCase& c : form_cases())
    texts.push_back(c.text);
  const std::vector<std::string> golden = golden_sources();
  // Without a lower bound, a change in the folder or in the header marks could leave the goldens
  // out and the test would still pass.
  ASSERT_GE(golden.size(), 11u);
  texts.insert(texts.end(), golden.begin(), golden.end());

  // `files` and `known` grow together, so one index gives a file and the text it started with.
  std::vector<fs::path> files;
  std::vector<std::string> known;
  size_t swept_known = 0;
  size_t swept_unknown = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const bool is_known = in_rustfmt_form(texts[i]);
    if (i < width_sweep().size()) ++(is_known ? swept_known : swept_unknown);
    if (!is_known) continue;
    // Each text gets a folder of its own, because they all use the name `lib.rs` and the same
    // module files.
    const fs::path folder = dir.path() / fmt::format("case{}", i);
    // Out-of-line modules the text declares exist, empty, so that rustfmt finds them.
    for (const char* module : {"port", "js", "wire", "utf16"})
      testing::write_file(folder / fmt::format("{}.rs", module));
    files.push_back(folder / "lib.rs");
    testing::write_file(files.back(), texts[i]);
    known.push_back(texts[i]);
  }
  // The sweep crosses the limits: some of each side.
  EXPECT_GT(swept_known, 0u);
  // If the check refused the whole sweep, or accepted all of it, the widths would not be tested at
  // all.
  EXPECT_GT(swept_unknown, 0u);
  process::Command command("rustfmt");
  command.args_from({"--edition", "2024"});
  for (const fs::path& file : files)
    command.arg(file.native());
  // The expectations above do not end the test, so the file list could be empty here. rustfmt
  // without files reads its standard input, and a null one keeps it from waiting.
  command.set_stdin(process::Stdio::null());
  ASSERT_TRUE(process::start_child(command).wait().success());
  // rustfmt rewrites its files in place, so a text it would lay out differently shows up as a
  // changed file.
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(testing::read_file(files[i]), known[i]) << files[i];
}

TEST(RustfmtForm, SettingsFilesAboveOrInTheUsersFolders) {
  testing::ScratchDir dir;
  const fs::path src = dir.path() / "repo/rust/unit/src";
  fs::create_directories(src);
  testing::EnvGuard env;
  // Both folders lie beside `repo`, not above `src`, so a settings file there can only be found by
  // looking in the user's folders. Moving them also keeps the machine's own settings out of the
  // answer.
  env.set("HOME", (dir.path() / "home").native());
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").native());
  EXPECT_FALSE(rustfmt_settings_apply(src));
  // One file exists at a time, so each true answer is due to that file alone. The one under
  // `home/.config` has to count even while XDG_CONFIG_HOME names another folder.
  for (const fs::path& settings :
       {dir.path() / "repo/rustfmt.toml", dir.path() / "repo/rust/unit/src/.rustfmt.toml",
        dir.path() / "home/.rustfmt.toml", dir.path() / "home/.config/rustfmt/rustfmt.toml",
        dir.path() / "config/rustfmt/rustfmt.toml"}) {
    testing::write_file(settings, "tab_spaces = 2\n");
    EXPECT_TRUE(rustfmt_settings_apply(src)) << settings;
    fs::remove(settings);
  }
  // With the files gone the answer has to turn back to false, so an earlier true must not be
  // remembered.
  EXPECT_FALSE(rustfmt_settings_apply(src));
}

}  // namespace
}  // namespace zelvane::bridge
