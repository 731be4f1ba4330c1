/*
 * Tests the coverage summary from raw reports to the printed sentence. The builders at the top
 * write small V8 documents by hand, whose offsets are counted in UTF-16 units of the source text
 * beside them, so changing a source string means recounting its ranges. Most reader tests write
 * sources and reports into a scratch folder, read them with a manifest and compare the summary as
 * JSON text, which pins member order and file order too. The sentence tests start from JSON
 * instead and need no files.
 */
#include "recording/coverage.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::ScratchDir;
using testing::write_file;

// The path goes in without percent-encoding, while the reader decodes the URL, so a path holding a
// "%" would not come back the same.
std::string url_of(const std::filesystem::path& path) {
  return "file://" + path.string();
}

// A V8 document with one script of `url` holding the given [start, end, count] ranges.
std::string v8_document(const std::string& url,
                        std::initializer_list<std::array<std::uint64_t, 3>> ranges,
                        const std::string& map_cache = "") {
  // The URL is pasted into the JSON unescaped, so it must hold no quote or backslash. All ranges
  // land in one function, in the order given.
  std::string out = R"({"result":[{"url":")" + url + R"(","functions":[{"ranges":[)";
  bool first = true;
  for (const auto& r : ranges) {
    if (!first) out += ",";
    first = false;
    out += fmt::format(R"({{"startOffset":{},"endOffset":{},"count":{}}})", r[0], r[1], r[2]);
  }
  // Closes the ranges, the function, the script and the result list but leaves the outer object
  // open, so that the source map member can still be added before the last brace.
  out += "]}]}]";
  if (!map_cache.empty()) out += R"(,"source-map-cache":{")" + map_cache + R"(":{}})";
  return out + "}";
}

// A V8 document with one script of `url` whose functions hold the given [start, end, count]
// ranges each, the first range a function's whole body.
std::string v8_script(const std::string& url,
                      std::initializer_list<std::vector<std::array<std::uint64_t, 3>>> functions) {
  std::vector<std::string> listed;
  for (const auto& ranges : functions) {
    std::vector<std::string> items;
    for (const auto& r : ranges)
      items.push_back(
          fmt::format(R"({{"startOffset":{},"endOffset":{},"count":{}}})", r[0], r[1], r[2]));
    listed.push_back(fmt::format(R"({{"ranges":[{}]}})", fmt::join(items, ",")));
  }
  return fmt::format(R"({{"result":[{{"url":"{}","functions":[{}]}}]}})", url,
                     fmt::join(listed, ","));
}

// A one-file repository and, outside its root, the folder for coverage documents. The constructor
// writes only the source file; each test writes its own documents into `dir`.
struct TsUnit {
  ScratchDir scratch;
  std::filesystem::path root;
  std::filesystem::path dir;
  model::Manifest manifest;

  explicit TsUnit(const std::string& text) {
    root = scratch.path() / "repo";
    dir = scratch.path() / "crate/.zelvane/coverage";
    write_file(root / "src/u.ts", text);
    manifest.root = root;
    manifest.unit = "src/u.ts";
    // The line decides which function counts as the export's, so a test whose function starts
    // further down has to set it before reading.
    manifest.exports = {{.name = "f", .file = "src/u.ts", .line = 1}};
  }
};

TEST(ReadCoverageRanges, LaterNestedRangesDecideTheirOwnLines) {
  // Ten lines of 2 units each ("aN" without the line feed counts 2, the feed 1).
  std::string text;
  for (int i = 0; i < 10; ++i)
    text += "a" + std::to_string(i) + "\n";
  TsUnit unit(text);
  const std::string url = url_of(unit.root / "src/u.ts");
  write_file(unit.dir / "1.json", v8_document(url, {{0, 30, 1}, {9, 18, 0}}));
  // A file that does not parse must be passed over without losing the summary of the good one.
  write_file(unit.dir / "junk.json", "not json");
  const std::optional<Coverage> coverage = read_coverage_ranges(unit.dir, unit.manifest);
  ASSERT_TRUE(coverage.has_value());
  EXPECT_EQ(
      json::to_string(coverage_to_json(*coverage)),
      R"({"lines":10,"reached":7,"files":[{"file":"src/u.ts","lines":10,"reached":7,"missed":"4-6"}]})");
}

