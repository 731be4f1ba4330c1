/*
 * Decides whether an output channel matches its recording and words the difference when it does
 * not. compare_channel_text compares bytes when the content is binary or not UTF-8; otherwise it
 * prepares both texts, picks the ordered or the any-order comparison, and renders a line
 * difference on a mismatch. line_match is the line test shared by the ordered match and the
 * rendered difference, so both judge a pair of lines alike. Lines are handled as views into the
 * prepared texts, which must outlive them. Protected wildcards stay placeholders until the
 * finished difference is restored.
 */
#include "app_compare/compare.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "app_compare/any_order.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "json/write.h"
#include "tolerance/tolerance.h"

namespace zelvane::app_record {
namespace {

constexpr std::string_view kEllipsisLine = "...";
constexpr std::string_view kElided = "  \xe2\x8b\xae\n";  // U+22EE
// Counted in script steps on each side of a change: a change at step 9 keeps steps 6 to 12.
constexpr size_t kContextSteps = 3;

// Unlike ends_like_a_line, this is false for an empty text, so "" and "\n" count as different in
// compare_channel_text.
bool ends_with_line_break(std::string_view text) {
  return !text.empty() && text.back() == '\n';
}

// As the difference texts count it: an empty text ends at a line break.
bool ends_like_a_line(std::string_view text) {
  // For "" against "\n" both sides give true, so the difference is just one added empty line with
  // no note on the trailing newline.
  return text.empty() || text.back() == '\n';
}

// Whether the expected lines, "..." lines taking any run of actual lines, take exactly the
// actual lines. Two rows of a table over (expected line, actual position), from the last
// expected line up.
bool ordered_lines_match(std::span<const std::string_view> expected,
                         std::span<const std::string_view> actual,
                         std::optional<double> tolerance) {
  const size_t m = actual.size();
  // Without a "..." line each expected line has one possible partner, so a single pass is enough
  // and no table is built.
  if (std::ranges::find(expected, kEllipsisLine) == expected.end()) {
    if (expected.size() != m) return false;
    for (size_t i = 0; i < m; ++i)
      if (!line_match(tolerance, expected[i], actual[i])) return false;
    return true;
  }
  // After each expected line is done, next[i] tells whether the expected lines from there on take
  // exactly the actual lines from i on. A row depends only on the one below it, so two rows
  // replace the full table.
  std::vector<char> next(m + 1, 0);  // the row of the expected line after this one
  std::vector<char> row(m + 1, 0);
  next[m] = 1;  // past the last expected line only the end of the actual lines holds
  for (size_t e = expected.size(); e-- > 0;) {
    if (expected[e] == kEllipsisLine) {
      // A "..." line either takes nothing, next[i], or takes actual line i and goes on, row[i +
      // 1]. The second case is why i must run downwards. At the end of the actual lines only
      // taking nothing is left.
      row[m] = next[m];
      for (size_t i = m; i-- > 0;)
        row[i] = next[i] || row[i + 1];
    } else {
      // An ordinary line needs an actual line to take, so the end position fails. It must be
      // written each time because the swap hands back an old row. Below, next[i + 1] is tested
      // first to spare the line comparison where the rest cannot match.
      row[m] = 0;
      for (size_t i = 0; i < m; ++i)
        row[i] = next[i + 1] && line_match(tolerance, expected[e], actual[i]);
    }
    std::swap(row, next);
  }
  // The last swap left the row of the first expected line in `next`. For "start", "...", "end"
  // against "start", "end" the rows are 0 1 0, then 1 1 0, then 1 0 0, so position 0 holds and the
  // texts match.
  return next[0] != 0;
}

// A field whose order the original's own runs disagreed on: a whole JSON document is compared
// with its arrays and members in any order, other text line by line in any order (each JSON
// line with its arrays and members in any order too).
std::optional<std::string> compare_in_any_order(std::optional<double> tolerance,
                                                std::string_view expected,
                                                std::string_view actual) {
  // The actual text is parsed only when the expected one is JSON. If either is not, both go to the
  // line comparison below.
  const std::optional<json::Value> e = any_order_json(expected);
  const std::optional<json::Value> a = e ? any_order_json(actual) : std::nullopt;
  if (e && a) {
    // The whole document passes through line_match as one text, so wildcards and the tolerance
    // apply inside it, and one "[..]" anywhere in the expected document turns the tolerance off
    // for all of it. The pretty form serves only the difference text.
    if (line_match(tolerance, json::to_string(*e), json::to_string(*a))) return std::nullopt;
    return std::string(kAnyOrderHeading) + render_line_diff(json::to_pretty_string(*e) + "\n",
                                                            json::to_pretty_string(*a) + "\n",
                                                            tolerance);
  }
  return compare_lines_any_order(tolerance, any_order_json_text(expected),
                                 any_order_json_text(actual));
}

}  // namespace

// The result points into `text`, so the caller must keep that storage alive. Only one final break
// goes: "a\n\n" gives "a" and an empty line.
std::vector<std::string_view> text_lines(std::string_view text) {
  if (text.empty()) return {};
  if (text.back() == '\n') text.remove_suffix(1);
  return split_on(text, '\n');
}

bool has_ellipsis_line(std::string_view text) {
  const std::vector<std::string_view> lines = text_lines(text);
  return std::ranges::find(lines, kEllipsisLine) != lines.end();
}

bool has_wildcards(std::string_view text) {
  return text.find(kWildcard) != std::string_view::npos || has_ellipsis_line(text);
}

std::string protect_wildcards(std::string_view text) {
  // Marks already in the text must be doubled first; done later, this would also double the marks
  // that the placeholders bring in. Doubling keeps a mark followed by "1" in the input distinct
  // from a protected "[..]".
  std::string doubled = replace_all(text, kProtectMark, fmt::format("{0}{0}", kProtectMark));
  std::string out = replace_all(doubled, kWildcard, fmt::format("{}1", kProtectMark));
  if (!has_ellipsis_line(out)) return out;
  std::string joined;
  bool first = true;
  // Split directly and not with text_lines, so that a final line break survives: "a\n...\n" gives
  // a last empty piece, and joining writes the break before it.
  for (const std::string_view piece : split_on(out, '\n')) {
    if (!first) joined.push_back('\n');
    first = false;
    if (piece == kEllipsisLine) {
      joined += kProtectMark;
      joined.push_back('2');
    } else {
      joined.append(piece);
    }
  }
  return joined;
}

// Reads from left to right and consumes a mark together with the character after it. A doubled
// mark followed by "1" thus comes back as one mark and "1", not as a wildcard.
std::string restore_wildcards(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!text.substr(i).starts_with(kProtectMark)) {
      out.push_back(text[i++]);
      continue;
    }
    i += kProtectMark.size();
    // A mark with nothing after it is kept as it stands.
    if (i >= text.size()) {
      out += kProtectMark;
      break;
    }
    // The character after the mark may take several bytes, as the mark itself does, so it is taken
    // whole. A length of 0 counts as one byte, which keeps the loop moving forward.
    const size_t length = utf8_sequence_length(text.substr(i));
    const std::string_view next = text.substr(i, length == 0 ? 1 : length);
    if (next == "1") {
      out += kWildcard;
    } else if (next == "2") {
      out += kEllipsisLine;
    } else {
      out += next;
    }
    i += next.size();
  }
  return out;
}

