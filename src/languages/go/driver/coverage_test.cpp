#include "languages/go/driver/coverage.h"

#include <gtest/gtest.h>

#include "json/write.h"

namespace zelvane::harness {
namespace {

// Blocks of the unit's package give its code lines, those that ran its reached lines; a line
// that one block ran and another did not counts as reached. The driver's own package, a
// package below the unit's and lines that are not blocks add nothing.
TEST(GoLineReport, TakesTheBlocksOfTheUnitsPackageAlone) {
  const std::string textfmt =
      "mode: set\n"
      "example.com/m/grade.go:4.29,5.19 1 1\r\n"
      "example.com/m/grade.go:5.19,7.3 1 0\n"
      "example.com/m/grade.go:8.2,8.10 1 1\n"
      "example.com/m/grade.go:9.2,9.12 1 0\n"
      "example.com/m/zelvane-driver/main.go:1.1,2.2 1 1\n"
      "example.com/m/sub/x.go:1.1,1.5 1 1\n"
      "example.com/mod/y.go:1.1,1.5 1 1\n"
      "garbage line\n";
  EXPECT_EQ(json::to_string(json::Value(go_line_report(textfmt, "example.com/m", "/repo"))),
            R"({"/repo/grade.go":{"lines":[4,5,6,7,8,9],"reached":[4,5,8]}})");
}

}  // namespace
}  // namespace zelvane::harness
