#include "harness/driver_results.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

RecordOutcome read_lines(const testing::ScratchDir& scratch, std::string_view text) {
  const fs::path cases = scratch.path() / "cases.jsonl";
  testing::write_file(cases, text);
  return read_driver_results(scratch.path(), cases, 0, {}, std::nullopt);
}

// Every line is counted under its function (or class) and as an error or not, whether it is in
// the plain form the drivers write or needs the full reading: escapes, repeated keys, numbers
// with exponents, text beyond ASCII, white space and nesting.
TEST(DriverResults, CountsEveryLineByNameAndError) {
  struct Case {
    std::string line;
    std::string name;
    bool error;
  };
  const Case cases[] = {
      {R"({"fn":"f","args":[1,2.5,-0.25],"ok":3,"post":true})", "f", false},
      {R"({"fn":"f","args":[],"error":"boom","error_type":"Error","post":true})", "f", true},
      {R"({"fn":"g","args":[{"a":[true,false,null]}],"panic":"x"})", "g", true},
      {R"({"fn":"h","args":["a\"b\\c\n"],"ok":"tab\there","stdout":"1\n"})", "h", false},
      {R"({"fn":"h","args":["\u00e9"],"ok":1e-07})", "h", false},
      {R"({"fn":"h","args":["é—ü"],"ok":"日本"})", "h", false},
      {R"(  { "fn" : "h" , "args" : [ ] , "ok" : 0 }  )", "h", false},
      // The last of a repeated key counts.
      {R"({"fn":"x","args":[],"fn":"y","ok":1})", "y", false},
      {R"({"fn":"x","fn":7,"class":"C","ok":1})", "C", false},
      {R"({"fn":"f\u0031","args":[],"ok":1})", "f1", false},
      // A class scenario is an error when one of its results is.
      {R"({"class":"C","ctor":[],"calls":[],"results":[{"ok":true},{"error":"e"}]})", "C", true},
      {R"({"class":"C","results":[{"ok":{"error":1}}],"results":[{"ok":true}]})", "C", false},
      {R"({"class":"C","results":[{"ok":true}],"results":[{"error":1}]})", "C", true},
      {R"({"class":"C","results":[["error"],{"ok":"error"}]})", "C", false},
      {R"({"ok":1})", "", false},
      {R"({"fn":null,"args":[[[[[]]]]],"ok":123456789012345678901234567890})", "", false},
  };
  testing::ScratchDir scratch;
  std::string text;
  std::map<std::string, std::uint64_t> per_function;
  std::uint64_t errors = 0;
  for (const Case& c : cases) {
    const RecordOutcome one = read_lines(scratch, c.line + "\n");
    EXPECT_EQ(one.cases, 1u) << c.line;
    EXPECT_EQ(one.errors, c.error ? 1u : 0u) << c.line;
    EXPECT_EQ(one.per_function, (std::map<std::string, std::uint64_t>{{c.name, 1}})) << c.line;
    text += c.line + "\r\n\n";
    ++per_function[c.name];
    errors += c.error ? 1 : 0;
  }
  const RecordOutcome all = read_lines(scratch, text);
  EXPECT_EQ(all.cases, std::size(cases));
  EXPECT_EQ(all.errors, errors);
  EXPECT_EQ(all.per_function, per_function);
}

// A line that is not JSON stops the reading with its line number, however it is broken.
TEST(DriverResults, ALineThatIsNotJsonIsReportedWithItsNumber) {
  const std::string_view broken[] = {
      R"({"fn":"f","args":[1,],"ok":1})", R"({"fn":"f","args":[01]})",
      R"({"fn":"f","args":[1.]})",        R"({"fn":"f"} x)",
      R"({"fn":"f","ok":tru})",           R"({"fn":"f","ok":"a)",
      R"({"fn":"f","ok":1e999})",         "{\"fn\":\"f\",\"ok\":\"\x01\"}",
      R"({"fn":"f","ok":"\q"})",          R"({"fn" "f"})",
  };
  testing::ScratchDir scratch;
  for (std::string_view line : broken) {
    try {
      read_lines(scratch,
                 std::string(R"({"fn":"f","args":[],"ok":1})") + "\n" + std::string(line) + "\n");
      ADD_FAILURE() << "no error for " << line;
    } catch (const Error& e) {
      const std::string where =
          fmt::format("parsing {}: line 2: ", (scratch.path() / "cases.jsonl").string());
      EXPECT_TRUE(e.render().starts_with(where)) << e.render();
    }
  }
}

// A file read a block at a time counts as its whole text does, with lines cut by a block
// boundary, and fails as it does on a line that is not UTF-8 or not JSON, numbered past the
// first block.
TEST(DriverResults, AFileReadInBlocksCountsAsItsWholeText) {
  const std::string plain = R"({"fn":"f","args":[1],"ok":2})";
  std::string text;
  while (text.size() < (std::size_t{3} << 20))
    text += plain + "\n" + R"({"fn":"g","args":["é"],"error":"e"})" + "\r\n\n";
  text += R"({"class":"C","results":[{"error":1}]})";
  testing::ScratchDir scratch;
  const fs::path cases = scratch.path() / "cases.jsonl";
  const RecordOutcome read = read_lines(scratch, text);
  const RecordOutcome whole =
      driver_results_from_text(scratch.path(), cases, text, 0, {}, std::nullopt);
  EXPECT_EQ(read.cases, whole.cases);
  EXPECT_EQ(read.errors, whole.errors);
  EXPECT_EQ(read.per_function, whole.per_function);
  EXPECT_EQ(read.per_function_errors, whole.per_function_errors);
  EXPECT_EQ(read.per_function.at("C"), 1u);

  const auto failure = [&](const std::string& broken) {
    std::string messages;
    for (const bool blocks : {true, false}) {
      try {
        if (blocks)
          read_lines(scratch, broken);
        else
          driver_results_from_text(scratch.path(), cases, broken, 0, {}, std::nullopt);
        messages += "no error;";
      } catch (const Error& e) {
        messages += e.render() + ";";
      }
    }
    return messages;
  };
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  for (const std::string& bad : {std::string("{\"fn\":}"), std::string("{\"fn\":\"\xff\"}")}) {
    const std::string where = fmt::format("parsing {}: line {}: ", cases.string(), lines + 2);
    const std::string got = failure(text + "\n" + bad + "\n");
    EXPECT_TRUE(got.starts_with(where)) << got;
    EXPECT_EQ(got.substr(0, got.size() / 2), got.substr(got.size() / 2)) << got;
  }
}

}  // namespace
}  // namespace zelvane::harness
