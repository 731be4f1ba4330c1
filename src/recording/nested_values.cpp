#include "recording/nested_values.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/numbers.h"
#include "harness/common/boundary_values.h"
#include "harness/inputs/edge_values.h"
#include "json/read.h"
#include "json/write.h"
#include "recording/date_texts.h"
#include "surface/type_mapping.h"

namespace zelvane::recording {
namespace {

using Kind = surface::RustType::Kind;

constexpr std::string_view kStandardAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafeAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::string_view kProbeText =
    R"([null, true, 0, "x", [], {}, {"a": "b"}, {"a": {"b": "c"}}, ["a", 1]])";

// The years a random date is drawn from: the epoch and its neighbours, Y2K, the 32-bit
// overflow, and the ends of what four digits hold.
constexpr std::array<int64_t, 10> kRandomYears = {1900, 1969, 1970, 1999, 2000,
                                                  2021, 2026, 2038, 2100, 9999};

uint32_t draw(uint64_t& state) {
  harness::DrawState draws{state};
  const uint32_t r = draws.next();
  state = draws.state;
  return r;
}

json::Value edge_value(Kind kind, uint64_t& state) {
  harness::DrawState draws{state};
  json::Value value = harness::edge_values_for_type(surface::RustType::of(kind), draws);
  state = draws.state;
  return value;
}

// Decodes canonical base64 of `body` (no padding) in `alphabet`; nothing on a stray character.
std::optional<std::string> base64_decode(std::string_view body, std::string_view alphabet) {
  std::string bytes;
  bytes.reserve(body.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : body) {
    const size_t index = alphabet.find(c);
    if (index == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(index);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

std::optional<json::Value> parse_container(std::string_view text) {
  try {
    json::Value value = json::parse(text);
    if (value.is_object() || value.is_array()) return value;
  } catch (const Error&) {
  }
  return std::nullopt;
}

std::optional<NestedText> decode_base64_json(std::string_view text) {
  const bool padded = text.ends_with('=');
  std::string_view body = text;
  size_t stripped = 0;
  while (body.ends_with('=')) {
    body.remove_suffix(1);
    ++stripped;
  }
  if (stripped > 2 || body.size() < 4 || (padded && text.size() % 4 != 0)) return std::nullopt;
  const bool standard_marks = body.find_first_of("+/") != std::string_view::npos;
  const bool url_marks = body.find_first_of("-_") != std::string_view::npos;
  if (standard_marks && url_marks) return std::nullopt;
  const bool url_safe = url_marks || (!standard_marks && !padded);
  const std::optional<std::string> bytes =
      base64_decode(body, url_safe ? kUrlSafeAlphabet : kStandardAlphabet);
  if (!bytes || base64_encode(*bytes, url_safe, padded) != text) return std::nullopt;
  std::optional<json::Value> value = parse_container(*bytes);
  if (!value) return std::nullopt;
  return NestedText{url_safe ? NestedKind::Base64UrlSafe : NestedKind::Base64Standard, padded,
                    std::move(*value)};
}

std::string pointer_token(std::string_view key) {
  std::string token;
  token.reserve(key.size());
  for (const char c : key) {
    if (c == '~') {
      token += "~0";
    } else if (c == '/') {
      token += "~1";
    } else {
      token += c;
    }
  }
  return token;
}

// The value at a JSON Pointer path, or nullptr when it does not resolve.
json::Value* value_at(json::Value& root, std::string_view path) {
  json::Value* current = &root;
  while (!path.empty()) {
    if (path.front() != '/') return nullptr;
    path.remove_prefix(1);
    const size_t end = path.find('/');
    const std::string_view raw = path.substr(0, end);
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    std::string key;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        key += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        key += raw[i];
      }
    }
    if (current->is_object()) {
      current = current->find(key);
    } else if (current->is_array()) {
      const std::optional<uint64_t> index = try_parse_u64(key);
      json::Array& array = current->as_array();
      if (!index || key.starts_with('+') || *index >= array.size()) return nullptr;
      current = &array[*index];
    } else {
      return nullptr;
    }
    if (current == nullptr) return nullptr;
  }
  return current;
}

std::vector<json::Value> plain_numbers() {
  std::vector<json::Value> numbers;
  for (const Kind kind : {Kind::I64, Kind::F64}) {
    for (json::Value& value : harness::boundary_values_for_type(surface::RustType::of(kind)))
      if (value.is_number()) numbers.push_back(std::move(value));
  }
  return numbers;
}

std::vector<json::Value> boundary_strings() {
  return harness::boundary_values_for_type(surface::RustType::of(Kind::String));
}

std::vector<json::Value> texts_as_values(std::vector<std::string> texts) {
  std::vector<json::Value> values;
  values.reserve(texts.size());
  for (std::string& text : texts)
    values.emplace_back(std::move(text));
  return values;
}

DateParts random_instant(uint64_t& state) {
  DateParts parts;
  parts.year = kRandomYears[draw(state) % kRandomYears.size()];
  parts.month = draw(state) % 12 + 1;
  parts.day = draw(state) % 31 + 1;
  parts.hour = draw(state) % 24;
  parts.minute = draw(state) % 60;
  parts.second = draw(state) % 60;
  parts.millisecond = draw(state) % 1000;
  return parts;
}

// The new value of a string leaf in a random round.
json::Value random_string_value(const std::string& leaf, bool pinned, uint64_t& state, int depth) {
  if (depth < kNestedDepthLimit) {
    if (std::optional<std::string> inner = mutate_nested(leaf, pinned, state, depth + 1))
      return std::move(*inner);
  }
  if (looks_like_date(leaf) && draw(state) % 5 != 0) {
    DateParts parts = parse_date_parts(leaf);
    if ((draw(state) & 3) != 0) parts = random_instant(state);
    const std::vector<std::string> variants = date_variants(parts, pinned);
    return variants[draw(state) % variants.size()];
  }
  if ((draw(state) & 1) == 1) return edge_value(Kind::String, state);
  return pick_random_value(boundary_strings(), state);
}

// The new value of `leaf` in a random round, or nothing for a leaf it does not change.
std::optional<json::Value> random_leaf_value(const json::Value& leaf, bool pinned, uint64_t& state,
                                             int depth) {
  if (draw(state) % 12 == 0) return json::Value();
  if (leaf.is_bool()) return (draw(state) & 1) == 0;
  if (leaf.is_number()) {
    json::Value edge = edge_value(Kind::F64, state);
    if (edge.is_number() && (draw(state) & 1) == 0) return edge;
    return pick_random_value(plain_numbers(), state);
  }
  if (leaf.is_null()) return edge_value(Kind::Json, state);
  if (leaf.is_string()) return random_string_value(leaf.as_string(), pinned, state, depth);
  return std::nullopt;
}

}  // namespace

std::optional<NestedText> decode_nested(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) {
    std::optional<json::Value> value = parse_container(text);
    if (!value) return std::nullopt;
    return NestedText{NestedKind::JsonText, false, std::move(*value)};
  }
  return decode_base64_json(text);
}

std::string encode_nested(const json::Value& value, NestedKind kind, bool padded) {
  std::string text;
  try {
    text = json::to_string(value);
  } catch (const Error&) {
    return {};
  }
  switch (kind) {
    case NestedKind::JsonText:
      return text;
    case NestedKind::Base64Standard:
      return base64_encode(text, false, padded);
    case NestedKind::Base64UrlSafe:
      return base64_encode(text, true, padded);
  }
  return text;
}

std::string base64_encode(std::string_view bytes, bool url_safe, bool padded) {
  const std::string_view alphabet = url_safe ? kUrlSafeAlphabet : kStandardAlphabet;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = (static_cast<uint8_t>(bytes[i]) << 16) |
                           (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                           static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    if (padded) out += "==";
  } else if (rest == 2) {
    const uint32_t group =
        (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    if (padded) out += '=';
  }
  return out;
}

std::vector<std::string> leaf_paths(const json::Value& value) {
  std::vector<std::string> paths;
  // Depth first without recursion: children are pushed last to first so the first pops next.
  std::vector<std::pair<const json::Value*, std::string>> pending{{&value, std::string()}};
  while (!pending.empty() && paths.size() < kMaxLeafPaths) {
    auto [current, path] = std::move(pending.back());
    pending.pop_back();
    if (current->is_array()) {
      const json::Array& array = current->as_array();
      for (size_t i = array.size(); i-- > 0;)
        pending.emplace_back(&array[i], path + "/" + std::to_string(i));
    } else if (current->is_object()) {
      const json::Object& object = current->as_object();
      std::vector<std::pair<const json::Value*, std::string>> children;
      children.reserve(object.size());
      for (const json::Member& member : object)
        children.emplace_back(&member.second, path + "/" + pointer_token(member.first));
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        pending.push_back(std::move(*it));
    } else {
      paths.push_back(std::move(path));
    }
  }
  return paths;
}

std::vector<json::Value> probe_values() {
  return json::parse(kProbeText).as_array();
}

std::vector<json::Value> nested_leaf_replacements(const json::Value& leaf, bool pinned, int depth) {
  std::vector<json::Value> candidates;
  if (leaf.is_null()) {
    candidates = probe_values();
  } else if (leaf.is_bool()) {
    candidates.emplace_back(!leaf.as_bool());
  } else if (leaf.is_number()) {
    candidates = plain_numbers();
  } else if (leaf.is_string()) {
    const std::string& text = leaf.as_string();
    if (depth < kNestedDepthLimit) {
      candidates = texts_as_values(mutate_nested_json(text, pinned, depth + 1, 40));
    }
    if (candidates.empty()) {
      candidates = looks_like_date(text)
                       ? texts_as_values(date_variants(parse_date_parts(text), pinned))
                       : boundary_strings();
    }
  }
  candidates.emplace_back();
  std::erase_if(candidates, [&](const json::Value& candidate) { return candidate == leaf; });
  return candidates;
}

std::vector<std::string> mutate_nested_json(std::string_view text, bool pinned, int depth,
                                            size_t limit) {
  std::vector<std::string> out;
  std::optional<NestedText> nested = decode_nested(text);
  if (!nested || limit == 0) return out;
  const std::vector<std::string> paths = leaf_paths(nested->value);
  std::vector<std::vector<json::Value>> candidates;
  candidates.reserve(paths.size());
  size_t longest = 0;
  for (const std::string& path : paths) {
    const json::Value* leaf = value_at(nested->value, path);
    candidates.push_back(leaf != nullptr ? nested_leaf_replacements(*leaf, pinned, depth)
                                         : std::vector<json::Value>{});
    longest = std::max(longest, candidates.back().size());
  }
  std::set<std::string, std::less<>> seen{std::string(text)};
  for (size_t k = 0; k < longest; ++k) {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (k >= candidates[i].size()) continue;
      json::Value copy = nested->value;
      json::Value* slot = value_at(copy, paths[i]);
      if (slot == nullptr) continue;
      *slot = candidates[i][k];
      std::string changed = encode_nested(copy, nested->kind, nested->padded);
      if (!seen.insert(changed).second) continue;
      out.push_back(std::move(changed));
      if (out.size() >= limit) return out;
    }
  }
  return out;
}

std::optional<std::string> mutate_nested(std::string_view text, bool pinned, uint64_t& state,
                                         int depth) {
  std::optional<NestedText> nested = decode_nested(text);
  if (!nested) return std::nullopt;
  const std::vector<std::string> paths = leaf_paths(nested->value);
  if (paths.empty()) return std::nullopt;
  const uint32_t rounds = 1 + (draw(state) & 1);
  for (uint32_t round = 0; round < rounds; ++round) {
    json::Value* slot = value_at(nested->value, paths[draw(state) % paths.size()]);
    if (slot == nullptr) continue;
    const json::Value leaf = *slot;
    if (std::optional<json::Value> changed = random_leaf_value(leaf, pinned, state, depth))
      *slot = std::move(*changed);
  }
  return encode_nested(nested->value, nested->kind, nested->padded);
}

json::Value pick_random_value(const std::vector<json::Value>& values, uint64_t& state) {
  if (values.empty()) return json::Value();
  return values[draw(state) % values.size()];
}

json::Value case_arguments(const json::Value& input_case, size_t index, std::string_view text) {
  json::Object out;
  const json::Value* fn = input_case.find("fn");
  out.insert_or_assign("fn", fn != nullptr ? *fn : json::Value());
  const json::Value* args = input_case.find("args");
  json::Array new_args = args != nullptr && args->is_array() ? args->as_array() : json::Array{};
  if (index < new_args.size()) new_args[index] = std::string(text);
  out.insert_or_assign("args", std::move(new_args));
  const json::Value* kwargs = input_case.find("kwargs");
  if (kwargs != nullptr && kwargs->is_object() && !kwargs->as_object().empty())
    out.insert_or_assign("kwargs", *kwargs);
  return out;
}

}  // namespace zelvane::recording
