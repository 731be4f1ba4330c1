/*
 * Checks how an inputs file is read line by line against a small unit: which lines are refused and
 * with what text, what is added to or dropped from accepted ones, and which texts are kept for a
 * driver. Most tests write a file into a scratch folder, read it back, and compare values or the
 * rendered error. In the generated files a line's argument is normally its own index, so a lost,
 * doubled or moved line shows up as a wrong number. Their faults sit far from the start, so a line
 * number has to stay right across pieces read separately.
 */
#include "harness/inputs/case_inputs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

// The root is only a prefix for module paths here; the tests never create `/repo`, so reading with
// no module given must work without the source files existing.
model::Manifest manifest(Language language) {
  model::Manifest m;
  m.root = "/repo";
  m.language = language;
  model::ExportedFn slugify;
  slugify.name = "slugify";
  slugify.file = "src/text.ts";
  model::ExportedFn parse = slugify;
  parse.name = "parse";
  // Neither sorted nor unique on purpose of the list in the message: `nope` must be answered with
  // "exports: parse, slugify", each name once and in order.
  m.exports = {slugify, parse, slugify};
  model::ExportedClass counter;
  counter.name = "Counter";
  counter.file = "src/counter.ts";
  m.classes = {counter};
  // One entry has a reason and one has an empty reason, because the message leaves out the
  // parentheses when there is nothing to put in them.
  m.js_only = {{.name = "render", .file = "src/ui.ts", .line = 1, .reason = "touches the DOM"},
               {.name = "draw", .file = "src/ui.ts", .line = 2, .reason = ""}};
  return m;
}

// Reads `content` as an inputs file and returns the rendered error, with the scratch path at its
// front replaced by "IN" because that path is not known to the expected texts. A file that is
// accepted gives "ok", which no expected text equals, so a missing refusal fails the comparison.
std::string read_error(std::string_view content, Language language) {
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  testing::write_file(path, content);
  try {
    read_case_inputs(path, std::nullopt, manifest(language));
  } catch (const Error& e) {
    std::string message = e.render();
    const std::string prefix = path.string();
    if (message.starts_with(prefix)) message.replace(0, prefix.size(), "IN");
    return message;
  }
  return "ok";
}

