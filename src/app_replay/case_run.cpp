/*
 * Runs one recorded case against a build and turns the differences from the recording into
 * problems of the verdict. `compare_case_run` fills the run settings, makes the run in a leased
 * folder if the context has a pool, and hands the result to `compare_run_with_case`, which checks
 * the status, the channels, the removed files and the written files in that order. When the build
 * is the original and problems remain, `settle_order_noise` runs it again to learn whether line
 * order alone explains them. The public helpers word statuses and numbers for the problem texts.
 */
#include "app_replay/case_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "app_compare/compare.h"
#include "app_compare/locate.h"
#include "app_run/run_original.h"
#include "base/numbers.h"
#include "base/text.h"
#include "case_files/cases_folder.h"
#include "paths/file_io.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

using model::At;
using model::CaseEntry;
using model::CaseVerdict;
using model::FallbackState;
using model::Problem;

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// An `At` built here: the channel is the problem's field, nothing else but the kind is set.
At plain_at(std::string_view field, std::string kind) {
  At at;
  at.channel = std::string(field);
  at.kind = std::move(kind);
  return at;
}

// A missing exit status means the run timed out, which matches no expectation. A run killed by a
// signal has no exit code, so it meets neither `Code` nor `Failed`.
bool status_matches(const CaseStatus& expected, const std::optional<process::ExitStatus>& run) {
  if (!run) return false;
  switch (expected.kind) {
    case CaseStatus::Kind::Code:
      return run->code() == expected.code;
    case CaseStatus::Kind::Failed:
      return run->code().has_value() && *run->code() != 0;
    case CaseStatus::Kind::Interrupted:
      return run->signal().has_value();
    case CaseStatus::Kind::Skipped:
      return true;
  }
  return true;
}

std::string path_text(const fs::path& path) {
  return path.generic_string();
}

// The values of a float file of `width` bytes per value, widened to doubles.
std::vector<double> read_floats(std::string_view bytes, std::size_t width) {
  std::vector<double> values;
  values.reserve(bytes.size() / width);
  // `width` must be 4 or 8: any value but 4 is read as eight bytes. Bytes left after the last
  // whole value are dropped, so 10 bytes of width 4 give two values.
  for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
    if (width == 4) {
      // The bytes are joined lowest first whatever the machine's own order: 00 00 80 3F gives
      // 0x3F800000, which is 1.0. Without the step through `unsigned char`, a byte such as 0x80
      // could be sign-extended and set the higher bits.
      std::uint32_t bits = 0;
      for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
      values.push_back(static_cast<double>(std::bit_cast<float>(bits)));
    } else {
      std::uint64_t bits = 0;
      for (std::size_t i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
      values.push_back(std::bit_cast<double>(bits));
    }
  }
  return values;
}

// The larger magnitude of two values; a NaN side yields the other's.
double larger_magnitude(double a, double b) {
  if (std::isnan(a)) return std::fabs(b);
  if (std::isnan(b)) return std::fabs(a);
  return std::max(std::fabs(a), std::fabs(b));
}