// The arguments are not interchangeable: the first is the pattern, and a "[..]" in the actual line
// is plain text.
bool line_match(std::optional<double> tolerance, std::string_view expected,
                std::string_view actual) {
  if (wildcard_match(expected, actual)) return true;
  return tolerance && expected.find(kWildcard) == std::string_view::npos &&
         tolerance::numbers_match_within_tolerance(expected, actual, *tolerance);
}

std::vector<LineEdit> line_edit_script(std::span<const std::string_view> expected,
                                       std::span<const std::string_view> actual,
                                       const LinePredicate& same) {
  // Equal lines at both ends are taken off first, which keeps the table below as small as the
  // changed middle.
  const size_t shorter = std::min(expected.size(), actual.size());
  size_t prefix = 0;
  while (prefix < shorter && same(expected[prefix], actual[prefix]))
    ++prefix;
  size_t suffix = 0;
  // The bound leaves out lines already in the prefix, so no line is used twice. For "a" against
  // "a", "a" the prefix takes the only expected line, the suffix stays 0 and the second actual
  // line becomes an insertion.
  while (suffix < shorter - prefix &&
         same(expected[expected.size() - 1 - suffix], actual[actual.size() - 1 - suffix])) {
    ++suffix;
  }
  const std::span<const std::string_view> e =
      expected.subspan(prefix, expected.size() - prefix - suffix);
  const std::span<const std::string_view> a =
      actual.subspan(prefix, actual.size() - prefix - suffix);
  const size_t n = e.size();
  const size_t m = a.size();

  std::vector<LineEdit> script;
  script.reserve(prefix + n + m + suffix);
  for (size_t i = 0; i < prefix; ++i)
    script.push_back({LineEdit::Op::Equal, i, i});
  // The bound limits memory as well as time: 2000 by 2000 lines still get a table, with about 20
  // MB in the two vectors, while 2001 by 2001 do not.
  if (n * m > kMaxScriptCells) {
    for (size_t i = 0; i < n; ++i)
      script.push_back({LineEdit::Op::ExpectedOnly, prefix + i, 0});
    for (size_t j = 0; j < m; ++j)
      script.push_back({LineEdit::Op::ActualOnly, 0, prefix + j});
  } else {
    // lcs[i * (m + 1) + j]: the longest common subsequence of e[i..] and a[j..].
    const size_t width = m + 1;
    // The extra row and column stay 0 and stand for a side that is used up, so the fill below
    // needs no special case at the edges.
    std::vector<std::uint32_t> lcs((n + 1) * width, 0);
    // Keeps each answer of `same`, so the walk below need not call it again.
    std::vector<char> equal(n * m, 0);
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        const bool match = same(e[i], a[j]);
        equal[i * m + j] = match;
        lcs[i * width + j] = match ? lcs[(i + 1) * width + j + 1] + 1
                                   : std::max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
      }
    }
    size_t i = 0;
    size_t j = 0;
    // Walks from the top left, taking a matching pair at once and otherwise stepping to the side
    // with the longer remaining subsequence, until both sides are used up.
    while (i < n || j < m) {
      if (i < n && j < m && equal[i * m + j]) {
        script.push_back({LineEdit::Op::Equal, prefix + i, prefix + j});
        ++i;
        ++j;
      } else if (i < n && (j == m || lcs[(i + 1) * width + j] >= lcs[i * width + j + 1])) {
        // Also reached on a tie: for "b" against "x" both remainders are 0, so "b" is deleted
        // before "x" is inserted.
        script.push_back({LineEdit::Op::ExpectedOnly, prefix + i, 0});
        ++i;
      } else {
        script.push_back({LineEdit::Op::ActualOnly, 0, prefix + j});
        ++j;
      }
    }
  }
  // The two sides may differ in length, so each index counts from its own end: with 3 and 4 lines
  // and a suffix of 1 the pair is 2 and 3.
  for (size_t k = 0; k < suffix; ++k) {
    script.push_back(
        {LineEdit::Op::Equal, expected.size() - suffix + k, actual.size() - suffix + k});
  }
  return script;
}

