/*
 * Turns the comparison settings of a config into compiled rules and brings texts into forms in
 * which two runs can be compared. compile_normalizers builds the rules once, set_repository_roots
 * adds the paths to shorten, and the other functions only read what they are given. Regex matches
 * become wildcards, paths inside the repository become relative, and JSON is rewritten with sorted
 * keys or, in the any-order form, with sorted arrays as well. The JSON functions try the whole
 * text as one document first and fall back to single lines. Written files are paired through the
 * same normalizers, applied to their paths.
 */
#include "app_compare/normalizers.h"

#include <fmt/format.h>

#include <algorithm>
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
  // Text that does not parse is an ordinary answer here, on which callers fall back to lines or to
  // the bytes as they are. Exceptions of other types still pass through.
  try {
    return json::parse(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Keeps bare numbers and quoted strings, which are valid JSON too, away from the parser, so that
// such lines keep their bytes. It also spares ordinary lines a failed parse.
bool starts_like_json(std::string_view text) {
  const std::string_view trimmed = trim(text);
  return trimmed.starts_with('[') || trimmed.starts_with('{');
}

}  // namespace

CompareRules compile_normalizers(const model::Config& config) {
  CompareRules rules;
  // (name, pattern) in the order they apply.
  std::vector<std::pair<std::string, std::string_view>> patterns;
  // The order matters, since each pattern later runs over the text the earlier ones left.
  // "key-order" adds no pattern, only a flag. The views in the list point at constants or at
  // strings of `config`, which outlives it.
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
    // A bad regex is reported with the normalizer's name and pattern, as the compile error alone
    // would not tell which setting to correct.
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
    // Match offsets refer to the current text, so the new one is built apart and put in place only
    // after the last match. For "at 10:00:01\n" the match spans 3 to 11: "at " is copied, the
    // wildcard added, and the line break follows as the rest.
    const std::vector<RegexMatch> matches = normalizer.find_all(result.text);
    if (matches.empty()) continue;
    std::string out;
    out.reserve(result.text.size());
    size_t copied = 0;
    for (const RegexMatch& match : matches) {
      out.append(result.text, copied, match.start - copied);
      out.append(kWildcardText);
      // Stays set once any normalizer has matched across a line break, whatever later ones do.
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
  // The validity check comes first because apply_normalizers requires UTF-8. The second text is
  // looked at only if the first gave no such match.
  if (is_valid_utf8(first) && apply_normalizers(normalizers, first).spanned_lines) return true;
  return is_valid_utf8(second) && apply_normalizers(normalizers, second).spanned_lines;
}

void set_repository_roots(CompareRules& rules, const std::filesystem::path& given,
                          const std::filesystem::path& resolved) {
  std::vector<std::string> roots;
  // If the given path cannot be made absolute, the result is an empty path, which the length check
  // below drops without an error.
  std::error_code ec;
  for (const std::filesystem::path& path : {std::filesystem::absolute(given, ec), resolved}) {
    std::string text = path.lexically_normal().generic_string();
    // Normalizing keeps a trailing slash, so "/work/repo/" is cut to "/work/repo"; the two
    // spellings then count as one root, and the search can look for the slash after it.
    while (text.size() > 1 && text.ends_with('/'))
      text.pop_back();
    // The file system root would make every absolute path relative.
    if (text.size() <= 1 || std::ranges::find(roots, text) != roots.end()) continue;
    roots.push_back(std::move(text));
  }
  // With "/work" tried before "/work/repo", the path "/work/repo/a" would become "repo/a" and the
  // longer root would no longer be found.
  std::ranges::sort(roots,
                    [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  rules.repository_roots = std::move(roots);
}

std::string relative_to_repository(const CompareRules& rules, std::string_view text) {
  std::string out(text);
  for (const std::string& root : rules.repository_roots) {
    if (out.find(root) == std::string::npos) continue;
    std::string next;
    next.reserve(out.size());
    std::size_t at = 0;
    while (true) {
      const std::size_t found = out.find(root, at);
      if (found == std::string::npos) break;
      const std::size_t end = found + root.size();
      // With the root "/work/repo", "/work/repo/src/a.c" becomes "src/a.c" and "in /work/repo: ok"
      // becomes "in .: ok", while "/work/repo-old" is another folder and stays. The end of the
      // text counts as no path character, so a root there becomes ".".
      const char after = end < out.size() ? out[end] : '\0';
      // Bytes from 0x80 up belong to non-ASCII characters in UTF-8, which can continue a folder
      // name.
      const bool path_goes_on = (after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') ||
                                (after >= '0' && after <= '9') || after == '.' || after == '-' ||
                                after == '_' || static_cast<unsigned char>(after) >= 0x80;
      next.append(out, at, found - at);
      if (after == '/') {
        at = end + 1;
      } else if (!path_goes_on) {
        next.push_back('.');
        at = end;
      } else {
        next.append(root);
        at = end;
      }
    }
    next.append(out, at);
    out = std::move(next);
  }
  return out;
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
        // Written compactly so that one input line stays one line and the line structure of the
        // text is kept.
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

namespace {

// Sorts the elements of every array below `value` and of `value` itself; keys are sorted
// already. Parsed documents nest at most json::kMaxDepth deep.
void sort_json_arrays(json::Value& value) {
  if (value.is_object()) {
    for (auto& member : value.as_object())
      sort_json_arrays(member.second);
    return;
  }
  if (!value.is_array()) return;
  json::Array& elements = value.as_array();
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // The inner arrays are sorted first because an element's text is its sort key: in
    // [[2,1],[1,3]] the first element must already read [1,2] to come before [1,3].
    sort_json_arrays(elements[i]);
    order.emplace_back(json::to_string(elements[i]), i);
  }
  // The order is by text, so 10 comes before 9; it only has to be the same for equal contents. The
  // index settles ties, and duplicates are kept.
  std::ranges::sort(order);
  json::Array sorted;
  sorted.reserve(elements.size());
  // Each index occurs once, so no element is moved from twice.
  for (const auto& [text, index] : order)
    sorted.push_back(std::move(elements[index]));
  elements = std::move(sorted);
}

}  // namespace

std::optional<json::Value> any_order_json(std::string_view text) {
  if (!starts_like_json(text)) return std::nullopt;
  std::optional<json::Value> value = try_parse_json(text);
  if (!value || !(value->is_array() || value->is_object())) return std::nullopt;
  // Keys must be in order before the arrays are sorted, or two equal objects with their members
  // swapped would give different sort keys.
  json::Value sorted = sort_json_keys(std::move(*value));
  sort_json_arrays(sorted);
  return sorted;
}

std::string any_order_json_text(std::string_view text) {
  // The final line break follows the input, so "[2,1]\n" gives "[1,2]\n" and "[2,1]" gives
  // "[1,2]"; canonical_text instead adds one to any whole document.
  if (std::optional<json::Value> whole = any_order_json(text))
    return json::to_string(*whole) + (text.ends_with('\n') ? "\n" : "");
  std::string out;
  bool first = true;
  for (const std::string_view piece : split_on(text, '\n')) {
    if (!first) out.push_back('\n');
    first = false;
    if (std::optional<json::Value> value = any_order_json(piece)) {
      out += json::to_string(*value);
    } else {
      out.append(piece);
    }
  }
  return out;
}

std::map<std::filesystem::path, std::filesystem::path> pair_files_by_normalized_path(
    const CompareRules& rules, const WrittenFiles& first, const WrittenFiles& second) {
  std::map<std::filesystem::path, std::filesystem::path> pairs;
  std::map<std::string, std::vector<std::filesystem::path>> groups;  // normalized text to files
  for (const auto& [path, content] : first) {
    // An exact match wins over a normalized one, and such a file is no candidate for another.
    if (second.contains(path)) {
      pairs.emplace(path, path);
      continue;
    }
    const std::string text = path.string();
    // A name that is not UTF-8 cannot be normalized, so it pairs only with the identical path.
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
    // Files with the same normalized name pair by position in path order, whatever they contain.
    // With three on one side and two on the other, the first two pair and the third is left out.
    const size_t count = std::min(files.size(), found->second.size());
    for (size_t i = 0; i < count; ++i)
      pairs.emplace(files[i], found->second[i]);
  }
  return pairs;
}

const Regex& run_folder_name_pattern() {
  // Initialized on the first call, which C++ makes thread-safe, and alive until the program ends,
  // so callers may keep the reference. As \w takes no hyphen, "zelvane-app-record-1234-7" gives
  // the label "record".
  static const Regex pattern("zelvane-app-(\\w+)-\\d+-\\d+");
  return pattern;
}

}  // namespace zelvane::app_record