// The difference text of a float file, or nothing when every value agrees.
std::optional<std::string> compare_float_file(std::string_view expected, std::string_view written,
                                              std::size_t width, double tolerance) {
  // Equal sizes are needed below, where `got` is read at the positions of `want`. A mismatch ends
  // here with the sizes: 16 expected bytes and 12 written at width 8 give `2 values expected, 12
  // bytes got`.
  if (expected.size() % width != 0 || written.size() != expected.size())
    return fmt::format("{} values expected, {} bytes got ({} bytes per value)\n",
                       expected.size() / width, written.size(), width);
  const std::vector<double> want = read_floats(expected, width);
  const std::vector<double> got = read_floats(written, width);
  const std::vector<std::size_t> differing =
      float_difference_positions(want, got, 0, want.size(), tolerance);
  if (differing.empty()) return std::nullopt;
  double max_abs = 0;
  double max_rel = 0;
  for (const std::size_t i : differing) {
    const double diff = std::fabs(want[i] - got[i]);
    // The difference is taken relative to the larger side: 2 expected and 1 got give 1 / 2 = 0.5.
    // The smallest normal double as a floor keeps the divisor above zero when NaN stands against
    // 0.
    const double rel =
        diff / std::max(larger_magnitude(want[i], got[i]), std::numeric_limits<double>::min());
    // NaN differences win, so that a NaN shows in the maxima.
    if (std::isnan(diff) || diff > max_abs) max_abs = diff;
    // A NaN maximum stays, since no later number compares greater than it.
    if (std::isnan(rel) || rel > max_rel) max_rel = rel;
  }
  const std::size_t first = differing.front();
  return fmt::format(
      "{} of {} values differ beyond the tolerance ({}); first at index {}: {} expected, {} got; "
      "max abs diff {}, max rel diff {}\n",
      differing.size(), want.size(), display_f64(tolerance), first, display_f64(want[first]),
      display_f64(got[first]), exponent_f64(max_abs), exponent_f64(max_rel));
}

}  // namespace

std::string expected_status_text(const CaseStatus& status) {
  switch (status.kind) {
    case CaseStatus::Kind::Code:
      return fmt::format("exit code {}", status.code);
    case CaseStatus::Kind::Failed:
      return "a non-zero exit code";
    case CaseStatus::Kind::Interrupted:
      return "killed by a signal";
    case CaseStatus::Kind::Skipped:
      break;
  }
  return "";
}

// The short words are joined with an arrow into the kind of a status problem: exit code 1 where 0
// is expected gives `0→1`, and a timeout gives `0→timeout`.
std::string expected_status_short(const CaseStatus& status) {
  switch (status.kind) {
    case CaseStatus::Kind::Code:
      return std::to_string(status.code);
    case CaseStatus::Kind::Failed:
      return "non-zero";
    case CaseStatus::Kind::Interrupted:
      return "killed";
    case CaseStatus::Kind::Skipped:
      break;
  }
  return "";
}

std::string run_status_text(const std::optional<process::ExitStatus>& status) {
  if (!status) return "timed out";
  if (const std::optional<int> code = status->code()) return fmt::format("exit code {}", *code);
  return "killed by a signal";
}

std::string run_status_short(const std::optional<process::ExitStatus>& status) {
  if (!status) return "timeout";
  if (const std::optional<int> code = status->code()) return std::to_string(*code);
  return "killed";
}

// Both spans must reach `end`, which is itself not read. The tolerance is absolute up to magnitude
// 1 and relative above it. At 0.01, 100 against 100.5 agrees, as 0.01 * 100.5 = 1.005 covers 0.5;
// 0.1 against 0.15 is listed, as 0.01 * 1 is less than 0.05.
std::vector<std::size_t> float_difference_positions(std::span<const double> expected,
                                                    std::span<const double> actual,
                                                    std::size_t start, std::size_t end,
                                                    double tolerance) {
  std::vector<std::size_t> positions;
  for (std::size_t i = start; i < end; ++i) {
    const double x = expected[i];
    const double y = actual[i];
    // Equality is tested first because two infinities of the same sign would give a NaN difference
    // and be listed.
    if (x == y || (std::isnan(x) && std::isnan(y))) continue;
    const double diff = std::fabs(x - y);
    // A NaN difference fails the comparison below and so never matches.
    if (tolerance * std::max(larger_magnitude(x, y), 1.0) >= diff) continue;
    positions.push_back(i);
  }
  return positions;
}

void append_path_lines(std::string& buffer, std::span<const fs::path> paths) {
  for (const fs::path& path : paths) {
    buffer += "  ";
    buffer += path.string();
    buffer += '\n';
  }
}

