/*
 * Checks that a CaseList, which keeps input lines as text, answers as the same lines read into
 * JSON values do. A file of JSON lines goes through read_case_input_lines twice, once as values
 * and once as a list, and the two results are compared input by input: the value, the text written
 * for a batch, and the error raised for a faulty line. Another reading spills the list to a folder
 * and is held against the one in memory. The last test wraps existing values instead of texts.
 */
#include "harness/inputs/case_list.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/inputs/case_inputs.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

// The two functions and the class sit in three different source files, so naming one of them
// settles the module of a line. The first test counts on finding exactly these three modules.
model::Manifest two_file_manifest() {
  model::Manifest m;
  m.root = "/repo";
  m.language = Language::Ts;
  model::ExportedFn parse;
  parse.name = "parse";
  parse.file = "src/text.ts";
  model::ExportedFn sum = parse;
  sum.name = "sum";
  sum.file = "src/math.ts";
  m.exports = {parse, sum};
  model::ExportedClass counter;
  counter.name = "Counter";
  counter.file = "src/counter.ts";
  m.classes = {counter};
  return m;
}

// Lines whose values a text could hold otherwise than the reader made them: numbers in other
// spellings, escapes, members in another order, a member the check drops, a "module" of the
// line's own, class scenarios, and changes of module.
constexpr std::string_view kLines[] = {
    R"({"fn": "parse", "args": [1.50, 3e2, 1E-7, -0, 0.1000000000000000055511151231257827]})",
    R"({"args": [18446744073709551615, -9223372036854775808, 12], "fn": "parse"})",
    R"({"fn": "parse", "args": ["a\"b\\c", "\u00e9\ud83d\ude00", "\u2028", "\/"]})",
    R"({"fn": "sum", "args": [[1, [2, {"k": null}]], {"z": 1, "a": [true, false]}]})",
    R"({"fn": "sum", "args": [], "kwargs": null})",
    R"({"fn": "sum", "module": 7, "args": [1]})",
    R"({"fn": "parse", "args": [2]})",
    R"({"class": "Counter", "ctor": [1], "calls": [{"method": "add", "args": [2]}]})",
    R"({"fn": "parse", "args": [3], "note": "kept"})",
    R"({"fn": "parse", "args": [4]})",
    R"(  { "fn" : "sum" , "args" : [ "a b", true, null, false, -12, 1e2, 2.5E+3, "" ] }  )",
    R"({"fn":"sum","args":[]})",
    "{\"fn\": \"parse\", \"args\": [\"caf\xC3\xA9\", \"\x7F\"]}\r",
};

// Serves both as the names to omit and as the names to carry. It has static storage, so the spans
// built over it stay valid throughout the tests.
constexpr std::string_view kCarried[] = {"module"};

TEST(CaseList, TextsReadAndGoToTheBatchAsTheValuesWould) {
  // Many lines, so that the reader takes them in several pieces side by side.
  std::string content;
  // Rounds 0, 3, 6 and so on put a blank line after each input, so both readers must treat blank
  // lines alike. The 13 lines taken 400 times give 5200 inputs.
  for (int round = 0; round < 400; ++round)
    for (std::string_view line : kLines)
      content.append(line).append(round % 3 == 0 ? "\n\n" : "\n");
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  testing::write_file(path, content);
  const model::Manifest manifest = two_file_manifest();
  const CaseInputLines values = read_case_input_lines(path, std::nullopt, manifest, false);
  // Differs from the reading above in the final true, which asks for the list; the inputs then
  // arrive in `list` and `inputs` stays empty.
  const CaseInputLines texts = read_case_input_lines(path, std::nullopt, manifest, false, {}, true);
  EXPECT_TRUE(texts.inputs.empty());
  ASSERT_EQ(texts.list.size(), values.inputs.size());
  EXPECT_EQ(texts.list.modules().size(), 3u);

  // A contiguous copy, so that the address of the previous input can be handed on below.
  std::vector<json::Value> held(values.inputs.begin(), values.inputs.end());
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_EQ(json::to_string(texts.list.at(i)), json::to_string(held[i])) << i;
    for (const auto& [omits, carried] : {std::pair{std::span<const std::string_view>(kCarried),
                                                   std::span<const std::string_view>()},
                                         std::pair{std::span<const std::string_view>(),
                                                   std::span<const std::string_view>(kCarried)}}) {
      std::string want;
      // The values' writer is given the previous input, or null for the first one. The list gets
      // just the index and has to work out a change of module by itself.
      append_batch_input(want, held[i], i == 0 ? nullptr : &held[i - 1], omits, carried);
      std::string got;
      texts.list.append_batch_text(got, i, omits, carried);
      ASSERT_EQ(got, want) << i;
    }
  }
}

