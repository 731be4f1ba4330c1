/*
 * Checks how the outputs of two or three runs merge into one expected text, which differences
 * count as noise and which make a case unstable. Two helpers build the rules and the runs, so a
 * test spells out little more than what differs between its runs. The rules go through
 * compile_normalizers, so the real built-in patterns are at work and a change to them can fail
 * tests here. Most tests feed literal texts to the merge and compare the text, the noise kind and
 * the flags that come back; the clock tests use a fixed moment instead of the real time.
 */
#include "app_compare/noise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zelvane::app_record {
namespace {

// An unknown name throws here instead of being skipped. A test that needs a pattern of its own
// sets config.normalizers itself, as the spanning normalizer below does.
CompareRules rules_with(std::vector<std::string> normalize) {
  model::Config config = model::Config::new_app("tool");
  config.normalize = std::move(normalize);
  return compile_normalizers(config);
}

// Leaves standard error, effects, files and removed paths at their defaults, so two such runs
// differ only in standard output and exit code until a test sets more.
OriginalRun run_printing(std::string out, int code = 0) {
  OriginalRun run;
  run.stdout_bytes = std::move(out);
  run.status = process::ExitStatus::exited(code);
  return run;
}

TEST(MergeNoisyRuns, TurnsDifferencesIntoWildcards) {
  struct Case {
    std::string_view name;
    std::string_view first;
    std::string_view second;
    std::string_view want_text;
    std::optional<NoiseKind> want_kind;
  };
  // A kept stretch between two changes survives only if it is more than a space: "x=1, y=2" keeps
  // ", y=", while "a 1 2" against "a 3 4" gives a single wildcard. Where token counts differ, the
  // equal ends stay and the middle becomes one wildcard, so "5" against "15 long" still yields
  // "took [..] ms". Blocks of two and four differing lines cannot be paired and collapse into one
  // "..." line. A "..." line that both runs print makes the kind Lines, even though only a value
  // differs.
  const Case cases[] = {
      {"same after normalizing", "at 10:00:01\n", "at 10:00:02\n", "at [..]\n", std::nullopt},
      {"values", "x=1, y=2\n", "x=3, y=4\n", "x=[..], y=[..]\n", NoiseKind::Values},
      {"space between changes dropped", "a 1 2", "a 3 4", "a [..]", NoiseKind::Values},
      {"a number is one token", "took 5 ms", "took 15.5 ms", "took [..] ms", NoiseKind::Values},
      {"no digit of a number pinned", R"("query_ms": 0.958991000037713, "rows": 3)",
       R"("query_ms": 0.87102e-05, "rows": 3)", R"("query_ms": [..], "rows": 3)",
       NoiseKind::Values},
      {"token counts differ", "took 5 ms", "took 15 long ms", "took [..] ms", NoiseKind::Values},
      {"order", "a\nb\n", "b\na\n", "a\nb\n", NoiseKind::Order},
      {"final line break only", "a\nb\n", "a\nb", "a\nb\n", NoiseKind::Order},
      {"extra lines", "start\nend\n", "start\nx\ny\nend\n", "start\n...\nend\n", NoiseKind::Lines},
      {"adjacent unequal blocks", "s\na\nb\ne\n", "s\nc\nd\nf\ng\ne\n", "s\n...\ne\n",
       NoiseKind::Lines},
      {"common ellipsis line", "...\nv=1\n", "...\nv=2\n", "...\nv=[..]\n", NoiseKind::Lines},
      {"binary", "\xff\x01", "\xff\x02", "\xff\x01", NoiseKind::Values},
  };
  // Only the first row holds times; its runs differ as bytes but are equal once normalized, hence
  // no kind at all.
  const CompareRules rules = rules_with({"timestamps"});
  for (const Case& c : cases) {
    const MergedText merged = merge_noisy_runs(rules, c.first, c.second);
    EXPECT_EQ(merged.text, c.want_text) << c.name;
    EXPECT_EQ(merged.kind, c.want_kind) << c.name;
  }
  // Invalid UTF-8 sets the binary flag even when both runs agree; the flag alone is not noise.
  EXPECT_TRUE(merge_noisy_runs(rules, "\xff", "\xff").binary);
  EXPECT_EQ(merge_noisy_runs(rules, "\xff", "\xff").kind, std::nullopt);

  // Both documents have the same form once their keys are sorted, so there is no noise, and the
  // merged text is still the first run's own bytes, not the sorted and pretty-printed form.
  CompareRules key_order = rules_with({"key-order"});
  const MergedText keys = merge_noisy_runs(key_order, "{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}");
  EXPECT_EQ(keys.text, "{\"b\":1,\"a\":2}");
  EXPECT_EQ(keys.kind, std::nullopt);
}

TEST(SplitLineTokens, WordsOfAnyScriptAndSingleOtherCharacters) {
  // The underscore is neither letter nor digit, so it splits "naïve_x" in three, while the
  // two-byte "ï" stays inside its word.
  EXPECT_EQ(split_line_tokens("naïve_x 42.5 日本"),
            (std::vector<std::string_view>{"naïve", "_", "x", " ", "42.5", " ", "日本"}));
  // A number with its point and exponent is one token; a date's parts and a sentence's end stay
  // apart.
  EXPECT_EQ(split_line_tokens("1.5e-3 2026-12-29 v1.2 end."),
            (std::vector<std::string_view>{"1.5e-3", " ", "2026", "-", "12", "-", "29", " ", "v1",
                                           ".", "2", " ", "end", "."}));
  // An empty line gives no tokens, not one empty token.
  EXPECT_TRUE(split_line_tokens("").empty());
}

TEST(MergeOriginalRuns, NoiseAcrossLinesAndInstability) {
  const CompareRules rules = rules_with({"timestamps"});
  model::Input input;

  // The times are an hour apart, yet nothing is reported: both texts become "at [..]" before they
  // are compared, and that form is what gets recorded.
  const MergedRuns quiet = merge_original_runs(rules, input, run_printing("at 10:00:01\n"),
                                               run_printing("at 11:00:00\n"));
  EXPECT_EQ(quiet.stdout_text, "at [..]\n");
  EXPECT_TRUE(quiet.noise.empty());
  EXPECT_FALSE(quiet.unstable);
  EXPECT_TRUE(quiet.across_lines.empty());

  // Another exit code makes the case unstable whatever it printed.
  EXPECT_TRUE(
      merge_original_runs(rules, input, run_printing("ok"), run_printing("ok", 1)).unstable);
  // Here one run has an exit status and the other has none, which counts as a different ending
  // although the output is equal.
  OriginalRun timed_out = run_printing("ok");
  timed_out.status.reset();
  EXPECT_TRUE(merge_original_runs(rules, input, run_printing("ok"), timed_out).unstable);
  // Only the second run removed a file; equal output and status do not make up for that.
  OriginalRun removed = run_printing("ok");
  removed.removed = {"gone.txt"};
  EXPECT_TRUE(merge_original_runs(rules, input, run_printing("ok"), removed).unstable);

  // Binary standard output: a difference is noise and instability at once.
  const MergedRuns binary =
      merge_original_runs(rules, input, run_printing("\xff\x01"), run_printing("\xff\x02"));
  EXPECT_TRUE(binary.binary);
  EXPECT_TRUE(binary.unstable);
  EXPECT_EQ(binary.stdout_text, "\xff\x01");
  ASSERT_EQ(binary.noise.size(), 1u);
  EXPECT_EQ(binary.noise[0], (std::pair<std::string, NoiseKind>{"stdout", NoiseKind::Values}));

  // Effects merge only when both runs have them.
  OriginalRun with_effects = run_printing("");
  with_effects.effects = "POST /a 1";
  OriginalRun other_effects = run_printing("");
  other_effects.effects = "POST /a 2";
  const MergedRuns effects = merge_original_runs(rules, input, with_effects, other_effects);
  EXPECT_EQ(effects.effects, "POST /a [..]");
  ASSERT_EQ(effects.noise.size(), 1u);
  EXPECT_EQ(effects.noise[0].first, "effects");
  EXPECT_FALSE(merge_original_runs(rules, input, with_effects, run_printing("")).effects);

  // A normalizer that spans lines is listed by field.
  model::Config config = model::Config::new_app("tool");
  // The (?s) lets the dot match line breaks, and the lazy .*? stops at the first END. Both runs
  // shrink to the same "[..]", and the final line break stays because it lies outside the match.
  config.normalizers = {{"block", "(?s)BEGIN.*?END"}};
  const CompareRules spanning = compile_normalizers(config);
  const MergedRuns across = merge_original_runs(spanning, input, run_printing("BEGIN\n1\nEND\n"),
                                                run_printing("BEGIN\n2\nEND\n"));
  EXPECT_EQ(across.stdout_text, "[..]\n");
  EXPECT_EQ(across.across_lines, std::vector<std::string>{"stdout"});
}

TEST(MergeOriginalRuns, WrittenFilesPairedByNormalizedNames) {
  const CompareRules rules = rules_with({"uuids"});
  model::Input input;
  input.files = {{"in.txt", "given"}};
  // The two report names share no path but both normalize to "report-[..].txt", which is how the
  // files are paired and their contents merged. data.bin pairs by its own name.
  OriginalRun first = run_printing("");
  first.files = {{"in.txt", "given"},
                 {"report-123e4567-e89b-12d3-a456-426614174000.txt", "count 1\n"},
                 {"data.bin", "\xff\x7f"}};
  OriginalRun second = run_printing("");
  second.files = {{"in.txt", "given"},
                  {"report-aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee.txt", "count 2\n"},
                  {"data.bin", "\xff\x7f"}};
  const MergedRuns merged = merge_original_runs(rules, input, first, second);
  EXPECT_FALSE(merged.unstable);
  // Input files the run left as they were are not written files.
  EXPECT_EQ(merged.files,
            (WrittenFiles{{"data.bin", "\xff\x7f"},
                          {"report-123e4567-e89b-12d3-a456-426614174000.txt", "count [..]\n"}}));
  // The noise field carries the first run's path, the same one under which the merged content is
  // stored.
  ASSERT_EQ(merged.noise.size(), 1u);
  EXPECT_EQ(merged.noise[0].first, "file report-123e4567-e89b-12d3-a456-426614174000.txt");
  EXPECT_EQ(merged.noise[0].second, NoiseKind::Values);

  // A file only one run wrote makes the case unstable, as does a differing binary file.
  OriginalRun extra = second;
  // Tried in both directions, since a file missing from the first run must count as much as one
  // missing from the second.
  extra.files.emplace("extra.txt", "x");
  EXPECT_TRUE(merge_original_runs(rules, input, first, extra).unstable);
  EXPECT_TRUE(merge_original_runs(rules, input, extra, second).unstable);
  // The path still pairs, but the bytes are not text, so no wildcard can stand for the byte that
  // changed.
  OriginalRun changed_binary = second;
  changed_binary.files["data.bin"] = "\xff\x01";
  EXPECT_TRUE(merge_original_runs(rules, input, first, changed_binary).unstable);
}

TEST(MergeNoisyRuns, JsonInAnotherOrderIsOrderNoiseNotWildcards) {
  const CompareRules rules = rules_with({});
  struct Case {
    std::string_view name;
    std::string_view first;
    std::string_view second;
    std::optional<NoiseKind> want_kind;
  };
  // In the pretty case the comma moves from "a" to "b", so no element line is equal in both runs,
  // yet as whole documents both have the any-order form ["a","b"]. The JSON lines case is not one
  // document, and its first line alone has the form {"s":[1,2]} in both runs. In the last row the
  // ids 1 and 2 face 2 and 3, so sorting cannot make them equal.
  const Case cases[] = {
      {"array of objects", R"([{"id":1,"n":"a"},{"id":2,"n":"b"}])",
       R"([{"id":2,"n":"b"},{"id":1,"n":"a"}])", NoiseKind::Order},
      {"nested array and members", R"({"tags":["x","y"],"count":2})",
       R"({"count":2,"tags":["y","x"]})", NoiseKind::Order},
      {"pretty, the last element's comma moves", "[\n  \"a\",\n  \"b\"\n]\n",
       "[\n  \"b\",\n  \"a\"\n]\n", NoiseKind::Order},
      {"JSON lines", "{\"s\":[1,2]}\nend\n", "{\"s\":[2,1]}\nend\n", NoiseKind::Order},
      {"a value differs too", R"([{"id":1},{"id":2}])", R"([{"id":2},{"id":3}])",
       NoiseKind::Values},
  };
  for (const Case& c : cases) {
    const MergedText merged = merge_noisy_runs(rules, c.first, c.second);
    EXPECT_EQ(merged.kind, c.want_kind) << c.name;
    // Order noise keeps the first run's text whole: no value became a wildcard.
    if (c.want_kind == NoiseKind::Order) {
      EXPECT_EQ(merged.text, c.first) << c.name;
    }
  }
}

TEST(HoldsRandomLookingToken, IdsKeysAndSignaturesButNotWordsOrVersions) {
  // The hyphens count as part of a token, so the UUID is one run of 36 characters instead of five
  // short ones.
  for (std::string_view text :
       {"session=eyJ1c2VyIjoxMjN9fQ.Z3x9Qw.k2Jd8a7Xq1", "id 9f86d081884c7d659a2feaa0c55ad015",
        "550e8400-e29b-41d4-a716-446655440000"})
    EXPECT_TRUE(holds_random_looking_token(text)) << text;
  // Each text misses a condition: "internationalization" is long but never switches to digits,
  // "python3-pip-22" has only 14 characters, the folder name goes from letters to digits just
  // once, and the colons cut the date's longest run to the 13 characters of "2024-05-01T10".
  for (std::string_view text :
       {"internationalization", "python3-pip-22", "/tmp/zelvane-app-record-1234-7/cwd",
        "2024-05-01T10:00:00Z", "[..]", ""})
    EXPECT_FALSE(holds_random_looking_token(text)) << text;
}

TEST(MergeThirdRun, WhatTheThirdRunChangesIsNoiseAfterAll) {
  const CompareRules rules = rules_with({});
  model::Input input;
  // The first two runs shared a token by chance; the third did not.
  MergedRuns merged =
      merge_original_runs(rules, input, run_printing("token a1b2c3d4e5f6g7h8\nok\n"),
                          run_printing("token a1b2c3d4e5f6g7h8\nok\n"));
  // The token has exactly 16 characters, the shortest length that qualifies, and alternates
  // throughout. Agreement of two runs on it is therefore no proof that it is stable.
  ASSERT_TRUE(merged_runs_look_random(merged));
  merge_third_run(rules, input, merged, run_printing("token 9z8y7x6w5v4u3t2s\nok\n"));
  EXPECT_EQ(merged.stdout_text, "token [..]\nok\n");
  EXPECT_EQ(merged.noise,
            (std::vector<std::pair<std::string, NoiseKind>>{{"stdout", NoiseKind::Values}}));
  EXPECT_FALSE(merged.unstable);

  // Lines the third run prints in another order make the field order noise.
  MergedRuns ordered =
      merge_original_runs(rules, input, run_printing("a\nb\n"), run_printing("a\nb\n"));
  // The first two runs agreed, so the noise entry comes from the third run alone, and the order
  // recorded stays that of the first.
  merge_third_run(rules, input, ordered, run_printing("b\na\n"));
  EXPECT_EQ(ordered.stdout_text, "a\nb\n");
  EXPECT_EQ(ordered.noise,
            (std::vector<std::pair<std::string, NoiseKind>>{{"stdout", NoiseKind::Order}}));

  // A third run that agrees changes nothing; one that ends otherwise is unstable.
  MergedRuns same = merge_original_runs(rules, input, run_printing("x\n"), run_printing("x\n"));
  merge_third_run(rules, input, same, run_printing("x\n"));
  EXPECT_TRUE(same.noise.empty());
  // Folds into the same merge again: the text still matches, so only the exit code 3 against 0 can
  // make it unstable.
  merge_third_run(rules, input, same, run_printing("x\n", 3));
  EXPECT_TRUE(same.unstable);
}

TEST(WildcardCurrentTimes, OnlyWhatReadsAsTheMomentOfTheRun) {
  // 2026-12-29 13:05:30 UTC.
  const RunClock now{std::chrono::system_clock::from_time_t(1798549530)};
  // The clock's local offset stays zero, so the results do not depend on the zone of the machine.
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A date with a time has a wide window, a bare time a narrow one. 12:40:11 lies 25 minutes
  // before the clock and is replaced because its date stands with it; 13:06:02 is replaced alone,
  // being 32 seconds off, while 09:00:00 is four hours away and stays.
  const Case cases[] = {
      {"built 2026-12-29 13:05\n", "built [..]\n"},
      {"at 2026-12-29T12:40:11.5Z.", "at [..]."},
      {"Tue Dec 29 2026 13:05:01 GMT+0000 (UTC)", "[..]"},
      {"<td>29-Dec-2026 13:04</td>", "<td>[..]</td>"},
      {"<td>01-Jan-2024 13:04</td>", "<td>01-Jan-2024 13:04</td>"},
      {"now 13:06:02 and then", "now [..] and then"},
      // Dates and times of another day or hour are the app's data, not its clock.
      {"due 2024-01-01 09:00", "due 2024-01-01 09:00"},
      {"opens 09:00:00", "opens 09:00:00"},
      {"no times here", "no times here"},
  };
  for (const Case& c : cases) {
    std::string text(c.text);
    // The return value must agree with what happened to the text: true exactly for the rows whose
    // expected text differs from the input.
    EXPECT_EQ(wildcard_current_times(text, now), c.text != c.want) << c.text;
    EXPECT_EQ(text, c.want) << c.text;
  }

  // Standard error already has order noise and must keep it. The new entry for standard output
  // goes in front of it, since noise is listed in field order.
  MergedRuns merged;
  merged.stdout_text = "generated 2026-12-29 13:05\n";
  merged.stderr_text = "b\na\n";
  merged.noise = {{"stderr", NoiseKind::Order}};
  EXPECT_EQ(wildcard_current_times_in_runs(merged, now), std::vector<std::string>{"stdout"});
  EXPECT_EQ(merged.stdout_text, "generated [..]\n");
  EXPECT_EQ(merged.noise, (std::vector<std::pair<std::string, NoiseKind>>{
                              {"stdout", NoiseKind::Values}, {"stderr", NoiseKind::Order}}));
}

}  // namespace
}  // namespace zelvane::app_record