TEST(ReadCoverageRanges, CountsUtf16UnitsSkipsBlankLinesAndCrlf) {
  // "😀" is two UTF-16 units; line 3 is blank, line 4 white space only.
  const std::string text = "// 😀😀\r\nfunction f() {\r\n\r\n  \t\r\n  g();\r\n}\r\n";
  TsUnit unit(text);
  unit.manifest.exports[0].line = 2;
  const std::string url = url_of(unit.root / "src/u.ts");
  // Units: line 1 is 0..7 (+\r\n = 9), f runs from 9 to 41 and line 5 from 32 to 40; the script
  // itself spans all 43 units.
  write_file(unit.dir / "a.json", v8_script(url, {{{0, 43, 1}}, {{9, 41, 1}, {32, 40, 0}}}));
  const std::optional<Coverage> coverage = read_coverage_ranges(unit.dir, unit.manifest);
  ASSERT_TRUE(coverage.has_value());
  ASSERT_EQ(coverage->files.size(), 1u);
  EXPECT_EQ(coverage->files[0].lines, 3u);
  EXPECT_EQ(coverage->files[0].reached, 2u);
  EXPECT_EQ(coverage->files[0].missed, "5");
}

// Only the lines of the exports and of the functions that ran count: the comment, the import, a
// helper no case called and a file none of whose functions ran are left out.
TEST(ReadCoverageRanges, MergesDocumentsAndFollowsImports) {
  TsUnit unit("import { g } from './lib';\nexport function f() { return g(); }\n");
  unit.manifest.exports[0].line = 2;
  write_file(unit.root / "src/lib.ts",
             "export function g() {\n  return 1;\n}\nexport function h() {\n  return 2;\n}\n"
             "import './other';\n");
  // Only lib.ts imports this file, so it is found by following imports from the unit through
  // lib.ts. Its one function never ran, hence no entry for it in the result.
  write_file(unit.root / "src/other.ts", "export function unused() {\n  return 3;\n}\n");
  const std::string main_url = url_of(unit.root / "src/u.ts");
  const std::string lib_url = url_of(unit.root / "src/lib.ts");
  const std::string other_url = url_of(unit.root / "src/other.ts");
  // The same function is unreached in this document and reached in the next. One run is enough, so
  // the merged line counts as reached.
  write_file(unit.dir / "1.json", v8_script(main_url, {{{0, 64, 1}}, {{34, 63, 0}}}));
  write_file(unit.dir / "2.json", v8_script(main_url, {{{0, 64, 1}}, {{34, 63, 1}}}));
  // The library ran only through a source map: that document adds nothing for it.
  write_file(unit.dir / "3.json", v8_document(lib_url, {{0, 40, 1}}, lib_url));
  // g (units 7..36) ran without its second line; h (43..72) never ran.
  write_file(unit.dir / "4.json",
             v8_script(lib_url, {{{0, 90, 1}}, {{7, 36, 1}, {22, 34, 0}}, {{43, 72, 0}}}));
  write_file(unit.dir / "5.json", v8_script(other_url, {{{0, 41, 1}}, {{7, 40, 0}}}));
  const std::optional<Coverage> coverage = read_coverage_ranges(unit.dir, unit.manifest);
  ASSERT_TRUE(coverage.has_value());
  EXPECT_EQ(json::to_string(coverage_to_json(*coverage)),
            R"({"lines":4,"reached":3,"files":[)"
            R"({"file":"src/lib.ts","lines":3,"reached":2,"missed":"2"},)"
            R"({"file":"src/u.ts","lines":1,"reached":1,"missed":""}]})");
}

TEST(ReadCoverageRanges, GivesNothingWithoutDocumentsOrMentions) {
  TsUnit unit("x\n");
  // No document has been written yet, so there is nothing to list.
  EXPECT_FALSE(read_coverage_ranges(unit.dir, unit.manifest).has_value());
  // A valid document that names only a file outside the unit must give nothing, not a summary with
  // zero lines.
  write_file(unit.dir / "1.json", v8_document("file:///elsewhere.ts", {{0, 1, 1}}));
  EXPECT_FALSE(read_coverage_ranges(unit.dir, unit.manifest).has_value());
}

