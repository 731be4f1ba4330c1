#include "paths/relative_path.h"

#include <gtest/gtest.h>

namespace zelvane::paths {
namespace {

TEST(RelativeModulePath, NamesTheTargetFromTheFolderAsAnImportDoes) {
  struct Case {
    const char* folder;
    const char* target;
    const char* want;
  };
  const Case cases[] = {
      {"/repo/src", "/repo/src/x.ts", "./x.ts"},
      {"/repo/src", "/repo/src/lib/x.ts", "./lib/x.ts"},
      {"/repo/crate/shadow", "/repo/crate/ruby/x_native", "../ruby/x_native"},
      {"/repo/a/b", "/repo/src/x.py", "../../src/x.py"},
      {"/repo/src", "/repo/src", "./"},
      // Letter case counts: the path climbs out and back in.
      {"/repo/Src", "/repo/src/x.ts", "../src/x.ts"},
      {"/repo/src", "/repo/rust/slugify-rs", "../rust/slugify-rs"},
      // A name that merely begins with two dots is not a climb.
      {"/repo", "/repo/..hidden/x", "./..hidden/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(relative_module_path(c.folder, c.target), c.want) << c.folder << " " << c.target;
  }
}

}  // namespace
}  // namespace zelvane::paths
