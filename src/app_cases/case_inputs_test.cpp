/*
 * Checks how inputs are read, compared and named. The slug, key and name tests work in memory,
 * mostly from tables of rows; the reading tests write a small file to a scratch directory and
 * compare the parsed inputs or the full error text. Error texts are matched exactly, including the
 * column reported by the JSON parser, so a change in wording has to be made here as well.
 */
#include "app_cases/case_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/scratch.h"
#include "support/error_text.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

// The other fields keep their defaults, so two such inputs are equal exactly when their arguments
// are.
model::Input args_input(std::vector<std::string> args) {
  model::Input input;
  input.args = std::move(args);
  return input;
}

TEST(Slugify, KeepsAsciiLettersAndDigits) {
  // The "é" row shows that bytes outside ASCII act as separators: they merge with the space after
  // them into one dash.
  struct Case {
    const char* text;
    std::size_t limit;
    const char* want;
  } cases[] = {
      {"Hello World!", 96, "hello-world"},
      {"--help", 24, "help"},
      {"!!!", 96, ""},
      {"café au lait", 96, "caf-au-lait"},
      {"a  --  b", 96, "a-b"},
      {"abcdef-ghi", 7, "abcdef"},  // cut inside, trailing "-" removed
      {"ABC123xyz", 5, "abc12"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(slugify(c.text, c.limit), c.want) << c.text;
}

TEST(InputKey, CoversEveryFieldButTheName) {
  model::Input a;
  a.name = "first";
  a.args = {"x"};
  // Given as B then A, but the map sorts them, so the key below lists A first.
  a.env = {{"B", "2"}, {"A", "1"}};
  model::Input b = a;
  b.name = "second";
  EXPECT_EQ(input_key(a), input_key(b));
  EXPECT_EQ(input_key(a), R"([["x"],null,{"A":"1","B":"2"},{},[]])");

  // An empty stdin is written as "" and a missing one as null, so the keys differ.
  model::Input empty_stdin = a;
  empty_stdin.stdin = "";
  EXPECT_NE(input_key(a), input_key(empty_stdin));

  // Two different byte strings never share a key, UTF-8 or not.
  model::Input bytes_one = a;
  model::Input bytes_two = a;
  // Neither byte is valid UTF-8. Replacing bad bytes would make the two texts equal; as arrays
  // they are `[255]` and `[254]`.
  bytes_one.files = {{"f.bin", "\xff"}};
  bytes_two.files = {{"f.bin", "\xfe"}};
  EXPECT_NE(input_key(bytes_one), input_key(bytes_two));
}

TEST(AddCase, NamesCasesAndDropsDuplicates) {
  // Shared by the steps below, so their order matters: a step can only duplicate one that ran
  // before it.
  CollectedCases collected;
  struct Step {
    std::string_view prefix;
    std::size_t number;
    std::optional<std::string> name;
    std::vector<std::string> args;
    std::optional<std::string> want_duplicate_of;
  } steps[] = {
      {kExamplePrefix, 1, std::nullopt, {"--help"}, std::nullopt},
      {kExamplePrefix, 2, std::nullopt, {}, std::nullopt},
      {kExamplePrefix, 3, std::nullopt, {"--help"}, "example-001-help"},
      {kInputPrefix, 1, "Hello World!", {"a"}, std::nullopt},
      {kInputPrefix, 2, "Hello World!", {"b"}, std::nullopt},
      {kInputPrefix, 3, "!!!", {"c"}, std::nullopt},
      {kInputPrefix, 4, "other name", {"a"}, "hello-world"},
      {kInputPrefix, 5, std::nullopt, {"€€"}, std::nullopt},
      {kTrapPrefix, 1, std::nullopt, {"convert", "x"}, std::nullopt},
      {kTrapPrefix, 2, "trap-001-convert", {"y"}, std::nullopt},
  };
  for (const Step& step : steps)
    EXPECT_EQ(add_case(collected, step.prefix, step.number, step.name, args_input(step.args)),
              step.want_duplicate_of)
        << step.number;
  std::vector<std::string> names;
  for (const auto& [name, input] : collected.cases)
    names.push_back(name);
  // Ten steps give eight names, since steps three and seven repeat earlier inputs. A taken name
  // gets the step's own number, as in `hello-world-2`; "!!!" falls back to the prefix form, and
  // "€€" adds no slug to `input-005`.
  EXPECT_EQ(names, (std::vector<std::string>{"example-001-help", "example-002", "hello-world",
                                             "hello-world-2", "input-003-c", "input-005",
                                             "trap-001-convert", "trap-001-convert-2"}));
}

TEST(UniqueCaseName, CountsUpFromTheGivenNumber) {
  std::set<std::string> taken = {"a", "a-7", "a-8"};
  // `a`, `a-7` and `a-8` are taken, so the count from 7 stops at 9.
  EXPECT_EQ(unique_case_name(taken, "a", 7), "a-9");
  EXPECT_EQ(unique_case_name(taken, "b", 7), "b");
  EXPECT_TRUE(taken.contains("a-9") && taken.contains("b"));
}

TEST(ReadInputsFile, ReadsEveryKeyAndSkipsMarkAndBlankLines) {
  ScratchDir dir("inputs");
  // Five lines with three inputs: a full object, an empty line, a line of spaces, an empty object,
  // and an array giving the fields by position. The last line has no line end in the plain file
  // and a CRLF in the marked one.
  std::string lines =
      R"({"name": "n", "args": ["a", "b"], "stdin": "in", "env": {"B": "2", "A": "1"}, )"
      R"("files": {"d/x.txt": "text"}, "remove": ["old.txt"]})"
      "\n\n   \n{}\n"
      R"(["only", ["pos"]])";
  testing::write_file(dir.path() / "plain.jsonl", lines);
  testing::write_file(dir.path() / "marked.jsonl", "\xEF\xBB\xBF" + lines + "\r\n");
  for (const char* file : {"plain.jsonl", "marked.jsonl"}) {
    std::vector<model::Input> inputs = read_inputs_file(dir.path() / file);
    ASSERT_EQ(inputs.size(), 3u) << file;
    EXPECT_EQ(inputs[0].name, "n");
    EXPECT_EQ(inputs[0].args, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(inputs[0].stdin, "in");
    EXPECT_EQ(inputs[0].env, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(inputs[0].files, (std::map<std::string, std::string>{{"d/x.txt", "text"}}));
    EXPECT_EQ(inputs[0].remove, std::vector<std::string>{"old.txt"});
    EXPECT_EQ(inputs[1], model::Input{});
    EXPECT_EQ(inputs[2].name, "only");
    EXPECT_EQ(inputs[2].args, std::vector<std::string>{"pos"});
  }
}

TEST(ReadInputsFile, ErrorsNameTheFileAndLine) {
  // Repeats a constant that is private to the implementation file; the two must be changed
  // together.
  const std::string expected =
      R"(expected {"name": ..., "args": [...], "stdin": ..., "env": {...}, "files": {path: text}, )"
      R"("remove": [paths]}; "remove" deletes paths from the --fresh copy before the case runs)";
  struct Case {
    const char* content;
    // `{f}` stands for the file's path, which is known only once the scratch directory exists.
    std::string want;
  } cases[] = {
      {"{}\n\n{\"args\": [\"a\"], \"color\": 1}\n",
       "{f}:3: " + expected +
           ": unknown field `color`, expected one of `name`, `args`, `stdin`, `env`, `files`, "
           "`remove` at line 1 column 23"},
      {"42\n", "{f}:1: " + expected +
                   ": invalid type: integer `42`, expected struct Input at line 1 column 2"},
      {"{\"args\": \"a\"}\n",
       "{f}:1: " + expected +
           ": invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {"{\"files\": {\"../x\": \"\"}}\n",
       "{f}:1: file `../x` must be a relative path inside the sandbox"},
      {"{\"files\": {\"-x\": \"\"}}\n",
       "{f}:1: file `-x` must be a relative path inside the sandbox"},
      {"\n{\"remove\": [\"/etc/passwd\"]}\n",
       "{f}:2: removed `/etc/passwd` must be a relative path inside the sandbox"},
  };
  for (const Case& c : cases) {
    ScratchDir dir("inputs");
    std::filesystem::path file = dir.path() / "in.jsonl";
    testing::write_file(file, c.content);
    std::string want = c.want;
    want.replace(want.find("{f}"), 3, file.string());
    EXPECT_EQ(testing::error_of([&] { read_inputs_file(file); }), want) << c.content;
  }
}

TEST(ReadInputsFile, AMissingFileIsAReadError) {
  ScratchDir dir("inputs");
  std::filesystem::path file = dir.path() / "missing.jsonl";
  // The file fails before it is split into lines, so the message has no line number.
  EXPECT_EQ(testing::error_of([&] { read_inputs_file(file); }),
            "reading " + file.string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zelvane::app_record
