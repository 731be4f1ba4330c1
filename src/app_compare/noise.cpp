/*
 * Merges repeated runs of a program into one expected text, putting wildcards where the runs
 * disagree and noting per field what kind of noise was seen. Two runs are merged first, and a
 * third can then be folded into that result, which already holds wildcards. Separate steps look
 * for random-looking tokens and for times close to the run's clock that the runs happened to
 * share. The noise list is keyed by field name ("stdout", "stderr", "effects", "file " plus path),
 * so the steps must build those names alike.
 */
#include "app_compare/noise.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>

#include "app_compare/compare.h"
#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "patterns/pattern_syntax.h"

namespace zelvane::app_record {
namespace {

// Stands for a block of lines whose number differed between runs.
constexpr std::string_view kEllipsisLine = "...";

// The first character decides, which is enough for tokens from split_line_tokens: one that starts
// with a letter or digit is a word or number, and any other is a single character.
bool is_word_token(std::string_view token) {
  if (token.empty()) return false;
  const DecodedChar c = decode_utf8(token, 0);
  return is_alphabetic(c.code_point) || is_numeric(c.code_point);
}

// The same way of ending (exit, signal, time-out) and, for an exit, the same code.
bool same_ending(const std::optional<process::ExitStatus>& a,
                 const std::optional<process::ExitStatus>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  // An exit against an ending without a code is a difference. Two endings without a code count as
  // the same.
  if (a->code() || b->code()) return a->code() == b->code();
  return true;
}

// The run's files that are not one of the case's input files with the same bytes.
WrittenFiles written_files(const model::Input& input, const WrittenFiles& files) {
  WrittenFiles written;
  for (const auto& [path, content] : files) {
    bool same_as_input = false;
    for (const auto& [input_path, input_content] : input.files) {
      // Both path and bytes must match, so an input file that the run changed still counts as
      // written.
      if (std::filesystem::path(input_path) == path && input_content == content) {
        same_as_input = true;
        break;
      }
    }
    if (!same_as_input) written.emplace(path, content);
  }
  return written;
}

}  // namespace

std::string_view noise_kind_name(NoiseKind kind) {
  switch (kind) {
    case NoiseKind::Values:
      return "values";
    case NoiseKind::Order:
      return "order";
    case NoiseKind::Lines:
      return "lines";
  }
  return "values";
}

// Whether the character at `at`, inside a token that starts with a digit, joins the digits after
// it into that token: the point of `0.95`, the sign of an exponent (`1e-05`). A number is then
// one token, so two runs that print different numbers leave none of its digits pinned.
bool continues_number(std::string_view line, std::size_t at) {
  // The lines below read the character before `at`, so `at` must be at least 1. The caller ensures
  // this by asking only after a token's first character. A point that ends a sentence, as in "took
  // 3.", has no digit after it and stays a token of its own.
  if (at + 1 >= line.size() || !is_ascii_digit(line[at + 1])) return false;
  if (line[at] == '.') return is_ascii_digit(line[at - 1]);
  return (line[at] == '-' || line[at] == '+') && (line[at - 1] == 'e' || line[at - 1] == 'E');
}

// Cuts a line into runs of letters and digits and single other characters. Nothing is dropped, so
// joining the tokens gives the line back. The tokens are views into the line and must not outlive
// it.
std::vector<std::string_view> split_line_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const size_t start = i;
    DecodedChar c = decode_utf8(line, i);
    // Advancing by at least one byte keeps the loop moving even if a character decodes with length
    // 0.
    i += std::max<size_t>(c.length, 1);
    if (is_alphabetic(c.code_point) || is_numeric(c.code_point)) {
      const bool number = is_ascii_digit(line[start]);
      while (i < line.size()) {
        c = decode_utf8(line, i);
        if (is_alphabetic(c.code_point) || is_numeric(c.code_point)) {
          i += std::max<size_t>(c.length, 1);
        } else if (number && continues_number(line, i)) {
          ++i;
        } else {
          break;
        }
      }
    }
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// With equal token counts the lines are merged position by position: "took 12 ms" and "took 15 ms"
// give "took [..] ms". With unequal counts positions no longer correspond, so only the common
// start and end are kept around one wildcard.
std::string merge_line_tokens(std::string_view first, std::string_view second) {
  const std::vector<std::string_view> a = split_line_tokens(first);
  const std::vector<std::string_view> b = split_line_tokens(second);
  std::string out;
  if (a.size() == b.size()) {
    const size_t n = a.size();
    for (size_t k = 0; k < n; ++k) {
      if (a[k] != b[k]) {
        // Neighbouring differences share one wildcard.
        if (!out.ends_with(kWildcard)) out += kWildcard;
        continue;
      }
      if (is_word_token(a[k])) {
        out += a[k];
        continue;
      }
      // A separator is kept only if a token beside it also agrees. For "12:30" and "13:45" the
      // colon stands between two differences and is dropped, so the result is a single "[..]" and
      // not "[..]:[..]".
      const bool before = k > 0 && a[k - 1] == b[k - 1];
      const bool after = k + 1 < n && a[k + 1] == b[k + 1];
      if (before || after) out += a[k];
    }
    return out;
  }
  const size_t shorter = std::min(a.size(), b.size());
  size_t prefix = 0;
  while (prefix < shorter && a[prefix] == b[prefix])
    ++prefix;
  size_t suffix = 0;
  // The limit keeps the suffix from reusing prefix tokens. "a a" and "a a a" share a prefix of 3
  // tokens, the whole shorter line, so the suffix is 0 and the result is "a a[..]".
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  for (size_t k = 0; k < prefix; ++k)
    out += a[k];
  out += kWildcard;
  for (size_t k = a.size() - suffix; k < a.size(); ++k)
    out += a[k];
  return out;
}

// Resolves the differing lines gathered since the last equal line. Equal numbers are paired in
// order and merged token by token, and unequal numbers become one "..." line, not repeated if the
// output already ends with one. Both lists are left empty for the next block.
void merge_pending_lines(std::vector<std::string>& output, std::vector<std::string_view>& first,
                         std::vector<std::string_view>& second) {
  if (first.empty() && second.empty()) return;
  if (first.size() == second.size()) {
    for (size_t k = 0; k < first.size(); ++k)
      output.push_back(merge_line_tokens(first[k], second[k]));
  } else if (output.empty() || output.back() != kEllipsisLine) {
    output.emplace_back(kEllipsisLine);
  }
  first.clear();
  second.clear();
}

// Tries explanations from the mildest to the strongest: no difference, the same lines in another
// order, the same JSON in another order, then a merge line by line. The kind stays unset when the
// runs agree, which callers read as no noise.
MergedText merge_noisy_runs(const CompareRules& rules, std::string_view first,
                            std::string_view second) {
  MergedText merged;
  if (!is_valid_utf8(first) || !is_valid_utf8(second)) {
    merged.text = std::string(first);
    if (first != second) merged.kind = NoiseKind::Values;
    merged.binary = true;
    return merged;
  }
  // Normalizing comes before comparing, so a difference that the normalizers remove is not noise.
  // The text returned is therefore the normalized one.
  std::string a = apply_normalizers(rules.normalizers, relative_to_repository(rules, first)).text;
  std::string b = apply_normalizers(rules.normalizers, relative_to_repository(rules, second)).text;
  if (a == b || (rules.key_order && canonical_text(true, a) == canonical_text(true, b))) {
    merged.text = std::move(a);
    return merged;
  }
  {
    std::vector<std::string_view> lines_a = text_lines(a);
    std::vector<std::string_view> lines_b = text_lines(b);
    if (lines_a.size() == lines_b.size()) {
      // Only the views are sorted. The text itself keeps the first run's order.
      std::ranges::sort(lines_a);
      std::ranges::sort(lines_b);
      if (lines_a == lines_b) {
        merged.text = std::move(a);
        merged.kind = NoiseKind::Order;
        return merged;
      }
    }
  }
  // JSON whose arrays or members came in another order: the first run's text is kept whole and
  // replay compares it in any order, rather than every differing element becoming "[..]".
  if (any_order_json_text(a) == any_order_json_text(b)) {
    merged.text = std::move(a);
    merged.kind = NoiseKind::Order;
    return merged;
  }
  const std::vector<std::string_view> pieces_a = split_on(a, '\n');
  const std::vector<std::string_view> pieces_b = split_on(b, '\n');
  // Equality is exact here because an equal step copies the first run's line, which must then hold
  // for both runs.
  const std::vector<LineEdit> script = line_edit_script(
      pieces_a, pieces_b, [](std::string_view x, std::string_view y) { return x == y; });
  std::vector<std::string> output;
  std::vector<std::string_view> pending_a;
  std::vector<std::string_view> pending_b;
  for (const LineEdit& step : script) {
    switch (step.op) {
      case LineEdit::Op::ExpectedOnly:
        pending_a.push_back(pieces_a[step.expected]);
        break;
      case LineEdit::Op::ActualOnly:
        pending_b.push_back(pieces_b[step.actual]);
        break;
      case LineEdit::Op::Equal:
        // The pending block must go out before the equal line that closes it, or the output would
        // lose its order.
        merge_pending_lines(output, pending_a, pending_b);
        output.emplace_back(pieces_a[step.expected]);
        break;
    }
  }
  // Differences after the last equal line have no later step to flush them.
  merge_pending_lines(output, pending_a, pending_b);
  merged.text = join(output, "\n");
  // One "..." line is enough to mark the whole text as varying in its lines, even if other lines
  // only gained wildcards.
  merged.kind = has_ellipsis_line(merged.text) ? NoiseKind::Lines : NoiseKind::Values;
  return merged;
}

// Merges each channel and each written file on its own, adding noise in the order stdout, stderr,
// effects, files. The ending and the removed files are taken from the first run, and a
// disagreement there only sets the unstable flag.
MergedRuns merge_original_runs(const CompareRules& rules, const model::Input& input,
                               const OriginalRun& first, const OriginalRun& second) {
  MergedRuns merged;
  merged.status = first.status;
  merged.removed = first.removed;

  // One stream that is not UTF-8 in either run makes both streams be kept as raw bytes of the
  // first run.
  merged.binary = !is_valid_utf8(first.stdout_bytes) || !is_valid_utf8(first.stderr_bytes) ||
                  !is_valid_utf8(second.stdout_bytes) || !is_valid_utf8(second.stderr_bytes);
  std::optional<NoiseKind> stdout_kind;
  std::optional<NoiseKind> stderr_kind;
  if (merged.binary) {
    merged.stdout_text = first.stdout_bytes;
    merged.stderr_text = first.stderr_bytes;
    if (first.stdout_bytes != second.stdout_bytes) stdout_kind = NoiseKind::Values;
    if (first.stderr_bytes != second.stderr_bytes) stderr_kind = NoiseKind::Values;
  } else {
    MergedText out = merge_noisy_runs(rules, first.stdout_bytes, second.stdout_bytes);
    MergedText err = merge_noisy_runs(rules, first.stderr_bytes, second.stderr_bytes);
    merged.stdout_text = std::move(out.text);
    merged.stderr_text = std::move(err.text);
    stdout_kind = out.kind;
    stderr_kind = err.kind;
  }
  if (stdout_kind) merged.noise.emplace_back("stdout", *stdout_kind);
  if (stderr_kind) merged.noise.emplace_back("stderr", *stderr_kind);

  if (first.effects && second.effects) {
    MergedText effects = merge_noisy_runs(rules, *first.effects, *second.effects);
    merged.effects = std::move(effects.text);
    if (effects.kind) merged.noise.emplace_back("effects", *effects.kind);
  }

  if (!merged.binary) {
    if (normalizer_spans_lines(rules.normalizers, first.stdout_bytes, second.stdout_bytes)) {
      merged.across_lines.emplace_back("stdout");
    }
    if (normalizer_spans_lines(rules.normalizers, first.stderr_bytes, second.stderr_bytes)) {
      merged.across_lines.emplace_back("stderr");
    }
  }

  const WrittenFiles written_first = written_files(input, first.files);
  const WrittenFiles written_second = written_files(input, second.files);
  const auto pairs = pair_files_by_normalized_path(rules, written_first, written_second);
  // Two checks are needed: the sizes reveal an extra file in either run, and the lookup below
  // finds a file without a partner even when the counts agree.
  bool unpaired = written_first.size() != written_second.size();
  bool binary_file_differs = false;
  for (const auto& [path, content] : written_first) {
    const auto partner = pairs.find(path);
    if (partner == pairs.end()) unpaired = true;
    // A file without a partner is merged with itself. It adds no noise but is still normalized and
    // kept.
    const std::string& other =
        partner == pairs.end() ? content : written_second.at(partner->second);
    MergedText file = merge_noisy_runs(rules, content, other);
    const std::string field = "file " + path.string();
    if (file.binary) {
      if (file.kind) binary_file_differs = true;
    } else if (normalizer_spans_lines(rules.normalizers, content, other)) {
      merged.across_lines.push_back(field);
    }
    if (file.kind) merged.noise.emplace_back(field, *file.kind);
    merged.files.emplace(path, std::move(file.text));
  }

  // These are the differences that no wildcard in a text can express: how the run ended, which
  // files exist, and bytes that cannot be merged.
  merged.unstable = !same_ending(first.status, second.status) || first.removed != second.removed ||
                    unpaired || binary_file_differs ||
                    (merged.binary && (first.stdout_bytes != second.stdout_bytes ||
                                       first.stderr_bytes != second.stderr_bytes));
  return merged;
}

// Looks for a long run of letters, digits, "-" and "_" that keeps switching between letters and
// digits. "a1b2c3d4e5f6a7b8" has 16 characters and 15 switches and qualifies, while
// "release-2024-build" has 18 characters but only 2 switches.
bool holds_random_looking_token(std::string_view text) {
  constexpr std::size_t kMinLength = 16;
  // Words and numbers joined by "-" or "_" (a folder name, a version) switch between letters
  // and digits once or twice; an id or a signature switches all along.
  constexpr std::size_t kMinSwitches = 4;
  std::size_t length = 0;
  std::size_t switches = 0;
  int last = 0;  // 1 after a letter, 2 after a digit
  // The extra step past the end supplies a character outside the token set, so a token that closes
  // the text is judged too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    const bool is_digit = c >= '0' && c <= '9';
    const bool is_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (is_digit || is_letter || c == '-' || c == '_') {
      ++length;
      // "-" and "_" add to the length but leave the last class as it was, so "a-b" is no switch
      // and "a-1" is one.
      const int now = is_letter ? 1 : is_digit ? 2 : 0;
      if (now != 0) {
        if (last != 0 && now != last) ++switches;
        last = now;
      }
      continue;
    }
    if (length >= kMinLength && switches >= kMinSwitches) return true;
    length = 0;
    switches = 0;
    last = 0;
  }
  return false;
}

