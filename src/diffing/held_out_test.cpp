/*
 * Covers the held-out check through its public functions: which languages and bindings get a note
 * instead of a run, how one failure prints, and what a run does when it has nothing to draw. The
 * first test feeds literals to the two text functions. The second builds a scratch unit folder and
 * compares the recording's bytes after the run with those written before it.
 */
#include "diffing/held_out.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "bridge/manifest.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;

TEST(HeldOut, LanguageNotesAndFailureLines) {
  EXPECT_FALSE(kwargs_language_error(Language::Ts, model::BindingKind::Napi));
  EXPECT_FALSE(kwargs_language_error(Language::Python, model::BindingKind::Pyo3));
  // Every language whose fuzz runs here is checked, whatever its binding but wasm-bindgen.
  for (const Language language :
       {Language::C, Language::Go, Language::Ruby, Language::Java, Language::Kotlin, Language::Php})
    EXPECT_FALSE(kwargs_language_error(language, model::BindingKind::Ffi))
        << display_name(language);
  EXPECT_FALSE(kwargs_language_error(Language::C, model::BindingKind::CAbi));
  // TypeScript passed above with Napi, so here the binding alone brings the note; for C# below it
  // is the language.
  EXPECT_EQ(kwargs_language_error(Language::Ts, model::BindingKind::Wasm),
            "fuzz is only tested for TypeScript/JavaScript, Python, C, Go, Ruby, Java, Kotlin and "
            "PHP ports that are not bound by wasm-bindgen, and this one is TypeScript/JavaScript "
            "(wasm-bindgen); the recorded cases are the only inputs checked");
  EXPECT_EQ(kwargs_language_error(Language::CSharp, model::BindingKind::Ffi),
            "fuzz is only tested for TypeScript/JavaScript, Python, C, Go, Ruby, Java, Kotlin and "
            "PHP ports that are not bound by wasm-bindgen, and this one is C# (a JSON "
            "dispatcher); the recorded cases are the only inputs checked");
  EXPECT_EQ(describe_held_out_case(
                json::parse(R"({"fn":"f","args":[1,"a"],"expected":{"ok":1},"actual":null})")),
            R"(f(1, "a"): expected {"ok":1}, got null)");
  // Absent members print as an empty name or null, and an `args` that is not an array prints as no
  // arguments.
  EXPECT_EQ(describe_held_out_case(json::parse(R"({"args":3})")), "(): expected null, got null");
}

TEST(HeldOut, NothingToDrawRunsNothingAndLeavesTheRecording) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "unit-rs";
  model::Manifest m;
  m.root = scratch.path();
  m.unit = "unit.ts";
  m.crate_name = "unit-rs";
  fs::create_directories(crate);
  bridge::save_unit_manifest(m, crate);
  // No case will be run, so an empty file is enough as the built addon.
  testing::write_file(crate / "unit_rs.node", "");
  // There is no final newline, so the exact comparison at the end would notice a recording
  // rewritten line by line.
  testing::write_file(crate / "cases.jsonl", "{\"fn\":\"f\",\"args\":[]}");
  testing::write_file(scratch.path() / "unit.ts", "export function f() {}\n");

  HeldOutRequest request;
  request.crate_dir = crate;
  request.seed = 3;
  request.cases = 0;
  try {
    run_held_out_check(request);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "held-out cases must be at least 1");
  }
  request.cases = 5;
  // `f` has no parameter to draw and its recorded case no argument to change, so asking for five
  // cases still gives zero of each count.
  const HeldOutOutcome outcome = run_held_out_check(request);
  EXPECT_EQ(outcome.seed, 3U);
  EXPECT_EQ(outcome.fresh + outcome.perturbed + outcome.left_out, 0U);
  EXPECT_EQ(testing::read_file(crate / "cases.jsonl"), "{\"fn\":\"f\",\"args\":[]}");
  // A restore copy stays only when the recording could not be put back.
  EXPECT_FALSE(fs::exists(crate / ".zelvane/fuzz-restore"));
}

}  // namespace
}  // namespace zelvane::diffing