TEST(ReadCaseInputs, RefusesBadLinesWithTheirLocation) {
  struct Case {
    std::string_view content;
    Language language;
    std::string_view want;
  };
  const Case cases[] = {
      {"\n\n{\"fn\": \"slugify\"}\n", Language::Ts,
       R"(IN:3: "args" must be an array of arguments)"},
      {"[1]", Language::Ts, R"(IN:1: "fn" is missing)"},
      {R"({"fn": "slugify", "args": [], "kwargs": {"a": 1}})", Language::Ts,
       R"(IN:1: "kwargs" is only for Python and Ruby, and this unit is TypeScript/JavaScript: pass these arguments in "args")"},
      {R"({"fn": "slugify", "args": [], "kwargs": 3})", Language::Python,
       R"(IN:1: "kwargs" must be an object of argument names to values)"},
      {R"({"class": "Counter", "ctor": [], "calls": [{"method": "", "args": []}]})", Language::Ts,
       R"(IN:1: "calls"[0] must be {"method": name, "args": [..]})"},
      {R"({"class": "Counter", "calls": []})", Language::Ts,
       R"(IN:1: "ctor" must be an array of constructor arguments)"},
      {R"({"class": "Gone", "ctor": [], "calls": []})", Language::Ts,
       "IN:1: `Gone` is not a ported class of this unit (classes: Counter)"},
      {R"({"fn": "render", "args": []})", Language::Ts,
       "IN:1: `render` stays in the original (touches the DOM), so it is not recorded"},
      {R"({"fn": "draw", "args": []})", Language::Ts,
       "IN:1: `draw` stays in the original, so it is not recorded"},
      {R"({"fn": "nope", "args": []})", Language::Ts,
       R"(IN:1: `nope` is not an export of this unit (exports: parse, slugify; classes: Counter; a class goes in as {"class": name, "ctor": [..], "calls": [..]}))"},
      {"{\"fn\": ", Language::Ts,
       R"(IN:1 (values use the record codec: {"$undefined": true}, {"$num": "NaN"}, and {"$utf16": [code units]} for strings with lone surrogates): EOF while parsing a value at line 1 column 7)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(read_error(c.content, c.language), c.want) << c.content;
}

TEST(ReadCaseInputs, CompletesLinesWithTheirModule) {
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  // Covers a byte-order mark, a line end with a carriage return, and a line of spaces. The first
  // call has a "module" already, which is overwritten in its place between "fn" and "args", and
  // its null "kwargs" disappears. The scenario has none, so "module" is appended after the
  // unrelated "note", which stays.
  testing::write_file(
      path,
      "\xEF\xBB\xBF{\"fn\": \"parse\", \"module\": \"x\", \"args\": [1], \"kwargs\": null}\r\n"
      "   \r\n"
      "{\"class\": \"Counter\", \"ctor\": [], \"calls\": [], \"note\": 1}\n");
  const std::vector<CaseInput> inputs =
      read_case_inputs(path, std::nullopt, manifest(Language::Ts));
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(json::to_string(json::Value(inputs[0])),
            R"({"fn":"parse","module":"/repo/src/text.ts","args":[1]})");
  EXPECT_EQ(json::to_string(json::Value(inputs[1])),
            R"({"class":"Counter","ctor":[],"calls":[],"note":1,"module":"/repo/src/counter.ts"})");

  // A given module wins over root and file for both lines, although their source files differ. The
  // expected path goes through `canonical` too, since the scratch path itself may contain a
  // symbolic link.
  const std::vector<CaseInput> moved =
      read_case_inputs(path, scratch.path(), manifest(Language::Ts));
  EXPECT_EQ(moved[0].at("module").as_string(), std::filesystem::canonical(scratch.path()).string());
  EXPECT_EQ(moved[1].at("module").as_string(), std::filesystem::canonical(scratch.path()).string());
}

// A long file is read in pieces: every line keeps its place, and of two faulty lines far apart
// the first is reported, with its own line number.
TEST(ReadCaseInputs, LongFilesKeepTheirOrderAndTheirFirstFault) {
  std::string text;
  const std::size_t count = 30000;
  for (std::size_t i = 0; i < count; ++i)
    text += fmt::format("{{\"fn\": \"{}\", \"args\": [{}]}}\n", i % 3 ? "parse" : "slugify", i);
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  testing::write_file(path, text);
  const std::vector<CaseInput> inputs =
      read_case_inputs(path, std::nullopt, manifest(Language::Ts));
  ASSERT_EQ(inputs.size(), count);
  for (std::size_t i = 0; i < count; ++i)
    ASSERT_EQ(inputs[i].at("args").as_array().at(0).as_u64(), i) << i;

  // The first fault goes in after the first newline at or past the middle of the text, so it falls
  // between two whole lines. The second goes at the very end and would give a different message,
  // so the text alone tells which of the two was reported.
  const std::size_t at = text.size() / 2;
  std::string faulty = text;
  faulty.insert(faulty.find('\n', at) + 1, "{\"fn\": \"slugify\"}\n");
  faulty += "{\"fn\": \"nope\", \"args\": []}\n";
  const std::size_t line =
      std::count(text.begin(), text.begin() + text.find('\n', at) + 1, '\n') + 1;
  EXPECT_EQ(read_error(faulty, Language::Ts),
            fmt::format(R"(IN:{}: "args" must be an array of arguments)", line));
}

// The checked lines are handed on in file order, each once, with their texts; a faulty line
// stops them before it, whichever piece is read first.
TEST(ReadCaseInputs, HandsTheCheckedLinesOnInOrderUpToTheFirstFault) {
  std::string text;
  const std::size_t count = 30000;
  for (std::size_t i = 0; i < count; ++i)
    text += fmt::format("{{\"fn\": \"parse\", \"args\": [{}]}}\n", i);
  const std::size_t fault_line = count / 2;
  std::string faulty = text;
  std::size_t at = 0;
  for (std::size_t i = 0; i < fault_line; ++i)
    at = faulty.find('\n', at) + 1;
  faulty.insert(at, "{\"fn\": \"parse\"}\n");
  for (const bool fault : {false, true}) {
    testing::ScratchDir scratch;
    const std::filesystem::path path = scratch.path() / "in.jsonl";
    testing::write_file(path, fault ? faulty : text);
    std::vector<std::uint64_t> handed;
    std::size_t texts = 0;
    // Appends to plain local variables without a lock, which relies on the reader making one call
    // at a time. The prefix it counts has no spaces, unlike the lines in the file, so only
    // compacted texts are counted.
    const CheckedLines checked = [&](std::span<const CaseInput> inputs,
                                     std::span<const std::string> given) {
      EXPECT_EQ(given.size(), inputs.size());
      for (const CaseInput& input : inputs)
        handed.push_back(input.at("args").as_array().at(0).as_u64());
      for (const std::string& one : given)
        texts += one.starts_with(R"({"fn":"parse","args":[)") ? 1 : 0;
    };
    if (fault) {
      EXPECT_THROW(
          read_case_input_lines(path, std::nullopt, manifest(Language::Php), true, checked), Error);
      // An upper bound, not an equality: lines are handed on in runs, so good lines just before
      // the fault may be held back, but nothing from the fault onwards may arrive.
      ASSERT_LE(handed.size(), fault_line);
    } else {
      const CaseInputLines lines =
          read_case_input_lines(path, std::nullopt, manifest(Language::Php), true, checked);
      EXPECT_EQ(lines.inputs.size(), count);
      ASSERT_EQ(handed.size(), count);
      EXPECT_EQ(texts, count);
    }
    // Runs for both files: what was handed on must be 0, 1, 2 and so on without a gap, even when
    // the read ended in an error.
    for (std::size_t i = 0; i < handed.size(); ++i)
      ASSERT_EQ(handed[i], i) << i;
  }
}

// A file longer than what is read at once keeps every line whole and in order, as values and as
// texts: a leading byte-order mark, a line longer than a read, and a last line without its
// newline; its first fault, past the first reads, is reported with its own line number.
TEST(ReadCaseInputs, AFileReadInPartsReadsAsAWhole) {
  std::string text = "\xEF\xBB\xBF";
  const std::size_t count = 90000;
  const std::string long_arg(std::size_t{3} << 20, 'w');
  for (std::size_t i = 0; i < count; ++i) {
    // Line index 30000 holds a string of 3 MiB in place of its number, so the line cannot fit into
    // a smaller read buffer.
    if (i == count / 3)
      text += fmt::format("{{\"fn\": \"parse\", \"args\": [\"{}\"]}}\n", long_arg);
    else
      text += fmt::format("{{\"fn\": \"parse\", \"args\": [{}]}}\n", i);
  }
  // Drops the final newline, so the last call ends with the file. The faulty text below therefore
  // has to begin its addition with a newline.
  text.pop_back();
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  testing::write_file(path, text);
  const CaseInputLines values =
      read_case_input_lines(path, std::nullopt, manifest(Language::Ts), false);
  const CaseInputLines list =
      read_case_input_lines(path, std::nullopt, manifest(Language::Ts), false, {}, true);
  ASSERT_EQ(values.inputs.size(), count);
  ASSERT_EQ(list.list.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    const json::Value& arg = values.inputs[i].at("args").as_array().at(0);
    if (i == count / 3)
      ASSERT_EQ(arg.as_string(), long_arg);
    else
      ASSERT_EQ(arg.as_u64(), i) << i;
    // The same file read as a list must give equal values at each index, including the long line
    // and the last one.
    ASSERT_EQ(list.list.at(i), json::Value(values.inputs[i])) << i;
  }

  std::string faulty = text + "\n{\"fn\": \"nope\", \"args\": []}\n";
  faulty.insert(faulty.rfind("{\"fn\": \"parse\", \"args\": [89990]}"), "{\"fn\": \"parse\"}\n");
  EXPECT_EQ(read_error(faulty, Language::Ts),
            fmt::format(R"(IN:{}: "args" must be an array of arguments)", 89991));
}

TEST(ReadCaseInputs, PythonKeepsNamedArguments) {
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  // The null inside "kwargs" is an argument value and stays; only a "kwargs" that is null as a
  // whole is dropped.
  testing::write_file(path, R"({"fn": "parse", "args": [], "kwargs": {"a": null, "b": 2}})");
  const std::vector<CaseInput> inputs =
      read_case_inputs(path, std::nullopt, manifest(Language::Python));
  EXPECT_EQ(json::to_string(inputs.at(0).at("kwargs")), R"({"a":null,"b":2})");
}

// A line goes to a driver as it is only when reading it gives the driver the values of the line
// written out again.
TEST(DriverLineText, KeepsPlainCallsCompactAndRefusesWhatTheReaderChanges) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // Numbers keep their spelling, as in 1.50, and spaces within a string stay, where "- 0" must not
  // be taken for a negative zero. In the second case -9223372036854775808 is the smallest 64-bit
  // integer and still fits, and -0.0 is a float already, so neither stops the text from being
  // kept.
  const Case cases[] = {
      {R"( {"fn": "parse", "args": [1.50, -2, 3e2, "a b - 0", {"k": [ ]}]} )",
       R"({"fn":"parse","args":[1.50,-2,3e2,"a b - 0",{"k":[]}]})"},
      {"{\"args\":\t[-9223372036854775808, -0.0, 1e-5],\r\n\"fn\":\"parse\"}",
       R"({"args":[-9223372036854775808,-0.0,1e-5],"fn":"parse"})"},
      // Read as floats: a negative zero and a magnitude past 2^63.
      {R"({"fn": "parse", "args": [-0]})", ""},
      {R"({"fn": "parse", "args": [-9223372036854775809]})", ""},
      // Escapes, other members and other shapes are written out again.
      {R"({"fn": "parse", "args": ["a\"b"]})", ""},
      {R"({"fn": "parse", "args": ["\u00e9"]})", ""},
      {R"({"fn": "parse", "module": "m", "args": []})", ""},
      {R"({"fn": "parse", "args": [], "kwargs": null})", ""},
      {R"({"fn": "parse"})", ""},
      {R"({"class": "Counter", "ctor": []})", ""},
  };
  for (const Case& c : cases) {
    const json::Value value = json::parse(c.line);
    EXPECT_EQ(driver_line_text(c.line, value.as_object()), c.want) << c.line;
  }
}