TEST(ReadLineReports, MergesReportsOfSeveralProcesses) {
  ScratchDir scratch;
  const std::filesystem::path root = scratch.path() / "repo";
  std::filesystem::create_directories(root);
  const std::filesystem::path dir = scratch.path() / "cov";
  const std::string file = (root / "pkg/m.py").string();
  write_file(dir / "python-1.json", R"({")" + file + R"(":{"lines":[1,2,3,5],"reached":[1,9]}})");
  write_file(
      dir / "python-2.json",
      R"({")" + file + R"(":{"lines":[3,6],"reached":[2,-1,"x"]},"/abs/z.py":{"lines":[1]}})");
  // Lacks the "python-" prefix the manifest's language asks for, so /abs/a.py must not show up in
  // the result.
  write_file(dir / "other.json", R"({"/abs/a.py":{"lines":[1]}})");
  model::Manifest manifest;
  manifest.root = root;
  manifest.language = Language::Python;
  const std::optional<Coverage> coverage = read_line_reports(dir, manifest);
  ASSERT_TRUE(coverage.has_value());
  // For m.py the lines merge to 1, 2, 3, 5, 6 and the reached ones to 1 and 2; the -1 and the "x"
  // are ignored. z.py has no `reached` member, which counts as none reached, and keeps its whole
  // path because it lies outside the root.
  EXPECT_EQ(json::to_string(coverage_to_json(*coverage)),
            R"({"lines":6,"reached":2,"files":[)"
            R"({"file":"/abs/z.py","lines":1,"reached":0,"missed":"1"},)"
            R"({"file":"pkg/m.py","lines":5,"reached":2,"missed":"3, 5-6"}]})");
  EXPECT_FALSE(read_line_reports(scratch.path() / "none", manifest).has_value());
}

// A function counts when an export starts inside it, or just above it when the export starts
// inside none (a return type on a line of its own), or when it ran; a kept function right after
// a one-line export does not.
TEST(ReadLineReports, CountsTheExportsAndTheFunctionsThatRan) {
  ScratchDir scratch;
  const std::filesystem::path root = scratch.path() / "repo";
  std::filesystem::create_directories(root);
  const std::filesystem::path dir = scratch.path() / "cov";
  const std::string file = (root / "m.py").string();
  write_file(dir / "python-1.json",
             R"({")" + file +
                 R"(":{"lines":[1,2,3,4,6,7,8,10,11,14,15],"reached":[1,3,6,7,8,14],"functions":[)"
                 R"({"first":1,"last":1,"ran":false},{"first":2,"last":4,"ran":false},)"
                 R"({"first":6,"last":8,"ran":true},{"first":10,"last":11,"ran":false},)"
                 R"({"first":14,"last":15,"ran":false}]}})");
  model::Manifest manifest;
  manifest.root = root;
  manifest.language = Language::Python;
  manifest.exports = {{.name = "one_line", .file = "m.py", .line = 1},
                      {.name = "typed", .file = "m.py", .line = 12}};
  const std::optional<Coverage> coverage = read_line_reports(dir, manifest);
  ASSERT_TRUE(coverage.has_value());
  EXPECT_EQ(json::to_string(coverage_to_json(*coverage)),
            R"({"lines":6,"reached":5,"files":[)"
            R"({"file":"m.py","lines":6,"reached":5,"missed":"15"}]})");
}

TEST(MissedLineRanges, GroupsConsecutiveNumbers) {
  const std::vector<std::uint64_t> a = {3, 4, 5, 9};
  EXPECT_EQ(missed_line_ranges(a), "3-5, 9");
  // A gap of a single line still splits the run, so a covered line is never shown as missed.
  const std::vector<std::uint64_t> b = {3, 5};
  EXPECT_EQ(missed_line_ranges(b), "3, 5");
  EXPECT_EQ(missed_line_ranges({}), "");
}

// A recorded `coverage` value as JSON text and the sentence it gives; no value where no sentence
// may be made.
struct SentenceCase {
  const char* coverage;
  std::optional<std::string> want;
};