std::string render_line_diff(std::string_view expected, std::string_view actual,
                             std::optional<double> tolerance) {
  const std::vector<std::string_view> e = text_lines(expected);
  const std::vector<std::string_view> a = text_lines(actual);
  // With line_match as the predicate, a line that fits only through a wildcard or the tolerance
  // counts as equal and is not shown as a change.
  const std::vector<LineEdit> script = line_edit_script(
      e, a, [&](std::string_view x, std::string_view y) { return line_match(tolerance, x, y); });
  // Distance from each step to the nearest step that is not equal, capped.
  const size_t count = script.size();
  std::vector<bool> near_change(count, false);
  for (size_t k = 0; k < count; ++k) {
    if (script[k].op == LineEdit::Op::Equal) continue;
    // The test keeps the unsigned subtraction from wrapping near the start. `count - 1` below
    // cannot wrap, since the loop body runs only when there is a step.
    const size_t from = k >= kContextSteps ? k - kContextSteps : 0;
    const size_t to = std::min(count - 1, k + kContextSteps);
    for (size_t x = from; x <= to; ++x)
      near_change[x] = true;
  }
  std::string out;
  bool in_elided_run = false;
  for (size_t k = 0; k < count; ++k) {
    const LineEdit& step = script[k];
    switch (step.op) {
      case LineEdit::Op::ExpectedOnly:
        out += fmt::format("- {}\n", e[step.expected]);
        in_elided_run = false;
        break;
      case LineEdit::Op::ActualOnly:
        out += fmt::format("+ {}\n", a[step.actual]);
        in_elided_run = false;
        break;
      case LineEdit::Op::Equal:
        if (near_change[k]) {
          // Context shows the actual line, so an expected "took [..] ms" appears as "took 15 ms".
          out += fmt::format("  {}\n", a[step.actual]);
          in_elided_run = false;
        } else if (!in_elided_run) {
          out += kElided;
          in_elided_run = true;
        }
        break;
    }
  }
  // This can be the only difference: "ok\n" and "ok" have the same lines, so without the note the
  // text would name no change.
  if (ends_like_a_line(expected) != ends_like_a_line(actual)) {
    out += fmt::format("(trailing newline: expected {}, got {})\n", ends_like_a_line(expected),
                       ends_like_a_line(actual));
  }
  return out;
}