// Searches the merged texts, so a token found here is one the merge left standing. Files that are
// not UTF-8 are passed over.
bool merged_runs_look_random(const MergedRuns& merged) {
  if (merged.binary) return false;
  if (holds_random_looking_token(merged.stdout_text) ||
      holds_random_looking_token(merged.stderr_text))
    return true;
  if (merged.effects && holds_random_looking_token(*merged.effects)) return true;
  return std::ranges::any_of(merged.files, [](const auto& file) {
    return is_valid_utf8(file.second) && holds_random_looking_token(file.second);
  });
}

// Folds one more run into a merged text. If the run already matches under the current wildcards,
// text and kind stay as they are. Otherwise the merged text takes the place of the first run in a
// new merge.
MergedText merge_further_run(const CompareRules& rules, MergedText merged,
                             std::string_view further) {
  if (merged.binary || !is_valid_utf8(further)) return merged;
  const bool unordered = merged.kind == NoiseKind::Order;
  if (!compare_channel_text(rules, merged.text, further, false, unordered, true)) return merged;
  MergedText again = merge_noisy_runs(rules, merged.text, further);
  // The new merge may see only differing values, but the "..." noise found earlier must not be
  // forgotten.
  if (merged.kind == NoiseKind::Lines) again.kind = NoiseKind::Lines;
  return again;
}

