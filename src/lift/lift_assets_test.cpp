/*
 * Runs the asset check on a scratch tree, first empty and then filled, and compares mark and
 * message as one string. The second part mixes inputs that must stay silent with ones that must
 * warn, so the exact list checks both, and also the order: reads by source folder, then asset
 * folders.
 */
#include "lift/lift_assets.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

std::vector<std::string> details(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& item : items)
    out.push_back(std::string(mark_word(item.mark)) + " " + item.detail);
  return out;
}

TEST(LiftAssets, WarnsOfFixedReadsAndUnembeddedFolders) {
  ScratchDir dir;
  const fs::path root = dir.path();
  // The source folder does not exist yet, which counts as no files rather than as an error.
  EXPECT_EQ(details(check_lift_assets(root, {root / "rust/app/src"})),
            (std::vector<std::string>{"pass no file read at run time from a fixed path, and no "
                                      "asset folder in the original"}));

  // Adds no warning: the first read takes a variable, the second is under `/proc/`, and the
  // include line clears `templates`.
  write_file(root / "rust/app/src/main.rs",
             "const T: &str = include_str!(\"../../../templates/page.html\");\n"
             "fn f(p: &str) { std::fs::read_to_string(p); std::fs::read(\"/proc/self/stat\"); }\n");
  // The space after the parenthesis is still matched, and `/home/` is not a system prefix, so both
  // reads warn.
  write_file(root / "rust/unit/src/lib.rs",
             "fn g() { std::fs::read_to_string( \"config.toml\"); File::open(\"/home/u/x\"); }\n");
  fs::create_directories(root / "templates");
  fs::create_directories(root / "static");
  // A plain file with an asset folder's name is not reported.
  write_file(root / "data", "a plain file");
  EXPECT_EQ(details(check_lift_assets(root, {root / "rust/app/src", root / "rust/unit/src"})),
            (std::vector<std::string>{
                "warn lib.rs reads `config.toml` at run time from the working directory: embed it "
                "with include_str!/include_bytes! or ship it with the binary",
                "warn lib.rs reads `/home/u/x` at run time from the working directory: embed it "
                "with include_str!/include_bytes! or ship it with the binary",
                "warn the original has `static/` and no include_str!/include_bytes! names it: "
                "embed what the app reads, or ship it with the binary"}));
}

}  // namespace
}  // namespace zelvane::front_door