PreparedTexts prepare_channel_texts(const CompareRules& rules, std::string_view expected,
                                    std::string_view actual, bool wild) {
  PreparedTexts texts;
  texts.expected = canonical_text(
      rules.key_order,
      apply_normalizers(rules.normalizers, relative_to_repository(rules, expected)).text);
  texts.actual = canonical_text(
      rules.key_order,
      apply_normalizers(rules.normalizers, relative_to_repository(rules, actual)).text);
  // Protection comes last so that it also covers wildcards the normalizers put in. A replaced
  // value then is the same placeholder on both sides and compares as equal text.
  if (!wild) {
    texts.expected = protect_wildcards(texts.expected);
    texts.actual = protect_wildcards(texts.actual);
    texts.protected_wildcards = true;
  }
  return texts;
}

std::optional<std::string> compare_channel_text(const CompareRules& rules,
                                                std::string_view expected, std::string_view actual,
                                                bool binary, bool unordered, bool wild) {
  // One side that is not valid UTF-8 is enough for the byte comparison, because the preparation
  // below requires valid UTF-8 of both. No normalizer or tolerance applies on this path.
  if (binary || !is_valid_utf8(expected) || !is_valid_utf8(actual)) {
    if (expected == actual) return std::nullopt;
    return fmt::format("binary content differs ({} bytes expected, {} bytes got)\n",
                       expected.size(), actual.size());
  }
  const PreparedTexts texts = prepare_channel_texts(rules, expected, actual, wild);
  std::optional<std::string> difference;
  // text_lines drops the final line break, so the ordered match could not see this difference. The
  // check uses the prepared texts because putting JSON in key order can remove it.
  if (ends_with_line_break(texts.expected) != ends_with_line_break(texts.actual)) {
    difference = render_line_diff(texts.expected, texts.actual, rules.float_tolerance);
  } else if (unordered) {
    difference = compare_in_any_order(rules.float_tolerance, texts.expected, texts.actual);
  } else if (!ordered_lines_match(text_lines(texts.expected), text_lines(texts.actual),
                                  rules.float_tolerance)) {
    // The edit script knows no "..." lines: one that could stand for several lines is shown as "-
    // ..." unless the actual text has that very line.
    difference = render_line_diff(texts.expected, texts.actual, rules.float_tolerance);
  }
  // Restored only after rendering, so the comparison sees placeholders and the reader sees the
  // wildcards as written.
  if (difference && texts.protected_wildcards) difference = restore_wildcards(*difference);
  return difference;
}

}  // namespace zelvane::app_record
