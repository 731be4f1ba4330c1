#include "recording/case_files.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "json/read.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::recording {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::string key_of(std::string_view line) {
  const json::Value value = json::parse(line);
  return args_kwargs_key(value.find("fn"), value.find("args"));
}

TEST(CallKey, CanonicalFormMakesEqualCallsEqual) {
  EXPECT_EQ(key_of(R"({"fn": "add", "args": [1, {"b": 2, "a": "x"}]})"),
            R"(["add",[1.0,{"a":"x","b":2.0}]])");
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"fn": "f", "args": [1]})", R"({"fn": "f", "args": [1.0]})", true},
      {R"({"fn": "f", "args": [{"a": 1, "b": 2}]})", R"({"fn": "f", "args": [{"b": 2, "a": 1}]})",
       true},
      {R"({"class": "A", "ctor": []})", R"({"class": "B", "calls": []})", true},
      {R"({"fn": "f", "args": [1]})", R"({"fn": "f", "args": ["1"]})", false},
      {R"({"fn": "f", "args": [[1, 2]]})", R"({"fn": "f", "args": [[2, 1]]})", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_of(c.a) == key_of(c.b), c.equal) << c.a << " " << c.b;
  EXPECT_EQ(key_of(R"({"class": "A"})"), "[null,null]");
}

TEST(RecordedCases, BlankLinesCarryNoCaseAndLegacyLinesHaveNoEffects) {
  const auto values = read_case_values(
      "{\"fn\":\"f\",\"args\":[],\"ok\":1,\"post\":true}\n\n  \n{\"fn\":\"g\",\"args\":[],"
      "\"error\":\"E: x\"}\n");
  ASSERT_EQ(values.size(), 2u);
  const RecordedCase first = recorded_case_from_value(values[0]);
  const RecordedCase legacy = recorded_case_from_value(values[1]);
  EXPECT_TRUE(first.post);
  EXPECT_EQ(*first.ok, json::Value(1));
  EXPECT_FALSE(legacy.post);
  EXPECT_FALSE(legacy.ok);
  EXPECT_EQ(*legacy.error, json::Value("E: x"));
  EXPECT_EQ(count_nonblank_lines("a\n\n \nb"), 2u);
}

TEST(DroppedList, MalformedFilesReadAsMissing) {
  const ScratchDir scratch;
  const auto work = scratch.path();
  const auto read_with = [&](std::string_view text) {
    write_file(work / "dropped.json", text);
    return read_dropped_cases(work);
  };
  EXPECT_FALSE(read_dropped_cases(work));
  const auto good = read_with(
      R"({"generated":3,"dropped":[{"kind":"k","function":"f","input":"00"},["k2","g","01"]]})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->generated, 3u);
  EXPECT_EQ(good->dropped, (std::vector<DroppedCase>{{"k", "f", "00"}, {"k2", "g", "01"}}));
  for (const std::string_view bad : {
           R"({"generated":-1,"dropped":[]})",
           R"({"generated":"3","dropped":[]})",
           R"({"generated":1.0,"dropped":[]})",
           R"({"generated":3,"dropped":{}})",
           R"({"generated":3,"dropped":[{"kind":"k","function":"f"}]})",
           R"({"generated":3,"generated":3,"dropped":[]})",
           "not json",
       })
    EXPECT_FALSE(read_with(bad)) << bad;
}

TEST(DroppedList, DroppedCaseReadingRefusesMalformedRecords) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"kind":"k","function":"f"})", "missing field `input`"},
      {R"(["k","f"])", "invalid length 2, expected struct DroppedCase with 3 elements"},
      {R"(["k","f","i","x"])", "invalid length 4, expected fewer elements in array"},
      {R"("k")", "invalid type: string \"k\", expected struct DroppedCase"},
      {R"({"kind":1,"function":"f","input":"i"})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    try {
      dropped_case_from_value(json::parse(c.text));
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_EQ(e.render(), c.error);
    }
  }
}

TEST(DroppedList, InputDigestAndFunction) {
  const DroppedCase by_class =
      dropped_case_for_input("r", json::parse(R"({"class":"Stack","ctor":[]})"));
  EXPECT_EQ(by_class.function, "Stack");
  EXPECT_EQ(by_class.input.size(), 16u);
  EXPECT_EQ(dropped_case_for_input("r", json::parse("[1]")).function, "?");
  EXPECT_EQ(dropped_case_for_input("r", json::parse(R"({"fn":"f"})")).input,
            dropped_case_for_input("r", json::parse(R"( { "fn" : "f" } )")).input);
}

TEST(TimedOut, CountsElementsAndTreatsMalformedAsEmpty) {
  const ScratchDir scratch;
  EXPECT_EQ(count_timed_out(scratch.path()), 0u);
  write_file(scratch.path() / "timed-out.json", R"([{"fn":"f"},{"fn":"g"}])");
  EXPECT_EQ(count_timed_out(scratch.path()), 2u);
  write_file(scratch.path() / "timed-out.json", "{");
  EXPECT_EQ(count_timed_out(scratch.path()), 0u);
}

TEST(PreviousCases, PutBackOrRemoved) {
  const ScratchDir scratch;
  const auto cases = cases_path(scratch.path());
  write_file(cases, "old\xff\n");
  const auto previous = read_previous_cases(cases);
  write_file(cases, "new\n");
  restore_previous_cases(cases, previous);
  EXPECT_EQ(read_file(cases), "old\xff\n");
  restore_previous_cases(cases, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(cases));
}

}  // namespace
}  // namespace zelvane::recording
