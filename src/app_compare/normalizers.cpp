#include "app_compare/normalizers.h"

#include <fmt/format.h>

#include <utility>

#include "app_compare/float_files.h"
#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "patterns/pattern_syntax.h"
#include "tolerance/tolerance.h"

namespace zelvane::app_record {
namespace {

constexpr std::string_view kWildcardText = "[..]";
constexpr std::string_view kBuiltinNames = "timestamps, uuids, key-order";

// Parses `text` as one JSON document, or nothing.
std::optional<json::Value> try_parse_json(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool starts_like_json(std::string_view text) {
  const std::string_view trimmed = trim(text);
  return trimmed.starts_with('[') || trimmed.starts_with('{');
}

}  // namespace

CompareRules compile_normalizers(const model::Config& config) {
  CompareRules rules;
  // (name, pattern) in the order they apply.
  std::vector<std::pair<std::string, std::string_view>> patterns;
  for (const std::string& name : config.normalize) {
    if (name == "timestamps") {
      patterns.emplace_back(name, kTimestampsPattern);
    } else if (name == "uuids") {
      patterns.emplace_back(name, kUuidsPattern);
    } else if (name == "key-order") {
      rules.key_order = true;
    } else {
      bail("unknown normalizer `{}`: use {} or define it as `name=regex`", name, kBuiltinNames);
    }
  }
  for (const auto& [name, pattern] : config.normalizers)
    patterns.emplace_back(name, pattern);
  rules.normalizers.reserve(patterns.size());
  for (const auto& [name, pattern] : patterns) {
    rules.normalizers.push_back(
        with_context([&] { return compile_pattern(pattern); },
                     [&] { return fmt::format("normalizer `{}`: {}", name, pattern); }));
  }
  if (config.float_tolerance) {
    rules.float_tolerance = tolerance::float_tolerance_check(*config.float_tolerance, true);
  }
  for (const auto& [file, width] : float_file_widths(config.float_files))
    rules.float_files[file.string()] = width;
  rules.unordered = config.unordered;
  return rules;
}

Normalized apply_normalizers(const std::vector<Regex>& normalizers, std::string_view text) {
  Normalized result{std::string(text), false};
  for (const Regex& normalizer : normalizers) {
    const std::vector<RegexMatch> matches = normalizer.find_all(result.text);
    if (matches.empty()) continue;
    std::string out;
    out.reserve(result.text.size());
    size_t copied = 0;
    for (const RegexMatch& match : matches) {
      out.append(result.text, copied, match.start - copied);
      out.append(kWildcardText);
      if (match.text.find('\n') != std::string_view::npos) result.spanned_lines = true;
      copied = match.end;
    }
    out.append(result.text, copied);
    result.text = std::move(out);
  }
  return result;
}

bool normalizer_spans_lines(const std::vector<Regex>& normalizers, std::string_view first,
                            std::string_view second) {
  if (is_valid_utf8(first) && apply_normalizers(normalizers, first).spanned_lines) return true;
  return is_valid_utf8(second) && apply_normalizers(normalizers, second).spanned_lines;
}

std::string canonical_text(bool key_order, std::string_view text) {
  if (!key_order) return std::string(text);
  if (starts_like_json(text)) {
    if (std::optional<json::Value> whole = try_parse_json(text)) {
      return json::to_pretty_string(sort_json_keys(std::move(*whole))) + "\n";
    }
  }
  std::string out;
  bool first = true;
  for (const std::string_view piece : split_on(text, '\n')) {
    if (!first) out.push_back('\n');
    first = false;
    if (starts_like_json(piece)) {
      if (std::optional<json::Value> value = try_parse_json(piece)) {
        out += json::to_string(sort_json_keys(std::move(*value)));
        continue;
      }
    }
    out.append(piece);
  }
  return out;
}

json::Value sort_json_keys(json::Value value) {
  return json::sort_keys(std::move(value));
}

std::map<std::filesystem::path, std::filesystem::path> pair_files_by_normalized_path(
    const CompareRules& rules, const WrittenFiles& first, const WrittenFiles& second) {
  std::map<std::filesystem::path, std::filesystem::path> pairs;
  std::map<std::string, std::vector<std::filesystem::path>> groups;  // normalized text to files
  for (const auto& [path, content] : first) {
    if (second.contains(path)) {
      pairs.emplace(path, path);
      continue;
    }
    const std::string text = path.string();
    if (!is_valid_utf8(text)) continue;
    Normalized normalized = apply_normalizers(rules.normalizers, text);
    if (normalized.text != text) groups[std::move(normalized.text)].push_back(path);
  }
  if (groups.empty()) return pairs;
  // The second set's unpaired files by their normalized path text, in their order.
  std::map<std::string, std::vector<std::filesystem::path>> candidates;
  for (const auto& [path, content] : second) {
    if (first.contains(path)) continue;  // paired with itself above
    const std::string text = path.string();
    if (!is_valid_utf8(text)) continue;
    std::string normalized = apply_normalizers(rules.normalizers, text).text;
    if (groups.contains(normalized)) candidates[std::move(normalized)].push_back(path);
  }
  for (const auto& [text, files] : groups) {
    const auto found = candidates.find(text);
    if (found == candidates.end()) continue;
    const size_t count = std::min(files.size(), found->second.size());
    for (size_t i = 0; i < count; ++i)
      pairs.emplace(files[i], found->second[i]);
  }
  return pairs;
}

const Regex& run_folder_name_pattern() {
  static const Regex pattern("zelvane-app-(\\w+)-\\d+-\\d+");
  return pattern;
}

}  // namespace zelvane::app_record
