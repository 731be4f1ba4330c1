/*
 * Builds the gate's rows on the recording and on the differences accepted against it. Both weigh
 * what the crate holds now against the baseline of the last passing gate and the acceptances given
 * for this run. Each gathers its problems in a list first, so a failing row shows them together,
 * and gives no row when there is nothing to judge. The recording row also appends to the caller's
 * notes.
 */
#include "gate/recording_rows.h"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "base/text.h"
#include "gate/tests_baseline.h"
#include "harness/common/protocol.h"
#include "model/language.h"
#include "paths/crate_layout.h"
#include "recording/known_diffs.h"
#include "recording/verification.h"

namespace zelvane::gate {

// The figure given for this run replaces the one kept in the baseline; the two are not added up.
// With neither, the result is empty.
std::optional<std::uint64_t> accepted_dropped(const RecordingAcceptance& acceptance,
                                              const std::optional<TestCounts>& baseline) {
  if (acceptance.accept_dropped) return acceptance.accept_dropped;
  return baseline ? baseline->dropped_accepted : std::nullopt;
}

namespace {

// Why the generated inputs that are not in the recording were left out, " (…)", when any was
// left out for a reason other than that it could not be recorded.
std::string left_out_reasons(const recording::Verification& verification) {
  // With 3 dropped and nothing else left out the text stays empty, since the caller already prints
  // that count. With 2 timed out as well it is " (2 ran too long, 3 could not be recorded)".
  if (verification.inapplicable + verification.timed_out + verification.too_large == 0) return {};
  std::vector<std::string> reasons;
  if (verification.too_large != 0)
    reasons.push_back(fmt::format("{} too large to record", verification.too_large));
  if (verification.timed_out != 0)
    reasons.push_back(fmt::format("{} ran too long", verification.timed_out));
  if (verification.dropped.value_or(0) != 0)
    reasons.push_back(fmt::format("{} could not be recorded", *verification.dropped));
  if (verification.inapplicable != 0)
    reasons.push_back(fmt::format("{} did not fit the parameter types", verification.inapplicable));
  return fmt::format(" ({})", join(reasons, ", "));
}

}  // namespace

std::optional<std::string> app_calls_note(const std::filesystem::path& crate_dir,
                                          const model::Manifest& manifest) {
  std::error_code ec;
  if (!facts_of(manifest.language).captures_tests) return std::nullopt;
  if (!std::filesystem::exists(paths::CrateLayout(crate_dir).cases(), ec)) return std::nullopt;
  // A missing file does not set `ec`, so `ec` means that the look-up itself failed. The note is
  // then held back, because it would claim something that was not established.
  if (std::filesystem::exists(crate_dir / "test-inputs.jsonl", ec) || ec) return std::nullopt;
  return fmt::format(
      "the recording holds no call from the app's own tests, so the parameter types are "
      "taken on trust: `zelvane record {} --from-tests -- <test command>` records what the tests "
      "pass",
      harness::shell_quote_path(crate_dir));
}

// Appends to `notes` whether the row passes or fails, and leaves what is already there in place.
std::optional<Check> check_recording_state(const std::filesystem::path& crate_dir,
                                           const model::Manifest& manifest,
                                           const RecordingAcceptance& acceptance,
                                           std::vector<std::string>& notes) {
  std::error_code ec;
  if (!std::filesystem::exists(paths::CrateLayout(crate_dir).cases(), ec)) return std::nullopt;
  const std::optional<TestCounts> baseline = read_tests_baseline(crate_dir);
  const recording::Verification verification = recording::verify_recording(
      crate_dir, manifest, {.accept_dropped = accepted_dropped(acceptance, baseline)});
  std::vector<std::string> problems = verification.problems;

  // Without a baseline, or with one that holds no case count, there is nothing to compare. With
  // 120 cases before and 100 now the row fails, unless the smaller recording is accepted, which
  // turns the problem into a note. An equal or larger count passes.
  if (baseline && baseline->recorded_cases && verification.cases < *baseline->recorded_cases) {
    const std::uint64_t before = *baseline->recorded_cases;
    if (acceptance.accept_smaller_recording) {
      notes.push_back(
          fmt::format("the recording has {} cases, {} at the last passing gate: accepted with "
                      "--accept-smaller-recording",
                      verification.cases, before));
    } else {
      problems.push_back(fmt::format(
          "the recording shrank: {} cases at the last passing gate, {} now. A port passes more "
          "easily against fewer cases; if the original really lost behavior, `zelvane gate {} "
          "--accept-smaller-recording` says so in the verdict",
          before, verification.cases, harness::shell_quote_path(crate_dir)));
    }
  }
  // The note calls the dropped cases accepted, so it is held back as soon as there is any problem,
  // a shrunken recording included.
  if (verification.dropped.value_or(0) > 0 && problems.empty()) {
    notes.push_back(
        fmt::format("record could not record {} generated cases: accepted with --accept-dropped",
                    *verification.dropped));
  }
  notes.insert(notes.end(), verification.notes.begin(), verification.notes.end());
  if (std::optional<std::string> note = app_calls_note(crate_dir, manifest))
    notes.push_back(std::move(*note));

  // "dropped" here is the sum of all four reasons: 50 generated, 2 not recordable and 1 timed out
  // read "generated 50 and dropped 3", with the reasons after it. Both optional counts must be
  // present before they are read. Only the passing row shows this text.
  const std::string suffix =
      verification.generated && verification.dropped
          ? fmt::format("; record generated {} and dropped {}{}", *verification.generated,
                        *verification.dropped + verification.inapplicable + verification.timed_out +
                            verification.too_large,
                        left_out_reasons(verification))
          : std::string("; this recording does not say how many cases record dropped");
  if (!problems.empty()) {
    return Check{.name = "recording", .passed = false, .detail = join(problems, "\n")};
  }
  return Check{.name = "recording",
               .passed = true,
               .detail = fmt::format(
                   "{} recorded, unchanged since `record` wrote it, from an original that has "
                   "not changed{}{}",
                   plural(verification.cases, "case"),
                   verification.legacy ? " (legacy recording: not verified)" : "", suffix)};
}

// Two different counts are judged: `n` is the number of entries in the known differences file,
// while `accepted` is the number of recorded cases, out of `total`, that pass as known
// differences. The one flag value is held against both.
std::optional<Check> check_known_diffs(const std::filesystem::path& crate_dir,
                                       std::uint64_t accepted, std::uint64_t total,
                                       std::optional<std::uint64_t> accept_known_diffs) {
  const std::uint64_t n = count_known_diffs(crate_dir);
  if (n == 0) return std::nullopt;
  const std::optional<TestCounts> baseline = read_tests_baseline(crate_dir);
  const std::uint64_t base = baseline ? baseline->known_diffs.value_or(0) : 0;
  // The counts are unsigned, so entries removed since the baseline must not be subtracted: 5
  // before and 3 now give 0 added instead of wrapping to a huge number.
  const std::uint64_t added = base > n ? 0 : n - base;
  const std::uint64_t opt = accept_known_diffs.value_or(0);
  const std::string crate = harness::shell_quote_path(crate_dir);

  std::vector<std::string> problems;
  // With 2 entries in the baseline and 5 now, 3 were added and a flag of 3 is enough. The message
  // suggests 5, the whole count, which is never less than the number added.
  if (added > opt) {
    problems.push_back(fmt::format(
        "{} {} added to {} since the last passing gate{}: each one makes a case that differs "
        "count as a match; read them, and if they are meant, run `zelvane gate {} "
        "--accept-known-diffs {}`",
        added, added == 1 ? "entry was" : "entries were", recording::kKnownDiffsFile,
        baseline ? "" : " (there is no baseline, so every entry counts)", crate, n));
  }
  // The larger of the baseline's figure and the flag: 12 accepted earlier still holds when this
  // run names 5 or nothing.
  const std::uint64_t allowed =
      baseline && baseline->known_diffs_accepted && *baseline->known_diffs_accepted >= opt
          ? *baseline->known_diffs_accepted
          : opt;
  // Multiplying keeps the tenth exact in integers: 10 of 100 cases is within it, 11 of 100 is not.
  // Beyond it, the allowance must cover all the accepted cases, not just those above the tenth.
  if (accepted * 10 > total && allowed < accepted) {
    // The percentage is rounded down, so 11 of 105 is reported as 10% although it is more than a
    // tenth. A total of 0 is divided as 1.
    problems.push_back(fmt::format(
        "{} of {} recorded cases ({}%) are accepted as known differences, more than a tenth: "
        "that is a different port, not an intended change; if it is meant, run `zelvane gate {} "
        "--accept-known-diffs {}`",
        accepted, total, accepted * 100 / (total == 0 ? 1 : total), crate, accepted));
  }
  if (!problems.empty()) {
    return Check{.name = "accepted diffs", .passed = false, .detail = join(problems, "\n")};
  }
  return Check{
      .name = "accepted diffs",
      .passed = true,
      .detail = fmt::format(
          "{} of {} cases accepted as known differences, {} {} in {}{}", accepted, total, n,
          n == 1 ? "entry" : "entries", recording::kKnownDiffsFile,
          opt > 0 ? fmt::format("; {} named by --accept-known-diffs", opt) : std::string())};
}

}  // namespace zelvane::gate
