/*
 * Checks the rules that make two outputs comparable: how a configuration is compiled into rules,
 * and how those rules are then applied to text, JSON, repository paths and the names of written
 * files. Most tests build a small configuration with `config_with`, compile it with
 * `compile_normalizers` and hand the resulting `CompareRules` to the function under test. The
 * repository tests instead fill a default `CompareRules` through `set_repository_roots`. Matched
 * text is expected to turn into the wildcard `[..]`, and several cases exist to show what must
 * stay untouched.
 */
#include "app_compare/normalizers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "support/error_text.h"

namespace zelvane::app_record {
namespace {

model::Config config_with(std::vector<std::string> normalize,
                          std::map<std::string, std::string> normalizers = {}) {
  model::Config config = model::Config::new_app("tool");
  config.normalize = std::move(normalize);
  config.normalizers = std::move(normalizers);
  return config;
}

std::string normalized(const CompareRules& rules, std::string_view text) {
  return apply_normalizers(rules.normalizers, text).text;
}

// Only the lengths are pinned, so adding or dropping a character in either pattern fails here and
// has to be a deliberate change.
TEST(CompileNormalizers, BuiltInPatternsAreTheFixedTexts) {
  EXPECT_EQ(kUuidsPattern.size(), 79u);
  EXPECT_EQ(kTimestampsPattern.size(), 258u);
}

TEST(CompileNormalizers, BuildsRulesOrRefusesTheConfiguration) {
  // A name given twice is compiled twice: three entries give three normalizers, with no merging of
  // the repeated `uuids`.
  const CompareRules rules = compile_normalizers(config_with({"uuids", "timestamps", "uuids"}));
  EXPECT_EQ(rules.normalizers.size(), 3u);
  EXPECT_FALSE(rules.key_order);

  // `key-order` is not a pattern. It only sets a flag, which is why the list of normalizers stays
  // empty.
  const CompareRules key_only = compile_normalizers(config_with({"key-order"}));
  EXPECT_TRUE(key_only.normalizers.empty());
  EXPECT_TRUE(key_only.key_order);

  // Both `bogus` and `x` are unknown; the error names the first one in the order given.
  EXPECT_EQ(testing::error_of([] {
              compile_normalizers(config_with({"uuids", "bogus", "x"}));
            }),
            "unknown normalizer `bogus`: use timestamps, uuids, key-order or define it as "
            "`name=regex`");
  // Only the start of the message is compared, because the rest is the regex parser's own wording.
  // The valid pattern `a` beside it does not hide the broken one.
  EXPECT_TRUE(testing::error_of([] {
                compile_normalizers(config_with({}, {{"a", "x"}, {"broken", "(x"}}));
              }).starts_with("normalizer `broken`: (x: regex parse error:"));

  // Each format name becomes the width of one number in bytes: `f32le` gives 4 and `f64le` gives
  // 8.
  model::Config floats = config_with({});
  floats.float_files = {{"a.bin", "f32le"}, {"b.bin", "f64le"}};
  floats.unordered = {{"case", {"stdout"}}};
  // Zero is the lowest tolerance accepted, so this is the inclusive end of the range; the table
  // below holds the values refused.
  floats.float_tolerance = 0.0;
  const CompareRules float_rules = compile_normalizers(floats);
  EXPECT_EQ(float_rules.float_files,
            (std::map<std::string, std::uint8_t>{{"a.bin", 4}, {"b.bin", 8}}));
  EXPECT_EQ(float_rules.float_tolerance, 0.0);
  EXPECT_EQ(float_rules.unordered, floats.unordered);
  // The other fields were accepted just above, so the format name alone can cause this error.
  floats.float_files = {{"c.bin", "f16le"}};
  EXPECT_EQ(testing::error_of([&] { compile_normalizers(floats); }),
            "float file format `f16le`: use f32le or f64le");

  struct Bad {
    double tolerance;
    std::string_view shown;
  };
  // 1.0 is the excluded upper end of the range. NaN needs its own case because every ordered
  // comparison with it is false, so a check that only asks "below 0 or at least 1" would let it
  // through.
  const Bad bad[] = {{1.0, "1"},
                     {-0.5, "-0.5"},
                     {std::numeric_limits<double>::infinity(), "inf"},
                     {std::nan(""), "NaN"}};
  for (const Bad& b : bad) {
    model::Config config = config_with({});
    config.float_tolerance = b.tolerance;
    EXPECT_EQ(testing::error_of([&] { compile_normalizers(config); }),
              std::string("--float-tolerance must be at least 0 and below 1 (e.g. 1e-9), not ") +
                  std::string(b.shown));
  }
}

TEST(ApplyNormalizers, BuiltInPatternsOnRealOutputs) {
  const CompareRules rules = compile_normalizers(config_with({"timestamps", "uuids"}));
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // The pairs mark where a match ends. In `10:00:01, then` the comma stays, since no digits of a
  // fraction follow it, while in `10:00:00,5+02:00` the fraction and the zone both go. A date with
  // a time is replaced even between letters, but a UUID with a letter directly before it is kept,
  // and so is a date without a time.
  const Case cases[] = {
      // Node's Date#toString, with and without its zone name.
      {"at Wed May 01 2024 10:00:00 GMT+0200 (Central European Summer Time).", "at [..]."},
      {"Mon Jan 01 2024 00:00:00 GMT-0500", "[..]"},
      {"2024-05-01T10:00:00.123Z done", "[..] done"},
      {"2024-05-01 10:00:00,5+02:00", "[..]"},
      {"2024-05-01T10:00+0530", "[..]"},
      {"x2024-05-01 10:00y", "x[..]y"},
      {"took 10:00:01, then", "took [..], then"},
      {"10:00:01.250", "[..]"},
      // A clock time inside a longer number run is not a time.
      {"110:00:01", "110:00:01"},
      {"id 123e4567-e89b-12d3-a456-426614174000.", "id [..]."},
      {"ID 123E4567-E89B-12D3-A456-426614174000", "ID [..]"},
      {"a123e4567-e89b-12d3-a456-426614174000", "a123e4567-e89b-12d3-a456-426614174000"},
      {"no dates here: 2024-05-01", "no dates here: 2024-05-01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalized(rules, c.text), c.want) << c.text;
}

TEST(ApplyNormalizers, RunsInSequenceAndReportsMatchesAcrossLines) {
  // A later pattern sees the wildcard an earlier one wrote.
  const CompareRules chained =
      compile_normalizers(config_with({"uuids"}, {{"brackets", "\\[\\.\\.\\]!"}}));
  // The built-in pattern first gives `x [..]!`; `brackets` then matches `[..]!` and writes `[..]`,
  // which removes the exclamation mark. Run on the original text, `brackets` would find nothing.
  EXPECT_EQ(normalized(chained, "x 123e4567-e89b-12d3-a456-426614174000!"), "x [..]");

  // `(?s)` lets the dot match a newline, so one match can cover several lines and sets
  // `spanned_lines`.
  const CompareRules dot_all = compile_normalizers(config_with({}, {{"block", "(?s)BEGIN.*END"}}));
  const Normalized spanned = apply_normalizers(dot_all.normalizers, "a\nBEGIN\nx\nEND\nb\n");
  EXPECT_EQ(spanned.text, "a\n[..]\nb\n");
  EXPECT_TRUE(spanned.spanned_lines);
  // A match across lines in either of the two texts is enough; here only the second has one.
  EXPECT_TRUE(normalizer_spans_lines(dot_all.normalizers, "same", "BEGIN\nEND"));
  // The first text holds the same block, but its byte 0xFF is not valid UTF-8, so no match is
  // reported for it.
  EXPECT_FALSE(normalizer_spans_lines(dot_all.normalizers, "\xff BEGIN\nEND", "plain"));

  const CompareRules plain_dot = compile_normalizers(config_with({}, {{"block", "BEGIN.*END"}}));
  // Without `(?s)` the first BEGIN cannot reach the END on the next line. Only the pair within the
  // second line is replaced.
  const Normalized kept = apply_normalizers(plain_dot.normalizers, "BEGIN\nEND BEGIN x END");
  EXPECT_EQ(kept.text, "BEGIN\nEND [..]");
  EXPECT_FALSE(kept.spanned_lines);
}

TEST(CanonicalText, SortsKeysOfWholeDocumentsAndOfJsonLines) {
  // With the flag off the text comes back as it was, keys unsorted.
  EXPECT_EQ(canonical_text(false, "{\"b\":1,\"a\":2}"), "{\"b\":1,\"a\":2}");
  EXPECT_EQ(
      canonical_text(true, "{\"b\":[{\"d\":1,\"c\":2}],\"a\":true}"),
      "{\n  \"a\": true,\n  \"b\": [\n    {\n      \"c\": 2,\n      \"d\": 1\n    }\n  ]\n}\n");
  EXPECT_EQ(canonical_text(true, "  {\"a\":1}\n"), canonical_text(true, "{\"a\":1}"));
  // The text as a whole is not one JSON document, so each line is treated alone: JSON lines are
  // sorted and written compactly, and the broken middle line is kept. A whole document is indented
  // instead, as above.
  EXPECT_EQ(canonical_text(true, "{\"y\":1, \"x\":2}\n[not json\n{\"x\":2,\"y\":1}\n"),
            "{\"x\":2,\"y\":1}\n[not json\n{\"x\":2,\"y\":1}\n");
  EXPECT_EQ(canonical_text(true, "plain\n"), "plain\n");
}

TEST(RelativeToRepository, PathsInsideTheRepositoryLoseTheirRoot) {
  CompareRules rules;
  // Both spellings of the root are registered, and a path under either one is shortened.
  set_repository_roots(rules, "/home/u/link", "/home/u/work/repo");
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"File \"/home/u/work/repo/cli.py\", line 3", "File \"cli.py\", line 3"},
      {"via /home/u/link/data/a.txt", "via data/a.txt"},
      {"in /home/u/work/repo: done", "in .: done"},
      // A sibling whose name only starts like the repository's stays as it is.
      {"/home/u/work/repository/x and /home/u/work/repo2",
       "/home/u/work/repository/x and "
       "/home/u/work/repo2"},
      {"/etc/hosts", "/etc/hosts"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relative_to_repository(rules, c.text), c.want) << c.text;
  // The root of the file system is never taken for the repository.
  CompareRules top;
  // With `/` as a root, `/etc/hosts` would lose its leading slash and read as a path inside the
  // repository.
  set_repository_roots(top, "/", "/");
  EXPECT_TRUE(top.repository_roots.empty());
}

TEST(PairFilesByNormalizedPath, PairsSamePathsThenNormalizedNames) {
  const CompareRules rules = compile_normalizers(config_with({"uuids"}));
  const WrittenFiles first = {
      {"out/123e4567-e89b-12d3-a456-426614174000.json", "1"},
      {"same.txt", "a"},
      {"only-first.txt", "b"},
      {"r-00000000-0000-0000-0000-000000000001.log", "x"},
      {"r-00000000-0000-0000-0000-000000000002.log", "y"},
  };
  const WrittenFiles second = {
      {"out/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.json", "2"},
      {"same.txt", "a"},
      {"only-second.txt", "b"},
      {"r-ffffffff-0000-0000-0000-000000000009.log", "z"},
  };
  // Both `r-` names of the first run normalize to `r-[..].log`, as does the single one of the
  // second run, so `...0002.log` is left without a partner. Files without a partner, such as
  // `only-first.txt`, do not appear in the result.
  const std::map<std::filesystem::path, std::filesystem::path> want = {
      {"out/123e4567-e89b-12d3-a456-426614174000.json",
       "out/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.json"},
      {"same.txt", "same.txt"},
      // Two candidates for one partner: the first in path order takes it.
      {"r-00000000-0000-0000-0000-000000000001.log", "r-ffffffff-0000-0000-0000-000000000009.log"},
  };
  EXPECT_EQ(pair_files_by_normalized_path(rules, first, second), want);
}

// `$1` is the label, here `build`; the two numbers after it differ between runs and are dropped.
TEST(RunFolderNamePattern, KeepsTheLabel) {
  EXPECT_EQ(
      run_folder_name_pattern().replace_all("/tmp/zelvane-app-build-123-4/cwd", "zelvane-app-$1"),
      "/tmp/zelvane-app-build/cwd");
}

}  // namespace
}  // namespace zelvane::app_record
