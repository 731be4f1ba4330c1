/*
 * Tests each helper of the recording steps on small hand-made data, with near misses next to the
 * matches. Only the stale-case test needs real files, which it puts in a scratch folder.
 */
#include "app_record/record_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_cases/case_inputs.h"
#include "base/scratch.h"
#include "support/file_tree.h"

namespace zelvane::app_record {
namespace {

using Lines = std::vector<std::string>;

// Sets nothing but the arguments, so inputs built here differ in their key only through `args`.
model::Input args_input(std::vector<std::string> args) {
  model::Input input;
  input.args = std::move(args);
  return input;
}

TEST(KeepNewExamples, ShowsEachUnrecordedInputOnceQuoted) {
  model::Config config = model::Config::new_app("calc");
  // The third example repeats the first and the fourth is already recorded, so two of the four
  // lines remain.
  std::vector<model::Input> examples = {args_input({"--add", "1", "2"}),
                                        args_input({"two words", "it's"}),
                                        args_input({"--add", "1", "2"}), args_input({"recorded"})};
  std::set<std::string> recorded = {input_key(args_input({"recorded"}))};
  // A single quote cannot stand inside a single-quoted shell word, so `it's` is closed, given an
  // escaped quote and opened again. Plain words such as `--add` stay unquoted.
  EXPECT_EQ(keep_new_examples(examples, recorded, config),
            (Lines{"calc --add 1 2", "calc 'two words' 'it'\\''s'"}));
}

TEST(NoisyChannels, KeepsTheNoisyOnesInChannelOrder) {
  using Noisy = std::vector<std::pair<std::string, NoiseKind>>;
  EXPECT_EQ(noisy_channels(std::nullopt, NoiseKind::Order, std::nullopt),
            (Noisy{{"stderr", NoiseKind::Order}}));
  // The quiet channel in the middle is dropped without disturbing the order of the others.
  EXPECT_EQ(noisy_channels(NoiseKind::Lines, std::nullopt, NoiseKind::Values),
            (Noisy{{"stdout", NoiseKind::Lines}, {"effects", NoiseKind::Values}}));
  EXPECT_EQ(noisy_channels(std::nullopt, std::nullopt, std::nullopt), Noisy{});
}

TEST(ChangedEntries, KeepsEntriesMissingOrDifferentInTheOtherMap) {
  WrittenFiles a = {{"a", "1"}, {"b", "2"}};
  WrittenFiles b = {{"a", "1"}, {"b", "3"}, {"c", "4"}};
  // "a" is equal on both sides and "c" exists only in the second map, so just "b" is left, with
  // the text of the first map.
  EXPECT_EQ(changed_entries(a, b), (WrittenFiles{{"b", "2"}}));
  EXPECT_EQ(changed_entries(a, {}), a);
  // Path order compares components: "a/b" comes before "a-b".
  WrittenFiles nested = {{"a-b", "x"}, {"a/b", "y"}};
  // As plain strings "a-b" would sort first, because '-' comes before '/'. The map is keyed by
  // path, which compares "a" with "a-b" first.
  EXPECT_EQ(changed_entries(nested, {}).begin()->first, "a/b");
}

TEST(StaleCaseNames, ListsOnlyTomlCasesNotCurrent) {
  ScratchDir dir("stale");
  // Two names must drop out by their suffix, "case.TOML" for its capitals and "notes.txt", and
  // "kept.toml" because it is current.
  for (const char* name : {"old.toml", "kept.toml", "case.TOML", "notes.txt", "zeta.toml"})
    testing::write_file(dir.path() / name);
  EXPECT_EQ(stale_case_names(dir.path(), {"kept"}), (Lines{"old", "zeta"}));
  EXPECT_EQ(stale_case_names(dir.path() / "missing", {}), Lines{});
}

TEST(SecretHitLabels, OneLabelPerCaseAndVariable) {
  // Case "b" has no variables and so must give no label.
  std::vector<SecretHits> hits = {{"a", {"API_KEY", "TOKEN"}}, {"b", {}}, {"c", {"PASS"}}};
  EXPECT_EQ(secret_hit_labels(hits), (Lines{"a ($API_KEY)", "a ($TOKEN)", "c ($PASS)"}));
}

TEST(EscapedLine, OnlyAnExactEllipsisLine) {
  // The two adjacent literals join into one string: the mark U+E000 followed by the digit 2.
  EXPECT_EQ(escaped_line("..."),
            "\uE000"
            "2");
  // Near misses, including a trailing space and a fourth dot, must come back unchanged, since only
  // a line equal to "..." is a wildcard.
  for (const char* line : {"... ", "....", "..", "", "a..."})
    EXPECT_EQ(escaped_line(line), line);
}

TEST(CaseArgText, StringsAsTheyAreOtherValuesAsToml) {
  // The quoted and the bare 5 give the same text, the first through its string value and the
  // second through its TOML form.
  EXPECT_EQ(case_arg_text(toml::Value::parse("\"5\"")), "5");
  EXPECT_EQ(case_arg_text(toml::Value::parse("5")), "5");
  EXPECT_EQ(case_arg_text(toml::Value::parse("true")), "true");
  EXPECT_EQ(case_arg_text(toml::Value::parse("[1, \"a\"]")), "[1, \"a\"]");
}

}  // namespace
}  // namespace zelvane::app_record
