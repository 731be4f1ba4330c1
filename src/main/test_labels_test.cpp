// The table of test labels (tests/labels.txt), which ctest reads to label every test: each
// black-box suite must have a line, so that none runs without its toolchain labels, and every
// line must name a suite or test that exists and labels ctest knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

// Compared by exact spelling, so "nodejs" is unknown although "node" is listed. Labels with a free
// part, such as `lock:`, are matched by a pattern in the check below.
const std::set<std::string> kKnownLabels = {"cargo",  "node",  "python", "go", "java",
                                            "kotlin", "php",   "ruby",   "c",  "dotnet",
                                            "pwsh",   "swift", "slow"};

// Suite name -> the tests it defines, for every TEST-like macro opening a line of a `.cpp`
// file in `folder` (and below it when `recursive`).
std::map<std::string, std::set<std::string>> suites_in(const fs::path& folder, bool recursive) {
  // Works on one line at a time and is anchored at its start, so an indented macro, or one whose
  // names continue on the next line, is not found. Group 2 is the suite and group 3 the test.
  static const std::regex test_line(
      R"(^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\( *([A-Za-z0-9_]+), *([A-Za-z0-9_]+))");
  std::vector<fs::path> files;
  const auto consider = [&](const fs::directory_entry& entry) {
    if (entry.is_regular_file() && entry.path().extension() == ".cpp") files.push_back(entry);
  };
  if (recursive) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
      consider(entry);
  } else {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      consider(entry);
  }
  std::map<std::string, std::set<std::string>> suites;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      // Tests of one suite spread over several files gather in the same set.
      if (std::regex_search(line, m, test_line)) suites[m[2].str()].insert(m[3].str());
    }
  }
  return suites;
}

// Everything wrong with the table `table` for the unit tests under `src` and the black-box
// tests directly in `tests`, one message each.
std::vector<std::string> label_table_problems(const fs::path& src, const fs::path& tests,
                                              const fs::path& table) {
  // Unit tests are searched at every depth, black-box tests only at the top of their folder.
  const auto unit = suites_in(src, true);
  const auto blackbox = suites_in(tests, false);
  std::vector<std::string> problems;
  for (const auto& [suite, names] : blackbox) {
    if (unit.contains(suite)) problems.push_back(suite + ": defined under both src/ and tests/");
  }
  std::set<std::string> keys;
  std::ifstream in(table);
  // Replaces the problems found so far; going on with an empty table would report every black-box
  // suite as missing.
  if (!in) return {table.string() + ": cannot be read"};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Without a '#', `find` gives npos and `substr` keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string key;
    // Blank and comment-only lines yield no key. The loop still counts them, so the reported
    // numbers match the lines of the file.
    if (!(fields >> key)) continue;
    const std::string where = "line " + std::to_string(number) + " (" + key + ")";
    // A repeated key is reported, but its line is still checked for the faults below.
    if (!keys.insert(key).second) problems.push_back(where + ": named twice");
    // A key is a suite or a suite and test joined by a dot: "Listed.Runs" gives "Listed", and a
    // key without a dot is taken whole.
    const std::string suite = key.substr(0, key.find('.'));
    const std::set<std::string>* names = nullptr;
    if (const auto found = blackbox.find(suite); found != blackbox.end()) names = &found->second;
    // Comes second, so the unit suite wins when both folders define the name. That clash was
    // already reported above.
    if (const auto found = unit.find(suite); found != unit.end()) names = &found->second;
    if (names == nullptr) {
      problems.push_back(where + ": no such suite");
    } else if (key.find('.') != std::string::npos &&
               !names->contains(key.substr(key.find('.') + 1))) {
      problems.push_back(where + ": no such test");
    }
    for (std::string label; fields >> label;) {
      // `regex_match` needs the whole label to fit: "lock:crate-rs" passes, while a bare "lock:"
      // fails because at least one character must follow the colon.
      static const std::regex special(R"(lock:[a-z0-9_-]+|warm-up:(release|debug))");
      if (!kKnownLabels.contains(label) && !std::regex_match(label, special)) {
        problems.push_back(where + ": unknown label " + label);
      }
    }
  }
  for (const auto& [suite, names] : blackbox) {
    // Looks for the bare suite name, so a line for a single test such as "Listed.Runs" does not
    // cover its suite.
    if (!keys.contains(suite)) problems.push_back(suite + ": black-box suite not in the table");
  }
  return problems;
}

TEST(TestLabels, TableCoversEveryBlackBoxSuite) {
  const fs::path root(ZELVANE_SOURCE_DIR);
  // Stops the test at once when the table is missing, instead of going on to the checks that read
  // it.
  ASSERT_TRUE(fs::is_regular_file(root / "tests" / "labels.txt"));
  for (const std::string& problem :
       label_table_problems(root / "src", root / "tests", root / "tests" / "labels.txt")) {
    // Adds a failure without ending the test, so one run shows every problem in the table.
    ADD_FAILURE() << "tests/labels.txt: " << problem;
  }
}

TEST(TestLabels, ReportsEachKindOfFault) {
  const testing::ScratchDir scratch;
  const fs::path src = scratch.path() / "src";
  const fs::path tests = scratch.path() / "tests";
  testing::write_file(src / "a" / "x_test.cpp", "TEST(Unit, One) {}\nTEST_F(Both, Two) {}\n");
  testing::write_file(tests / "y_cli_test.cpp",
                      "TEST(Listed, Runs) {}\nTEST_P(Forgotten, Runs) {}\nTEST(Both, Three) {}\n");
  // Suites in tests/support are helpers' own and not black-box suites.
  testing::write_file(tests / "support" / "z_test.cpp", "TEST(Helper, Runs) {}\n");
  testing::write_file(scratch.path() / "labels.txt",
                      "# comment\n"
                      "Listed  cargo python lock:crate-rs warm-up:debug  # trailing comment\n"
                      "Listed.Runs slow\n"
                      "Listed.Gone slow\n"
                      "Unit    nodejs lock:\n"
                      "Missing go\n"
                      "Listed  ruby\n"
                      "Both\n");
  std::vector<std::string> problems =
      label_table_problems(src, tests, scratch.path() / "labels.txt");
  // The checks report in their own order, so the list is sorted to match the expected one.
  // Capitals sort before lower case, which puts "Both" and "Forgotten" ahead of the "line"
  // messages.
  std::sort(problems.begin(), problems.end());
  const std::vector<std::string> expected = {
      "Both: defined under both src/ and tests/",
      "Forgotten: black-box suite not in the table",
      "line 4 (Listed.Gone): no such test",
      "line 5 (Unit): unknown label lock:",
      "line 5 (Unit): unknown label nodejs",
      "line 6 (Missing): no such suite",
      "line 7 (Listed): named twice",
  };
  EXPECT_EQ(problems, expected);
}

}  // namespace
}  // namespace zelvane