void merge_third_run(const CompareRules& rules, const model::Input& input, MergedRuns& merged,
                     const OriginalRun& third) {
  if (merged.binary) return;
  if (!same_ending(merged.status, third.status) || merged.removed != third.removed)
    merged.unstable = true;
  const auto kind_of = [&](const std::string& field) -> std::optional<NoiseKind> {
    for (const auto& [name, kind] : merged.noise)
      if (name == field) return kind;
    return std::nullopt;
  };
  // The new list is built aside because kind_of still reads the old one during the folds. It
  // replaces the old list only at the end.
  std::vector<std::pair<std::string, NoiseKind>> noise;
  const auto fold = [&](const std::string& field, std::string& text, std::string_view further) {
    MergedText again = merge_further_run(rules, {text, kind_of(field), false}, further);
    text = std::move(again.text);
    if (again.kind) noise.emplace_back(field, *again.kind);
  };
  // This check precedes the first fold, so returning here leaves the texts and the noise list
  // untouched.
  if (!is_valid_utf8(third.stdout_bytes) || !is_valid_utf8(third.stderr_bytes)) {
    merged.unstable = true;
    return;
  }
  fold("stdout", merged.stdout_text, third.stdout_bytes);
  fold("stderr", merged.stderr_text, third.stderr_bytes);
  if (merged.effects && third.effects) fold("effects", *merged.effects, *third.effects);
  const WrittenFiles written = written_files(input, third.files);
  if (written.size() != merged.files.size()) merged.unstable = true;
  for (auto& [path, content] : merged.files) {
    const std::string field = "file " + path.string();
    const auto found = written.find(path);
    if (found == written.end() || !is_valid_utf8(content)) {
      // A file that is not folded keeps its earlier kind, which would otherwise vanish with the
      // old list.
      if (const std::optional<NoiseKind> kind = kind_of(field)) noise.emplace_back(field, *kind);
      continue;
    }
    fold(field, content, found->second);
  }
  merged.noise = std::move(noise);
}