TEST(ReadCaseInputs, KeepsOneTextPerInputWhenAsked) {
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  testing::write_file(path,
                      "{\"fn\": \"parse\", \"args\": [1]}\n\n"
                      "{\"fn\": \"parse\", \"args\": [], \"kwargs\": null}\n"
                      "{\"class\": \"Counter\", \"ctor\": [], \"calls\": []}\n");
  const CaseInputLines lines =
      read_case_input_lines(path, std::nullopt, manifest(Language::Php), true);
  ASSERT_EQ(lines.inputs.size(), 3u);
  // The blank line gets no entry, while the two lines that cannot go to a driver as they are get
  // an empty one, so an index means the same line in `texts` and `inputs`. The null "kwargs" still
  // counts against its line, although it is dropped from the input.
  EXPECT_EQ(lines.texts, (std::vector<std::string>{R"({"fn":"parse","args":[1]})", "", ""}));
  EXPECT_TRUE(
      read_case_input_lines(path, std::nullopt, manifest(Language::Php), false).texts.empty());
}

TEST(NotAnExportMessage, WithoutExportsOrClasses) {
  model::Manifest empty;
  EXPECT_EQ(not_an_export_message(empty, "f"),
            "`f` is not an export of this unit, which has no exports or ported classes");
  EXPECT_EQ(not_a_class_message({}, "C"),
            "`C` is not a ported class of this unit, which has no ported classes");
}

}  // namespace
}  // namespace zelvane::harness
