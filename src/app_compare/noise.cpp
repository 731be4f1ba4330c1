#include "app_compare/noise.h"

#include <algorithm>

#include "app_compare/compare.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "patterns/pattern_syntax.h"

namespace zelvane::app_record {
namespace {

constexpr std::string_view kEllipsisLine = "...";

bool is_word_token(std::string_view token) {
  if (token.empty()) return false;
  const DecodedChar c = decode_utf8(token, 0);
  return is_alphabetic(c.code_point) || is_numeric(c.code_point);
}

// The same way of ending (exit, signal, time-out) and, for an exit, the same code.
bool same_ending(const std::optional<process::ExitStatus>& a,
                 const std::optional<process::ExitStatus>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if (a->code() || b->code()) return a->code() == b->code();
  return true;
}

// The run's files that are not one of the case's input files with the same bytes.
WrittenFiles written_files(const model::Input& input, const WrittenFiles& files) {
  WrittenFiles written;
  for (const auto& [path, content] : files) {
    bool same_as_input = false;
    for (const auto& [input_path, input_content] : input.files) {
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

std::vector<std::string_view> split_line_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < line.size()) {
    const size_t start = i;
    DecodedChar c = decode_utf8(line, i);
    i += std::max<size_t>(c.length, 1);
    if (is_alphabetic(c.code_point) || is_numeric(c.code_point)) {
      while (i < line.size()) {
        c = decode_utf8(line, i);
        if (!is_alphabetic(c.code_point) && !is_numeric(c.code_point)) break;
        i += std::max<size_t>(c.length, 1);
      }
    }
    tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

std::string merge_line_tokens(std::string_view first, std::string_view second) {
  const std::vector<std::string_view> a = split_line_tokens(first);
  const std::vector<std::string_view> b = split_line_tokens(second);
  std::string out;
  if (a.size() == b.size()) {
    const size_t n = a.size();
    for (size_t k = 0; k < n; ++k) {
      if (a[k] != b[k]) {
        if (!out.ends_with(kWildcard)) out += kWildcard;
        continue;
      }
      if (is_word_token(a[k])) {
        out += a[k];
        continue;
      }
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
  while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  for (size_t k = 0; k < prefix; ++k)
    out += a[k];
  out += kWildcard;
  for (size_t k = a.size() - suffix; k < a.size(); ++k)
    out += a[k];
  return out;
}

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

MergedText merge_noisy_runs(const CompareRules& rules, std::string_view first,
                            std::string_view second) {
  MergedText merged;
  if (!is_valid_utf8(first) || !is_valid_utf8(second)) {
    merged.text = std::string(first);
    if (first != second) merged.kind = NoiseKind::Values;
    merged.binary = true;
    return merged;
  }
  std::string a = apply_normalizers(rules.normalizers, first).text;
  std::string b = apply_normalizers(rules.normalizers, second).text;
  if (a == b || (rules.key_order && canonical_text(true, a) == canonical_text(true, b))) {
    merged.text = std::move(a);
    return merged;
  }
  {
    std::vector<std::string_view> lines_a = text_lines(a);
    std::vector<std::string_view> lines_b = text_lines(b);
    if (lines_a.size() == lines_b.size()) {
      std::ranges::sort(lines_a);
      std::ranges::sort(lines_b);
      if (lines_a == lines_b) {
        merged.text = std::move(a);
        merged.kind = NoiseKind::Order;
        return merged;
      }
    }
  }
  const std::vector<std::string_view> pieces_a = split_on(a, '\n');
  const std::vector<std::string_view> pieces_b = split_on(b, '\n');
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
        merge_pending_lines(output, pending_a, pending_b);
        output.emplace_back(pieces_a[step.expected]);
        break;
    }
  }
  merge_pending_lines(output, pending_a, pending_b);
  merged.text = join(output, "\n");
  merged.kind = has_ellipsis_line(merged.text) ? NoiseKind::Lines : NoiseKind::Values;
  return merged;
}

MergedRuns merge_original_runs(const CompareRules& rules, const model::Input& input,
                               const OriginalRun& first, const OriginalRun& second) {
  MergedRuns merged;
  merged.status = first.status;
  merged.removed = first.removed;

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
  bool unpaired = written_first.size() != written_second.size();
  bool binary_file_differs = false;
  for (const auto& [path, content] : written_first) {
    const auto partner = pairs.find(path);
    if (partner == pairs.end()) unpaired = true;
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

  merged.unstable = !same_ending(first.status, second.status) || first.removed != second.removed ||
                    unpaired || binary_file_differs ||
                    (merged.binary && (first.stdout_bytes != second.stdout_bytes ||
                                       first.stderr_bytes != second.stderr_bytes));
  return merged;
}

namespace {

const Regex& timestamps_pattern() {
  static const Regex pattern = compile_pattern(kTimestampsPattern);
  return pattern;
}

}  // namespace

bool differ_beyond_dates(const CompareRules& rules, std::string_view first,
                         std::string_view second) {
  CompareRules dated = rules;
  dated.normalizers.push_back(timestamps_pattern());
  return merge_noisy_runs(dated, first, second).kind.has_value();
}

bool dates_differ(const CompareRules& rules, std::string_view first, std::string_view second) {
  if (!is_valid_utf8(first) || !is_valid_utf8(second)) return false;
  const Regex& timestamps = timestamps_pattern();
  const auto dates = [&](std::string_view text) {
    const std::string normalized = apply_normalizers(rules.normalizers, text).text;
    std::vector<std::string> found;
    for (const RegexMatch& match : timestamps.find_all(normalized))
      found.emplace_back(match.text);
    return found;
  };
  const std::vector<std::string> one = dates(first);
  const std::vector<std::string> two = dates(second);
  return (!one.empty() || !two.empty()) && one != two;
}

}  // namespace zelvane::app_record
