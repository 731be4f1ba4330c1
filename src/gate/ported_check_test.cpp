/*
 * Writes small Rust sources as the `src/port.rs` of throwaway crates, runs `check_ported` on them
 * and compares the verdict and the exact wording of the row with the expected number of places.
 * The last test leaves the file out to see the row fail.
 */
#include "gate/ported_check.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::gate {
namespace {

using testing::ScratchDir;
using testing::write_file;

Check ported(const std::string& port) {
  ScratchDir scratch;
  write_file(scratch.path() / "src/port.rs", port);
  return check_ported(scratch.path());
}

TEST(CheckPorted, CountsPlaceholdersAndPanicOnlyFunctions) {
  struct Case {
    std::string port;
    size_t places;
  };
  const Case cases[] = {
      {"pub fn add(a: i64, b: i64) -> i64 { a + b }", 0},
      {"pub fn add(a: i64, b: i64) -> i64 { todo!() }", 1},
      {"fn a() { unimplemented!{} }\nfn b() { todo! [ ] }", 2},
      {"fn f() -> u32 { panic!(\"not { yet\") }", 1},
      {"fn f() { panic!(\"x\"); }", 1},
      {"fn f() { log(); panic!(\"x\") }", 0},
      {"// todo!()\nfn f() -> &'static str { \"todo!()\" }", 0},
      {"#[cfg(test)]\nmod tests { fn t() { todo!() } }", 1},
      {"fn a() { todo!() }\nfn b() { todo!() }\nfn c() -> u8 { panic!(\"no\") }", 3},
  };
  for (const Case& c : cases) {
    const Check check = ported(c.port);
    EXPECT_EQ(check.name, "ported");
    EXPECT_EQ(check.passed, c.places == 0) << c.port;
    EXPECT_FALSE(check.fix);
    if (c.places == 0) {
      EXPECT_EQ(check.detail, "nothing in port.rs is `unimplemented!`, `todo!` or only a `panic!`");
    } else {
      EXPECT_EQ(check.detail, std::to_string(c.places) + (c.places == 1 ? " place" : " places") +
                                  " in port.rs still `unimplemented!`, `todo!` or a function that "
                                  "only panics")
          << c.port;
    }
  }
}

// The scratch directory stays empty, so the operating system's own error text has to reach the
// detail.
TEST(CheckPorted, AMissingPortFailsTheRow) {
  ScratchDir scratch;
  const Check check = check_ported(scratch.path());
  EXPECT_FALSE(check.passed);
  EXPECT_EQ(check.detail, "cannot read " + (scratch.path() / "src/port.rs").string() +
                              ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zelvane::gate