// A list that spills its texts into the work folder, a block at a time, reads and writes every
// input as one held in memory does, in any order, and leaves no file behind in the folder; one
// whose folder cannot take the file keeps its texts in memory.
TEST(CaseList, SpilledTextsReadAsTextsHeldInMemory) {
  std::string content;
  for (int round = 0; round < 900; ++round)
    for (std::string_view line : kLines)
      content.append(line).append("\n");
  testing::ScratchDir scratch;
  const std::filesystem::path path = scratch.path() / "in.jsonl";
  testing::write_file(path, content);
  const std::filesystem::path crate = scratch.path() / "crate";
  std::filesystem::create_directories(crate / ".zelvane");
  // An ordinary file, so no folder can be made or opened beneath it; the second pass of the loop
  // uses it to force the fallback to memory.
  testing::write_file(scratch.path() / "not-a-folder", "");
  const model::Manifest manifest = two_file_manifest();
  const CaseInputLines held = read_case_input_lines(path, std::nullopt, manifest, false, {}, true);
  const std::span<const std::string_view> none;
  const std::span<const std::string_view> module(kCarried);
  for (const std::filesystem::path& spill_dir : {crate, scratch.path() / "not-a-folder"}) {
    const CaseInputLines spilled =
        read_case_input_lines(path, std::nullopt, manifest, false, {}, true, {}, spill_dir);
    // Looked at while `spilled` is still alive, so the work file must be out of the folder even
    // while the list reads from it.
    EXPECT_TRUE(std::filesystem::is_empty(crate / ".zelvane"));
    const CaseList& want = held.list;
    const CaseList& got = spilled.list;
    ASSERT_EQ(got.size(), want.size());
    // Keeps the input above 524288 bytes, 8 times 65536, so that shortening the lines or rounds
    // cannot quietly turn this into a test of a small file.
    ASSERT_GT(content.size(), 8 * (std::size_t{64} << 10));
    EXPECT_EQ(std::vector<std::string>(got.modules().begin(), got.modules().end()),
              std::vector<std::string>(want.modules().begin(), want.modules().end()));
    // From the end backwards and then a stride across blocks, so that no read is one ahead.
    std::vector<std::size_t> order;
    // The index is tested before it is lowered, so the body sees size() - 1 down to 0 and the
    // unsigned counter does not wrap inside it.
    for (std::size_t i = want.size(); i-- > 0;)
      order.push_back(i);
    // With 11700 inputs this reads 0, 997, 1994 and so on up to 10967.
    for (std::size_t i = 0; i < want.size(); i += 997)
      order.push_back(i);
    for (const std::size_t i : order) {
      ASSERT_EQ(got.at(i), want.at(i)) << i;
      ASSERT_EQ(got.plain_call(i), want.plain_call(i)) << i;
      for (const auto& [omits, carried] :
           {std::pair{module, none}, std::pair{none, module}, std::pair{module, module}}) {
        std::string a;
        std::string b;
        want.append_batch_text(a, i, omits, carried);
        got.append_batch_text(b, i, omits, carried);
        ASSERT_EQ(b, a) << i;
      }
    }
    for (const auto& [omits, carried] : {std::pair{module, none}, std::pair{none, module}}) {
      std::string a;
      std::string b;
      // Starts at 1 so that the first input written already has a predecessor. A comma goes before
      // each input, the first included, and append_batch_texts must write the same leading comma.
      for (std::size_t i = 1; i < want.size(); ++i) {
        a += ',';
        want.append_batch_text(a, i, omits, carried);
      }
      got.append_batch_texts(b, 1, got.size(), omits, carried);
      EXPECT_EQ(b, a);
    }
  }
}

// A faulty line is reported as the values' reader reports it, whichever lines come before it.
TEST(CaseList, FaultyLinesFailAsWhenReadAsValues) {
  // Covers unknown and empty names, broken JSON, numbers out of range (the integer is one above
  // the largest unsigned 64-bit value), arguments that are no array, text after the object, and a
  // class named as a function.
  const std::string_view faults[] = {
      R"({"fn": "nope", "args": [1]})",    R"({"fn": "", "args": [1]})",
      R"({"fn": "sum", "args": [1],})",    R"({"fn": "sum", "args": [18446744073709551616]})",
      R"({"fn": "sum", "args": [1e400]})", R"({"fn": "sum", "args": [01]})",
      R"({"fn": "sum", "args": [tru]})",   R"({"fn": "sum", "args": 1})",
      R"({"fn": "sum", "args": [1]} x)",   R"({"fn": "Counter", "args": []})",
  };
  const model::Manifest manifest = two_file_manifest();
  for (const std::string_view fault : faults) {
    std::string content;
    // The fault comes last, behind 3000 good lines, so its position must survive however the
    // reader divides the file.
    for (int i = 0; i < 3000; ++i)
      content += R"({"fn": "sum", "args": [1, "x"]})"
                 "\n";
    content.append(fault).append("\n");
    testing::ScratchDir scratch;
    const std::filesystem::path path = scratch.path() / "in.jsonl";
    testing::write_file(path, content);
    // Both readings use the same path, so a path in the rendered message cannot make them differ.
    // An exception of another type is not caught here and fails the test.
    const auto error_of = [&](bool as_list) {
      try {
        read_case_input_lines(path, std::nullopt, manifest, false, {}, as_list);
      } catch (const Error& e) {
        return e.render();
      }
      return std::string("ok");
    };
    const std::string want = error_of(false);
    // Without this check, a fault that both readers accepted would pass as two equal "ok" results.
    EXPECT_NE(want, "ok") << fault;
    EXPECT_EQ(error_of(true), want) << fault;
  }
}

TEST(CaseList, ViewsHeldValues) {
  const std::vector<json::Value> values = {json::Object{{"fn", "f"}}, json::Object{{"fn", "g"}}};
  const CaseList list(values);
  EXPECT_TRUE(list.holds_values());
  ASSERT_EQ(list.size(), 2u);
  // The same address shows that the list views the vector without copying it, so the vector must
  // outlive the list.
  EXPECT_EQ(list.held_values().data(), values.data());
  EXPECT_EQ(list.visit(1, [](const json::Value& v) { return &v; }), &values[1]);
  EXPECT_EQ(list.at(0), values[0]);
}

}  // namespace
}  // namespace zelvane::harness
