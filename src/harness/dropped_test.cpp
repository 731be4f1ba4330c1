/*
 * Pins down how left-out inputs are named, hashed, written, read back and counted, and how the
 * small helpers beside them treat their edge cases. Tests that touch files use a scratch folder of
 * their own, which stands for the work folder itself in the read and write tests and for the crate
 * folder in those that count entries or name work files. Several tests run a table of cases and
 * print the failing input.
 */
#include "harness/dropped.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/hash.h"
#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

TEST(Dropped, CasesAreNamedAndHashedFromTheirCompactText) {
  const json::Value a = json::parse(R"({"fn":"f","args":[1, 2]})");
  const DroppedCase one = make_dropped_case(kDroppedSkipped, a);
  EXPECT_EQ(one.kind, kDroppedSkipped);
  EXPECT_EQ(one.function, "f");
  // FNV-1a of {"fn":"f","args":[1,2]}, keys in their stored order.
  EXPECT_EQ(one.input, fnv1a64_hex(R"({"fn":"f","args":[1,2]})"));
  EXPECT_EQ(one.input.size(), 16u);
  // The source above has a space in "[1, 2]" and this one has none, yet the hashes agree; the kind
  // differs too and plays no part in the hash.
  EXPECT_EQ(make_dropped_case(kDroppedNotRun, json::parse(R"({"fn":"f","args":[1,2]})")).input,
            one.input);
  // The same members in another order serialise differently, so the hash changes.
  EXPECT_NE(make_dropped_case(kDroppedNotRun, json::parse(R"({"args":[1,2],"fn":"f"})")).input,
            one.input);
  // Both names are present but are numbers, so neither is taken.
  EXPECT_EQ(make_dropped_case(kDroppedNotRun, json::parse(R"({"fn":1,"class":2})")).function, "?");
}

// The exact text is compared as well as the values read back, so a change of key order or spacing
// in the file fails here even if the reader would still accept it.
TEST(Dropped, FileRoundTripsInItsCompactForm) {
  testing::ScratchDir scratch;
  const std::vector<DroppedCase> dropped = {
      make_dropped_case(kDroppedUnfit, json::parse(R"({"class":"C","ctor":[],"calls":[]})"))};
  write_dropped_cases(scratch.path(), 5, dropped);
  // The kind goes through `json::to_string` so that the expected text carries the same quotes and
  // escapes as the written one.
  EXPECT_EQ(testing::read_file(scratch.path() / "dropped.json"),
            R"({"generated":5,"dropped":[{"kind":)" + json::to_string(json::Value(kDroppedUnfit)) +
                R"(,"function":"C","input":")" + dropped[0].input + R"("}]})");
  const std::optional<DroppedFile> back = read_dropped_cases(scratch.path());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->generated, 5u);
  ASSERT_EQ(back->dropped.size(), 1u);
  EXPECT_EQ(back->dropped[0].input, dropped[0].input);
}

TEST(Dropped, MalformedFilesReadAsMissing) {
  testing::ScratchDir scratch;
  const fs::path work = scratch.path();
  // Each call replaces the one file, so every text is read on its own.
  const auto read_with = [&](std::string_view text) {
    testing::write_file(work / "dropped.json", text);
    return read_dropped_cases(work);
  };
  // This has to run before the first `read_with`, while the folder still has no file, to cover the
  // absent case.
  EXPECT_FALSE(read_dropped_cases(work));
  // An entry may also be the array of its three strings.
  const std::optional<DroppedFile> good = read_with(
      R"({"generated":3,"dropped":[{"kind":"k","function":"f","input":"00"},["k2","g","01"]]})");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->generated, 3u);
  EXPECT_EQ(good->dropped, (std::vector<DroppedCase>{{"k", "f", "00"}, {"k2", "g", "01"}}));
  // Each text breaks one rule: a negative, quoted or fractional count, a list that is an object,
  // an entry short of a string in either form, a repeated key, and text that is not JSON.
  for (const std::string_view bad : {
           R"({"generated":-1,"dropped":[]})",
           R"({"generated":"3","dropped":[]})",
           R"({"generated":1.0,"dropped":[]})",
           R"({"generated":3,"dropped":{}})",
           R"({"generated":3,"dropped":[{"kind":"k","function":"f"}]})",
           R"({"generated":3,"dropped":[["k","f"]]})",
           R"({"generated":3,"generated":3,"dropped":[]})",
           "not json",
       })
    EXPECT_FALSE(read_with(bad)) << bad;
}