// Gives the first line that begins with the marker; the same text further along a line does not
// count. The result is a view into `effects` and must not outlive it.
std::optional<std::string_view> db_dump_failure_line(std::string_view effects) {
  while (!effects.empty()) {
    const std::size_t end = effects.find('\n');
    const std::string_view line = effects.substr(0, end);
    if (line.starts_with("(db dump failed")) return line;
    // Without this stop, `end + 1` would wrap to 0 on a last line with no line break, and the loop
    // would never end.
    if (end == std::string_view::npos) break;
    effects.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// Digits `12345` with exponent 4 become `1.2345e3`; a single digit gets no point, so `5` with
// exponent 0 becomes `5e-1`.
std::string exponent_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0e0";
  const ShortestDigits shortest = shortest_digits(value);
  std::string mantissa = shortest.digits.substr(0, 1);
  if (shortest.digits.size() > 1) mantissa += "." + shortest.digits.substr(1);
  return fmt::format("{}{}e{}", sign, mantissa, shortest.exponent - 1);
}

// True when `next` is back in the recorded order, or has the same lines as `first` in another
// order. With a b c recorded and b a c first, a next run of a b c or c a b counts as moved, while
// b a c again does not.
bool order_moved_again(const CompareRules& rules, std::string_view expected, std::string_view first,
                       std::string_view next, bool wild) {
  return !compare_channel_text(rules, expected, next, false, false, wild) ||
         (!compare_channel_text(rules, first, next, false, true, false) &&
          compare_channel_text(rules, first, next, false, false, false));
}

namespace {

std::string_view channel_text(const OriginalRun& run, std::string_view channel) {
  if (channel == "stdout") return run.stdout_bytes;
  if (channel == "stderr") return run.stderr_bytes;
  return run.effects ? std::string_view(*run.effects) : std::string_view();
}

// The original, replayed on its own, printed the recorded lines of some channels in another
// order: it runs again, and a channel whose order then changes once more, or comes back to the
// recorded one, shows an order the original does not fix. The case passes when every problem is
// such a channel; otherwise the verdict stays as it is.
void settle_order_noise(const ReplayContext& context, const TrycmdCase& trycmd,
                        const CaseEntry* entry, const RunSettings& settings, const OriginalRun& run,
                        CaseVerdict& verdict) {
  if (context.effects || trycmd.binary || run.too_large) return;
  const CompareRules& rules = context.rules;
  std::vector<std::string> fields;
  for (const Problem& problem : verdict.problems) {
    // A problem with the status or a file cannot come from line order, so one of them keeps the
    // whole verdict.
    if (problem.field != "stdout" && problem.field != "stderr" && problem.field != "effects")
      return;
    const auto expected = trycmd.expected.find(problem.field);
    if (expected == trycmd.expected.end()) return;
    const bool wild = entry == nullptr || contains(entry->wild, problem.field);
    // The channel must agree once order is ignored; a line that differs, is missing or is extra is
    // a real difference.
    if (compare_channel_text(rules, expected->second, channel_text(run, problem.field), false, true,
                             wild))
      return;
    // `effects` can have two problems, one from the text and one from the dump, but is listed
    // once.
    if (!contains(fields, problem.field)) fields.push_back(problem.field);
  }
  if (fields.empty()) return;
  // Channels not yet seen to move. They may settle in different reruns, and the reruns stop early
  // once none is left.
  std::vector<std::string> open = fields;
  for (int again = 0; again < kOrderReruns && !open.empty(); ++again) {
    // A fresh lease for each rerun, taken while `compare_case_run` still holds its own, so one
    // case can hold two at a time.
    std::optional<RunFolderLease> folder;
    if (context.folders != nullptr) folder.emplace(context.folders->lease());
    const OriginalRun rerun =
        record_run_original(settings, trycmd.input, folder ? &*folder : nullptr);
    // A rerun that times out, is cut at the limit or ends with another status says nothing about
    // order, so the verdict stays.
    if (!rerun.status || rerun.too_large || rerun.status != run.status) return;
    std::erase_if(open, [&](const std::string& field) {
      const bool wild = entry == nullptr || contains(entry->wild, field);
      return order_moved_again(rules, trycmd.expected.at(field), channel_text(run, field),
                               channel_text(rerun, field), wild);
    });
  }
  // One unsettled channel keeps all the problems; otherwise they are cleared and the fields are
  // kept in `order_noise`.
  if (!open.empty()) return;
  verdict.problems.clear();
  verdict.order_noise = std::move(fields);
}

}  // namespace

CaseVerdict compare_case_run(const ReplayContext& context, const TrycmdCase& trycmd,
                             const CaseEntry* entry, bool files_tracked) {
  RunSettings settings;
  settings.words = context.build;
  settings.root = context.root;
  settings.timeout = context.timeout;
  settings.effects = context.effects;
  settings.fresh = context.fresh;
  settings.sandbox = false;
  settings.path = context.path;
  std::optional<RunFolderLease> folder;
  if (context.folders != nullptr) folder.emplace(context.folders->lease());
  const OriginalRun run = record_run_original(settings, trycmd.input, folder ? &*folder : nullptr);
  CaseVerdict verdict = compare_run_with_case(context, trycmd, entry, files_tracked, run);
  // Only the original gets reruns: another build that prints the lines in a different order keeps
  // its problems.
  if (context.original && !verdict.problems.empty())
    settle_order_noise(context, trycmd, entry, settings, run, verdict);
  return verdict;
}

CaseVerdict compare_run_with_case(const ReplayContext& context, const TrycmdCase& trycmd,
                                  const CaseEntry* entry, bool files_tracked,
                                  const OriginalRun& run) {
  const CompareRules& rules = context.rules;
  CaseVerdict verdict;
  // Clamped so that the cast gets a number from 0 to 2; a state of 5 would become 2.
  verdict.fallback = static_cast<FallbackState>(std::clamp(run.fallback_state, 0, 2));
  std::vector<Problem>& problems = verdict.problems;
  if (run.too_large) {
    // The outputs were cut at the limit: one problem says so instead of differences of the cut.
    problems.push_back(Problem{*run.too_large, too_large_detail("the build", *run.too_large),
                               plain_at(*run.too_large, "too large")});
    return verdict;
  }

  const auto unordered_flag = [&](std::string_view field) {
    const auto found = rules.unordered.find(trycmd.name);
    return found != rules.unordered.end() && contains(found->second, field);
  };
  const auto wild_flag = [&](std::string_view field) {
    return entry == nullptr || contains(entry->wild, field);
  };
  // One text comparison: a problem with the difference and where it starts.
  const auto compare_text = [&](const std::string& field, std::string_view expected,
                                std::string_view actual, bool binary) {
    const bool unordered = unordered_flag(field);
    const bool wild = wild_flag(field);
    std::optional<std::string> difference =
        compare_channel_text(rules, expected, actual, binary, unordered, wild);
    if (!difference) return;
    At at = locate_channel_difference(rules, expected, actual, binary, unordered, wild);
    if (at.channel.empty()) at.channel = field;
    problems.push_back(Problem{field, std::move(*difference), std::move(at)});
  };

  // Status.
  if (trycmd.status.kind != CaseStatus::Kind::Skipped && !status_matches(trycmd.status, run.status))
    problems.push_back(
        Problem{"status",
                fmt::format("expected {}, got {}\n", expected_status_text(trycmd.status),
                            run_status_text(run.status)),
                plain_at("status", fmt::format("{}\u2192{}", expected_status_short(trycmd.status),
                                               run_status_short(run.status)))});

  // Channels, those the case records.
  for (const std::string channel : {"stdout", "stderr", "effects"}) {
    const auto expected = trycmd.expected.find(channel);
    if (expected == trycmd.expected.end()) continue;
    // A view of the run's own texts: a run without effects compares as the empty text.
    std::string_view actual = channel == "stdout"   ? std::string_view(run.stdout_bytes)
                              : channel == "stderr" ? std::string_view(run.stderr_bytes)
                              : run.effects         ? std::string_view(*run.effects)
                                                    : std::string_view();
    compare_text(channel, expected->second, actual, trycmd.binary);
  }

  // Files removed on the build's own.
  if (files_tracked && !trycmd.removed && !run.removed.empty()) {
    // Only for cases without a list of removed paths; where there is one it is compared below, so
    // a removal is not reported twice.
    std::string detail = "the original removed no file here, the build removed:\n";
    append_path_lines(detail, run.removed);
    At at = plain_at("removed files", "value");
    at.expected_len = 0;
    at.actual_len = run.removed.size();
    problems.push_back(Problem{"removed files", std::move(detail), std::move(at)});
  }

  // The database dump.
  if (run.effects) {
    // Reported even when the recorded effects hold the same line and the texts agree: two failed
    // dumps say nothing about the database.
    if (const auto line = db_dump_failure_line(*run.effects))
      problems.push_back(Problem{"effects",
                                 fmt::format("{}: the database state was not compared\n", *line),
                                 plain_at("effects", "db dump failed")});
  }

  // Expected removed paths, in order.
  if (trycmd.removed) {
    const std::vector<std::string>& want = *trycmd.removed;
    // The sizes are compared first, so the loop never reads past `run.removed`. Order counts: a, b
    // expected and b, a got is a difference.
    bool differ = want.size() != run.removed.size();
    for (std::size_t i = 0; !differ && i < want.size(); ++i)
      differ = fs::path(want[i]) != run.removed[i];
    if (differ) {
      std::vector<fs::path> want_paths(want.begin(), want.end());
      std::string detail = "expected removed:\n";
      append_path_lines(detail, want_paths);
      detail += "got removed:\n";
      append_path_lines(detail, run.removed);
      At at = plain_at("removed files", "value");
      at.expected_len = want.size();
      at.actual_len = run.removed.size();
      problems.push_back(Problem{"removed files", std::move(detail), std::move(at)});
    }
  }

  // Expected files.
  std::set<fs::path> claimed;
  if (trycmd.out_dir) {
    WrittenFiles expected_files;
    for (const fs::path& file : list_files_sorted(*trycmd.out_dir))
      expected_files.emplace(file.lexically_relative(*trycmd.out_dir),
                             paths::try_read_file(file).value_or(""));
    const auto pairs = pair_files_by_normalized_path(rules, expected_files, run.files);
    // A pair may name a path the run did not write, so only real ones are claimed. Claimed files
    // are not reported as unexpected below, even when their names differ from the expected ones.
    for (const auto& [expected_path, written_path] : pairs)
      if (run.files.contains(written_path)) claimed.insert(written_path);
    for (const auto& [path, content] : expected_files) {
      const std::string field = "file " + path_text(path);
      const auto pair = pairs.find(path);
      const auto written = pair == pairs.end() ? run.files.end() : run.files.find(pair->second);
      if (written == run.files.end()) {
        problems.push_back(Problem{field, "not written\n", plain_at(field, "not written")});
        continue;
      }
      const auto width = rules.float_files.find(path_text(path));
      if (width != rules.float_files.end()) {
        // Without a set tolerance 0 is used, so the values must be equal, though NaN still matches
        // NaN.
        if (auto difference = compare_float_file(content, written->second, width->second,
                                                 rules.float_tolerance.value_or(0)))
          problems.push_back(Problem{field, std::move(*difference), plain_at(field, "value")});
        continue;
      }
      compare_text(field, content, written->second, false);
    }
  }

  // Files written on the build's own.
  if (files_tracked) {
    // An input file left unchanged does not count as written by the build, but a changed one is
    // reported unless it was claimed. Without an `out_dir` nothing is claimed, so each other file
    // is reported.
    for (const auto& [path, content] : run.files) {
      const auto input = trycmd.input.files.find(path_text(path));
      if (input != trycmd.input.files.end() && input->second == content) continue;
      if (claimed.contains(path)) continue;
      const std::string field = "file " + path_text(path);
      problems.push_back(Problem{field, "written by the build, and the original did not write it\n",
                                 plain_at(field, "unexpected file")});
    }
  }
  return verdict;
}

}  // namespace zelvane::app_record