namespace {

const Regex& timestamps_pattern() {
  static const Regex pattern = compile_pattern(kTimestampsPattern);
  return pattern;
}

// What may read as the moment of a run: what the `timestamps` normalizer matches, and the
// "29-Dec-2026 13:05" of directory listings (file times of a fresh copy made at the start).
const Regex& moment_pattern() {
  static const Regex pattern =
      compile_pattern(std::string(kTimestampsPattern) +
                      "|\\b\\d{2}-(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{4} "
                      "\\d{2}:\\d{2}(?::\\d{2})?\\b");
  return pattern;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so 399 is subtracted from negative years to round down to the
  // 400-year block.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A block of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives
  // year 1969, block 4, year 369 of it and day 306: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Characters are not checked, so the position must hold digits. Reading stops quietly at the end
// of the text.
unsigned digits_at(std::string_view text, std::size_t at, std::size_t count) {
  unsigned n = 0;
  for (std::size_t i = at; i < at + count && i < text.size(); ++i)
    n = n * 10 + static_cast<unsigned>(text[i] - '0');
  return n;
}

// Seconds since the epoch of the date and time that starts a match, as if in UTC; nothing for
// a time of day alone.
std::optional<std::int64_t> match_seconds(std::string_view match) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  std::size_t time_at = 0;
  // The places of the separators tell the layouts apart, and the minimum lengths guarantee that
  // hour and minute can be read. Here that is 16 characters, as in "2026-12-29T13:05".
  if (match.size() >= 16 && match[4] == '-' && match[7] == '-') {
    year = digits_at(match, 0, 4);
    month = digits_at(match, 5, 2);
    day = digits_at(match, 8, 2);
    time_at = 11;
  } else if (match.size() >= 17 && match[2] == '-' && match[6] == '-') {
    // "29-Dec-2026 13:05"
    const std::size_t name = kMonths.find(match.substr(3, 3));
    if (name == std::string_view::npos) return std::nullopt;
    month = static_cast<unsigned>(name / 3 + 1);
    day = digits_at(match, 0, 2);
    year = digits_at(match, 7, 4);
    time_at = 12;
  } else if (match.size() >= 24 && match[3] == ' ') {
    // "Tue Dec 29 2026 13:05:01 GMT+0000"
    const std::size_t name = kMonths.find(match.substr(4, 3));
    if (name == std::string_view::npos) return std::nullopt;
    // Each name takes three letters, so "Dec" at index 33 gives 33 / 3 + 1 = 12.
    month = static_cast<unsigned>(name / 3 + 1);
    day = digits_at(match, 8, 2);
    year = digits_at(match, 11, 4);
    time_at = 16;
  } else {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  // Seconds and any zone in the match are ignored. The window of 36 hours in reads_as_now is wider
  // than any zone offset.
  const unsigned hour = digits_at(match, time_at, 2);
  const unsigned minute = digits_at(match, time_at + 3, 2);
  return days_from_civil(year, month, day) * 86400 + std::int64_t{hour} * 3600 +
         std::int64_t{minute} * 60;
}

// The seconds into the day of a time of day alone ("13:05:01").
std::optional<std::int64_t> match_time_of_day(std::string_view match) {
  if (match.size() < 8 || match[2] != ':' || match[5] != ':') return std::nullopt;
  // "13:05:01" gives 46800 + 300 + 1 = 47101.
  return std::int64_t{digits_at(match, 0, 2)} * 3600 + std::int64_t{digits_at(match, 3, 2)} * 60 +
         std::int64_t{digits_at(match, 6, 2)};
}

// A match with a date is judged by the date and time together, within 36 hours either way. A time
// of day alone must lie within 10 minutes of the clock, read either as UTC or as local time.
bool reads_as_now(std::string_view match, const RunClock& clock) {
  const std::int64_t now_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock.now.time_since_epoch()).count();
  if (const std::optional<std::int64_t> at = match_seconds(match))
    return std::abs(*at - now_seconds) <= 36 * 3600;
  const std::optional<std::int64_t> of_day = match_time_of_day(match);
  if (!of_day) return false;
  // The remainder of a negative number is negative, so a day is added before the second remainder.
  const auto of_day_at = [](std::int64_t seconds) { return ((seconds % 86400) + 86400) % 86400; };
  const auto near = [&](std::int64_t seconds) {
    const std::int64_t apart = std::abs(*of_day - of_day_at(seconds));
    // Measures the shorter way round midnight: 23:58:00 and 00:03:00 are 86100 seconds apart one
    // way and 300 the other, so they are near.
    return std::min(apart, 86400 - apart) <= 600;
  };
  return near(now_seconds) || near(now_seconds + clock.local_offset.count());
}

}  // namespace

