/*
 * Finds the first place where two texts of a channel part ways, trying the most specific
 * description first. Bytes that are not UTF-8 yield only lengths, and two JSON containers yield a
 * position within the value. Other text is compared through a line edit script whose first unequal
 * step decides the kind. The line views point into the prepared texts, so those strings must stay
 * unchanged until the end.
 */
#include "app_compare/locate.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app_compare/compare.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "diffing/mismatch_location.h"
#include "json/read.h"

namespace zelvane::app_record {
namespace {

// A bare number or string also parses as JSON, but yields nothing here so that it is compared as
// text. A parse error means the same.
std::optional<json::Value> try_parse_container(std::string_view text) {
  try {
    json::Value value = json::parse(text);
    if (value.is_object() || value.is_array()) return value;
  } catch (const Error&) {
  }
  return std::nullopt;
}

// Empty text counts as ended, so it does not differ from text with a final line break here.
bool ends_like_a_line(std::string_view text) {
  return text.empty() || text.back() == '\n';
}

}  // namespace

diffing::At locate_channel_difference(const CompareRules& rules, std::string_view expected,
                                      std::string_view actual, bool binary, bool unordered,
                                      bool wild) {
  if (binary || !is_valid_utf8(expected) || !is_valid_utf8(actual)) {
    diffing::At at = diffing::at_with_kind("binary");
    at.expected_len = expected.size();
    at.actual_len = actual.size();
    return at;
  }
  PreparedTexts texts = prepare_channel_texts(rules, expected, actual, wild);
  if (unordered) {
    texts.expected = any_order_json_text(texts.expected);
    texts.actual = any_order_json_text(texts.actual);
  }
  {
    std::optional<json::Value> expected_value = try_parse_container(texts.expected);
    std::optional<json::Value> actual_value =
        expected_value ? try_parse_container(texts.actual) : std::nullopt;
    if (expected_value && actual_value) {
      diffing::At at = diffing::value_difference_from_root(*expected_value, *actual_value);
      if (texts.protected_wildcards && at.context) {
        at.context->expected = restore_wildcards(at.context->expected);
        at.context->actual = restore_wildcards(at.context->actual);
      }
      return at;
    }
  }

  std::vector<std::string_view> e = text_lines(texts.expected);
  std::vector<std::string_view> a = text_lines(texts.actual);
  if (unordered) {
    std::ranges::sort(e);
    std::ranges::sort(a);
  }
  const std::vector<LineEdit> script =
      line_edit_script(e, a, [&](std::string_view x, std::string_view y) {
        return line_match(rules.float_tolerance, x, y);
      });

  diffing::At at;
  const auto first = std::ranges::find_if(
      script, [](const LineEdit& step) { return step.op != LineEdit::Op::Equal; });
  // With no unequal step the lines match, so what is left is the final line break or a difference
  // that the lines do not show.
  if (first == script.end()) {
    at.kind = ends_like_a_line(texts.expected) != ends_like_a_line(texts.actual)
                  ? "trailing newline"
                  : "text";
    // Empty expected text has no lines, yet the position still starts at 1.
    at.line = std::max<std::uint64_t>(e.size(), 1);
  } else if (first->op == LineEdit::Op::ActualOnly) {
    at.kind = "lines added";
    at.line = first->actual + 1;
  } else {
    // An actual-only step before the next equal one pairs the expected line with that line.
    std::optional<std::size_t> partner;
    for (auto step = first + 1; step != script.end() && step->op != LineEdit::Op::Equal; ++step) {
      if (step->op == LineEdit::Op::ActualOnly) {
        partner = step->actual;
        break;
      }
    }
    const std::size_t i = first->expected;
    if (!partner) {
      at.kind = "lines missing";
      at.line = i + 1;
    } else {
      const std::string_view line = e[i];
      // Only the part before the first wildcard can be compared literally. Without a wildcard,
      // find gives npos and substr keeps the whole line.
      const std::string_view literal_start = line.substr(0, line.find(kWildcard));
      const diffing::At located =
          diffing::locate_text_difference("text", literal_start, a[*partner]);
      at.kind = "text";
      at.line = i + 1;
      at.column = located.column;
      // Each earlier line adds its length plus one for its line break. For "é" before a difference
      // at the second character of "xyz", that is 2 characters and 3 bytes, then 1 more of each: 3
      // and 4.
      std::uint64_t chars_before = 0;
      std::uint64_t bytes_before = 0;
      for (std::size_t k = 0; k < i; ++k) {
        chars_before += char_count(e[k]) + 1;
        bytes_before += e[k].size() + 1;
      }
      diffing::Offset offset;
      if (located.offset) offset = *located.offset;
      offset.char_ += chars_before;
      offset.byte += bytes_before;
      at.offset = offset;
      at.context = located.context;
      if (texts.protected_wildcards && at.context) {
        at.context->expected = restore_wildcards(at.context->expected);
        at.context->actual = restore_wildcards(at.context->actual);
      }
    }
  }
  at.expected_len = char_count(texts.expected);
  at.actual_len = char_count(texts.actual);
  return at;
}

}  // namespace zelvane::app_record
