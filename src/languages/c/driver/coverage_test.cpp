#include "languages/c/driver/coverage.h"

#include <gtest/gtest.h>

#include "json/write.h"

namespace zelvane::harness {
namespace {

// gcov's documents (one a line) add the lines and functions of the watched files, a file named
// relative to the document's working folder included; documents of several counters files merge.
TEST(AddGcovLines, MergesTheWatchedFilesOfEveryDocument) {
  const std::string first =
      R"({"current_working_directory":"/repo/w","files":[)"
      R"({"file":"../grade.c","lines":[{"line_number":1,"count":2},{"line_number":3,"count":0}],)"
      R"("functions":[{"start_line":1,"end_line":4,"execution_count":0}]},)"
      R"({"file":"/repo/w/record.c","lines":[{"line_number":9,"count":1}]}]})";
  const std::string second =
      R"({"current_working_directory":"/repo/w","files":[)"
      R"({"file":"/repo/grade.c","lines":[{"line_number":3,"count":1},{"line_number":5,"count":0}],)"
      R"("functions":[{"start_line":1,"end_line":4,"execution_count":3}]}]})";
  json::Object report;
  add_gcov_lines(report, first + "\nnot json\n" + second + "\n", {"/repo/grade.c"});
  EXPECT_EQ(json::to_string(json::Value(report)),
            R"({"/repo/grade.c":{"lines":[1,3,5],"reached":[1,3],)"
            R"("functions":[{"first":1,"last":4,"ran":true}]}})");
}

}  // namespace
}  // namespace zelvane::harness