TEST(Dropped, CountLeavesOutOnlyTheUnfitReason) {
  struct Case {
    std::string file;  // "" when there is none
    std::size_t want;
  };
  const std::string unfit = json::to_string(json::Value(kDroppedUnfit));
  const std::string skipped = json::to_string(json::Value(kDroppedSkipped));
  // The first three rows give 0 because no file can be read, the fourth because both entries have
  // the unfit reason; in the last, one of the two entries has another reason and counts.
  const Case cases[] = {
      {"", 0},
      {"not json", 0},
      {R"({"generated":5.0,"dropped":[]})", 0},
      {R"({"generated":2,"dropped":[{"kind":)" + unfit +
           R"(,"function":"f","input":"00"},{"kind":)" + unfit +
           R"(,"function":"g","input":"01"}]})",
       0},
      {R"({"generated":2,"dropped":[{"kind":)" + unfit +
           R"(,"function":"f","input":"00"},{"kind":)" + skipped +
           R"(,"function":"g","input":"01"}]})",
       1},
  };
  for (const Case& c : cases) {
    // A new folder for each row keeps the file of one row from being read by the next.
    testing::ScratchDir scratch;
    if (!c.file.empty()) testing::write_file(scratch.path() / ".zelvane" / "dropped.json", c.file);
    EXPECT_EQ(count_dropped_except_unfit(scratch.path()), c.want) << c.file;
  }
}

TEST(Dropped, CaseNameFallsBackToClassThenQuestionMark) {
  EXPECT_EQ(case_name(json::parse(R"({"fn":"f","class":"C"})")), "f");
  // A `fn` that is not a string does not block the fallback to `class`.
  EXPECT_EQ(case_name(json::parse(R"({"fn":3,"class":"C"})")), "C");
  EXPECT_EQ(case_name(json::parse(R"({"args":[]})")), "?");
  // An array has no members to look up and still gets the placeholder instead of an error.
  EXPECT_EQ(case_name(json::parse("[1]")), "?");
}

TEST(Dropped, UniqueWorkFilesCountUpPerProcess) {
  testing::ScratchDir scratch;
  const fs::path first = unique_work_file(scratch.path(), "driver", "py");
  const fs::path second = unique_work_file(scratch.path(), "driver", "py");
  EXPECT_EQ(first.parent_path(), scratch.path() / ".zelvane");
  EXPECT_TRUE(fs::is_directory(first.parent_path()));
  const std::string pid = std::to_string(::getpid());
  // Only the prefix is checked, since the number after it depends on how many work files this
  // process has already named.
  EXPECT_TRUE(first.filename().string().starts_with("driver-" + pid + "-"));
  EXPECT_NE(first, second);
}

TEST(Dropped, InputsNotInSetAndCompactArrays) {
  const std::vector<json::Value> inputs = {1, "a", json::Object{{"k", nullptr}}, 2.5};
  // Position 7 lies past the four inputs and must be ignored, while 1 and 3 take out "a" and 2.5.
  const std::vector<json::Value> kept = inputs_not_in_set(inputs, {1, 3, 7});
  std::string text;
  write_json_array(text, kept);
  EXPECT_EQ(text, R"([1,{"k":null}])");
  // `write_json_array` appends, so the earlier text has to go before the empty array is checked.
  text.clear();
  write_json_array(text, {});
  EXPECT_EQ(text, "[]");
}

TEST(Dropped, ValueMentionsTextSearchesStringsAndKeysOnly) {
  struct Case {
    std::string value;
    std::string text;
    bool want;
  };
  // The rows cover a match inside a key, a match in a nested string, a number and a bool whose
  // spelling would match but is not searched, and empty text found in an empty string.
  const Case cases[] = {
      {R"({"xabcx": 1})", "abc", true},
      {R"([["zzabc"]])", "abc", true},
      {R"({"k": 12})", "12", false},
      {R"({"k": [true, null, 1.5]})", "true", false},
      {R"("")", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(value_mentions_text(json::parse(c.value), c.text), c.want) << c.value;
  // Deep nesting does not recurse.
  json::Value deep = "secret";
  // Each turn moves the value so far into a new array of one element, leaving the string under
  // 100000 levels; moving avoids copying the nest each time.
  for (int i = 0; i < 100000; ++i) {
    json::Array wrapper;
    wrapper.push_back(std::move(deep));
    deep = json::Value(std::move(wrapper));
  }
  EXPECT_TRUE(value_mentions_text(deep, "secret"));
  // Take the nest apart one level at a time.
  while (deep.is_array()) {
    // The child is moved to a local first, because assigning to `deep` releases the array the
    // child lived in.
    json::Value inner = std::move(deep.as_array().front());
    deep = std::move(inner);
  }
}

}  // namespace
}  // namespace zelvane::harness