RunClock run_clock_now() {
  RunClock clock{std::chrono::system_clock::now()};
  const std::time_t at = std::chrono::system_clock::to_time_t(clock.now);
  std::tm local{};
  // If the conversion fails, the offset keeps the value that RunClock starts with.
  if (localtime_r(&at, &local) != nullptr)
    clock.local_offset = std::chrono::seconds(local.tm_gmtoff);
  return clock;
}

// Builds the new text aside and swaps it in only after a replacement, so a false result means the
// text is untouched. Matches that are not close to the clock are copied as they stand.
bool wildcard_current_times(std::string& text, const RunClock& clock) {
  if (!is_valid_utf8(text)) return false;
  std::string out;
  std::size_t copied = 0;
  bool replaced = false;
  for (const RegexMatch& match : moment_pattern().find_all(text)) {
    if (!reads_as_now(match.text, clock)) continue;
    out.append(text, copied, match.start - copied);
    out += kWildcard;
    // Copying resumes just after the match. In "at 13:05:01 ok" the match starts at 3, so "at "
    // and the wildcard are written and the rest is taken from 11.
    copied = match.start + match.text.size();
    replaced = true;
  }
  if (!replaced) return false;
  out.append(text, copied);
  text = std::move(out);
  return true;
}

std::vector<std::string> wildcard_current_times_in_runs(MergedRuns& merged, const RunClock& clock) {
  std::vector<std::string> changed;
  if (merged.binary) return changed;
  std::map<std::string, NoiseKind> kinds(merged.noise.begin(), merged.noise.end());
  // The map sorts by name, so the order of the fields is kept separately for rebuilding the noise
  // list.
  std::vector<std::string> order;
  const auto visit = [&](const std::string& field, std::string& text) {
    // Recorded before the early returns, so that a field left unchanged keeps its place and its
    // kind.
    order.push_back(field);
    const auto kind = kinds.find(field);
    // Text with order noise is kept whole, so its times are left alone.
    if (kind != kinds.end() && kind->second == NoiseKind::Order) return;
    if (!wildcard_current_times(text, clock)) return;
    changed.push_back(field);
    // A field that had no noise now holds a wildcard and needs a kind. An earlier kind, such as
    // Lines, stays.
    if (kind == kinds.end()) kinds.emplace(field, NoiseKind::Values);
  };
  visit("stdout", merged.stdout_text);
  visit("stderr", merged.stderr_text);
  if (merged.effects) visit("effects", *merged.effects);
  for (auto& [path, content] : merged.files) {
    if (is_valid_utf8(content)) {
      visit("file " + path.string(), content);
    } else {
      // Not searched for times, but listed so that its noise survives the rebuild.
      order.push_back("file " + path.string());
    }
  }
  if (changed.empty()) return changed;
  std::vector<std::pair<std::string, NoiseKind>> noise;
  for (const std::string& field : order)
    if (const auto kind = kinds.find(field); kind != kinds.end())
      noise.emplace_back(field, kind->second);
  merged.noise = std::move(noise);
  return changed;
}

bool differ_beyond_dates(const CompareRules& rules, std::string_view first,
                         std::string_view second) {
  // The pattern is added to a copy, after the rules' own normalizers. Dates it matches then read
  // alike in both runs, and a kind that is still set comes from some other difference, a change of
  // order included.
  CompareRules dated = rules;
  dated.normalizers.push_back(timestamps_pattern());
  return merge_noisy_runs(dated, first, second).kind.has_value();
}

bool dates_differ(const CompareRules& rules, std::string_view first, std::string_view second) {
  if (!is_valid_utf8(first) || !is_valid_utf8(second)) return false;
  const Regex& timestamps = timestamps_pattern();
  const auto dates = [&](std::string_view text) {
    const std::string normalized = apply_normalizers(rules.normalizers, text).text;
    // The matches are copied into strings because the normalized text ends with this call.
    std::vector<std::string> found;
    for (const RegexMatch& match : timestamps.find_all(normalized))
      found.emplace_back(match.text);
    return found;
  };
  const std::vector<std::string> one = dates(first);
  const std::vector<std::string> two = dates(second);
  // Dates are compared in order of appearance, and a different number of them also counts as a
  // difference.
  return (!one.empty() || !two.empty()) && one != two;
}

}  // namespace zelvane::app_record
