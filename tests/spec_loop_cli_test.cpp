// The spec-first loop through the binary: `new` starts an app, the user approves its cases with
// `spec approve`, and `spec check` builds it with cargo, replays the cases and names the next
// step until the app passes them, and again once an approved case is edited.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A slug maker: lower-case words joined by "-", everything but ASCII letters and digits dropped.
constexpr std::string_view kSlugMain =
    "fn main() {\n"
    "    let text: Vec<String> = std::env::args().skip(1).collect();\n"
    "    if text.is_empty() {\n"
    "        eprintln!(\"usage: specloop-slug TEXT...\");\n"
    "        std::process::exit(2);\n"
    "    }\n"
    "    let words: Vec<String> = text\n"
    "        .join(\" \")\n"
    "        .split(|c: char| !c.is_ascii_alphanumeric())\n"
    "        .filter(|w| !w.is_empty())\n"
    "        .map(|w| w.to_ascii_lowercase())\n"
    "        .collect();\n"
    "    println!(\"{}\", words.join(\"-\"));\n"
    "}\n";

// Each step works on the files the step before it left in one scratch folder, so the order
// matters: unapproved cases, approved cases that fail, a written app that passes, then one case
// edited after its approval.
TEST(SpecLoopCli, NewApproveCheckThenAnEditedCase) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  // Only the scratch folder is resolved, because fs::canonical needs an existing path and `new`
  // has yet to make `slug`. The expected messages below contain this path, so a symlink left in it
  // could make them differ from what the binary prints.
  const fs::path app = fs::canonical(scratch.path()) / "slug";
  // A copy, so that cargo.options keeps no working directory for the last check, which names the
  // app by path instead.
  BinaryOptions in_app = cargo.options;
  in_app.cwd = app;

  const BinaryRun made = run_zelvane({"new", app.string(), "--name", "specloop-slug"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_TRUE(made.out.starts_with("Made specloop-slug in " + app.string() + ":\n  Cargo.toml\n"))
      << made.out;
  const fs::path cases = app / "spec/cases";
  // The case that `new` wrote goes away, leaving exactly the three below; the totals of 3 further
  // down depend on it.
  fs::remove(cases / "hello.toml");
  fs::remove(cases / "hello.stdout");
  write_file(cases / "title.toml",
             "bin.name = \"specloop-slug\"\nargs = [\"Hello World\"]\nstatus.code = 0\n");
  write_file(cases / "title.stdout", "hello-world\n");
  write_file(cases / "punct.toml",
             "bin.name = \"specloop-slug\"\nargs = [\"C'est\", \"déjà l'été!\"]\n");
  // The split is at every character that is not an ASCII letter or digit, accented ones included:
  // "C'est déjà l'été!" gives C, est, d, j, l, t, then lower-cased and joined.
  write_file(cases / "punct.stdout", "c-est-d-j-l-t\n");
  write_file(cases / "empty.toml", "bin.name = \"specloop-slug\"\nargs = []\nstatus.code = 2\n");
  write_file(cases / "empty.stderr", "usage: specloop-slug TEXT...\n");

  // Nothing approved yet: the stub builds and fails every case.
  BinaryRun check = run_zelvane({"spec", "check"}, in_app);
  EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
  // Cases come in name order, not the order written above, and unapproved ones stay out of the
  // total, hence "0 of 0" beside three failures.
  EXPECT_TRUE(
      check.out.starts_with("specloop-slug: not done\n  approved cases: 0 of 0 pass\n"
                            "  not approved: empty (fails), punct (fails), title (fails)\n"))
      << check.out;
  EXPECT_TRUE(
      check.out.ends_with("Next: no case is approved yet: show the user the cases in "
                          "spec/cases and ask them to run `zelvane spec approve " +
                          app.string() + "`\n"))
      << check.out;

  const BinaryRun approve = run_zelvane({"spec", "approve"}, in_app);
  ASSERT_EQ(approve.exit_code, 0) << approve.err;
  // Approval succeeds while every case still fails. `empty` has no arguments and no stdout file,
  // so nothing follows its colon and no output line is indented under it.
  EXPECT_EQ(approve.out,
            "Approved empty: \nApproved punct: C'est déjà l'été!\n    c-est-d-j-l-t\n"
            "Approved title: Hello World\n    hello-world\nSaved in " +
                (app / "spec/approved.json").string() + "\n");

  check = run_zelvane({"spec", "check"}, in_app);
  EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
  // Only the first failing case in name order is named. The status text after it is left
  // unchecked, so the end of the line is matched separately.
  EXPECT_NE(check.out.find("\nNext: make `empty` pass (status: "), std::string::npos) << check.out;
  EXPECT_TRUE(check.out.ends_with("; 3 of 3 approved cases fail\n")) << check.out;

  // The app written: done.
  write_file(app / "src/main.rs", kSlugMain);
  check = run_zelvane({"spec", "check", "--json"}, in_app);
  ASSERT_EQ(check.exit_code, 0) << check.out << check.err;
  json::Value report = json::parse(check.out);
  EXPECT_EQ(report["done"], json::Value(true));
  EXPECT_EQ(report["app"], json::Value("specloop-slug"));
  EXPECT_EQ(json::to_string(report["approved"]), "{\"passed\":3,\"total\":3}");
  // A finished app has no next step, so the member is absent rather than empty.
  EXPECT_EQ(report.find("next"), nullptr);
  EXPECT_EQ(report["checks"].as_array().size(), 5U) << check.out;

  // An edited case is no longer the approved one.
  write_file(cases / "title.stdout", "Hello-World\n");
  // The app still prints "hello-world", so the edited case now fails as well as differing from its
  // approval.
  check = run_zelvane({"spec", "check", app.string()}, cargo.options);
  EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
  EXPECT_NE(check.out.find("  changed since approval: title (fails)\n"), std::string::npos)
      << check.out;
  // The changed approval decides the next step, not the failure: the advice is to undo or approve
  // again, with `--case title` limiting approval to that case.
  EXPECT_TRUE(check.out.ends_with(
      "Next: approved cases changed since the user approved them: title. Undo the edit, or show "
      "the user the change and ask them to approve it (`zelvane spec approve " +
      app.string() + " --case title`)\n"))
      << check.out;
}

}  // namespace
}  // namespace zelvane::testing