// The percentage is rounded down (57 of 120 is 47.5, shown as 47) and capped at 100 when `reached`
// exceeds `lines`. The largest 64-bit counts must give 99, which rules out a plain 64-bit
// multiplication by 100 and rounding through a double. 1.0 is refused because it is not written as
// an integer.
TEST(CheckRecordedCoverage, WordsTheSentence) {
  const SentenceCase cases[] = {
      {R"({"lines":10,"reached":10,"files":[{"file":"a.ts","lines":10,"reached":10,"missed":""}]})",
       "the recorded cases ran 10 of the original's 10 lines (100%)"},
      {R"({"lines":120,"reached":57,"files":[{"file":"a.ts","lines":120,"reached":57,"missed":"3-65"}]})",
       "the recorded cases ran 57 of the original's 120 lines (47%); never ran: a.ts: 3-65 (add "
       "inputs that reach them, e.g. `record --from-tests`)"},
      {R"({"lines":1,"reached":5})", "the recorded cases ran 5 of the original's 1 line (100%)"},
      {R"({"lines":0,"reached":0})", std::nullopt},
      {R"({"lines":1.0,"reached":0})", std::nullopt},
      {R"({"lines":-3,"reached":0})", std::nullopt},
      {R"({"lines":18446744073709551615,"reached":18446744073709551614})",
       "the recorded cases ran 18446744073709551614 of the original's 18446744073709551615 lines "
       "(99%)"},
  };
  for (const SentenceCase& c : cases) {
    EXPECT_EQ(check_recorded_coverage(json::parse(c.coverage)), c.want) << c.coverage;
  }
}

TEST(CheckRecordedCoverage, ListsTheFourLargestAndCountsTheRest) {
  std::string files;
  // Missed counts 1..6 in file order; equal counts would keep it.
  for (int i = 1; i <= 6; ++i) {
    if (i > 1) files += ",";
    files += fmt::format(R"({{"file":"f{}","lines":{},"reached":0,"missed":"1-{}"}})", i, i, i);
  }
  const std::string six = R"({"lines":21,"reached":0,"files":[)" + files + "]}";
  // Files are ordered by missed lines, most first, so f2 and f1 are the two only counted.
  EXPECT_EQ(check_recorded_coverage(json::parse(six)),
            "the recorded cases ran 0 of the original's 21 lines (0%); never ran: f6: 1-6, f5: "
            "1-5, f4: 1-4, f3: 1-3, 2 more files, listed in recorded-from.json (add inputs that "
            "reach them, e.g. `record --from-tests`)");
  // Cutting at the last ",{" drops f6, the final entry, and 21 - 6 leaves 15 lines. One file is
  // left over, which checks the singular wording.
  const std::string five =
      R"({"lines":15,"reached":0,"files":[)" + files.substr(0, files.rfind(",{")) + "]}";
  EXPECT_EQ(check_recorded_coverage(json::parse(five)),
            "the recorded cases ran 0 of the original's 15 lines (0%); never ran: f5: 1-5, f4: "
            "1-4, f3: 1-3, f2: 1-2, 1 more file, listed in recorded-from.json (add inputs that "
            "reach them, e.g. `record --from-tests`)");
}

TEST(ReadRecordedCoverage, TakesTheObjectMemberOnly) {
  ScratchDir scratch;
  EXPECT_FALSE(read_recorded_coverage(scratch.path()).has_value());
  // An array is valid JSON but not a summary, so it is treated like a missing file.
  write_file(scratch.path() / "recorded-from.json", R"({"coverage":[1]})");
  EXPECT_FALSE(read_recorded_coverage(scratch.path()).has_value());
  write_file(scratch.path() / "recorded-from.json", R"({"coverage":{"lines":2}})");
  EXPECT_EQ(json::to_string(*read_recorded_coverage(scratch.path())), R"({"lines":2})");
}

TEST(CoverageUrlMatches, DecodesFileUrls) {
  EXPECT_TRUE(coverage_url_matches("file:///a/b%20c/x.ts", "/a/b c/x.ts"));
  EXPECT_TRUE(coverage_url_matches("file:///a//b/x.ts", "/a/b/x.ts"));
  // Equal text is not enough: a URL of another scheme never matches.
  EXPECT_FALSE(coverage_url_matches("node:internal/x", "node:internal/x"));
  EXPECT_FALSE(coverage_url_matches("file:///a/b/y.ts", "/a/b/x.ts"));
  // The slash before the drive letter goes only when the other path starts with a drive too; the
  // next check keeps it.
  EXPECT_EQ(file_url_to_path("file:///C:/a/x.ts", "C:/a/x.ts"), "C:/a/x.ts");
  EXPECT_EQ(file_url_to_path("file:///C:/a/x.ts", "/a/x.ts"), "/C:/a/x.ts");
}

}  // namespace
}  // namespace zelvane::recording
