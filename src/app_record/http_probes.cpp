#include "app_record/http_probes.h"

#include <algorithm>
#include <array>

#include "app_cases/traps.h"
#include "app_run/command_words.h"
#include "app_shadow/shadow_proxy.h"
#include "base/ascii.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/read.h"
#include "json/value.h"

namespace zelvane::app_record {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional sign and ASCII digits whose value fits a signed 128-bit integer.
bool is_i128(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return false;
  while (text.size() > 1 && text.front() == '0')
    text.remove_prefix(1);
  const std::string_view limit = negative ? "170141183460469231731687303715884105728"
                                          : "170141183460469231731687303715884105727";
  if (text.size() != limit.size()) return text.size() < limit.size();
  return text <= limit;
}

// A decimal float as a standard parser reads it, holding a point or an exponent.
bool is_decimal_float(std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos) return false;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && is_digit(text[at]))
    ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at]))
      ++at, ++digits;
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < text.size() && is_digit(text[at]))
      ++at, ++exponent;
    if (exponent == 0) return false;
  }
  return at == text.size();
}

template <std::size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& values) {
  return {values.begin(), values.end()};
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::vector<std::string> body_probes(const http::HttpInput& base) {
  if (!base.body && !base.body_base64) return {};
  if (base.body) {
    try {
      const json::Value value = json::parse(*base.body);
      if (value.is_object() || value.is_array()) return texts(kStdinJsonTraps);
    } catch (const std::exception&) {
    }
  }
  return texts(kStdinTextTraps);
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return utf8_lossy(bytes);
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

std::vector<std::string> probe_values_for(std::string_view sample) {
  if (is_i128(sample)) return texts(kIntegerTraps);
  if (is_decimal_float(sample)) return texts(kFloatTraps);
  return texts(kTextTraps);
}

std::vector<http::HttpInput> path_segment_variants(const std::vector<std::string>& probes,
                                                   std::string_view original,
                                                   const std::vector<std::string>& segments,
                                                   std::size_t index, const http::HttpInput& base,
                                                   const std::optional<std::string>& query) {
  std::vector<http::HttpInput> variants;
  for (const std::string& probe : probes) {
    if (probe == original) continue;
    std::vector<std::string> copy = segments;
    copy[index] = percent_encode_component(probe);
    http::HttpInput variant = base;
    variant.path = join(copy, "/");
    if (query) variant.path += "?" + *query;
    variants.push_back(std::move(variant));
  }
  return variants;
}

std::vector<http::HttpInput> query_value_variants(const std::vector<std::string>& probes,
                                                  std::string_view original,
                                                  const std::vector<std::string>& pairs,
                                                  std::size_t index, std::string_view key,
                                                  const http::HttpInput& base,
                                                  std::string_view path_part) {
  std::vector<http::HttpInput> variants;
  for (const std::string& probe : probes) {
    if (probe == original) continue;
    std::vector<std::string> copy = pairs;
    copy[index] = std::string(key) + "=" + percent_encode_component(probe);
    http::HttpInput variant = base;
    variant.path = std::string(path_part) + "?" + join(copy, "&");
    variants.push_back(std::move(variant));
  }
  return variants;
}

std::vector<std::vector<http::HttpInput>> http_trap_groups(const http::HttpInput& base) {
  std::vector<std::vector<http::HttpInput>> groups;
  const auto add = [&](std::vector<http::HttpInput> group) {
    if (!group.empty()) groups.push_back(std::move(group));
  };
  const std::size_t question = base.path.find('?');
  const std::string path_part = base.path.substr(0, question);
  std::optional<std::string> query;
  if (question != std::string::npos) query = base.path.substr(question + 1);

  const std::vector<std::string> segments = split(path_part, '/');
  for (std::size_t i = 2; i < segments.size(); ++i) {
    const std::string sample = percent_decode_lossy(segments[i]);
    add(path_segment_variants(probe_values_for(sample), sample, segments, i, base, query));
  }
  if (query) {
    const std::vector<std::string> pairs = split(*query, '&');
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const std::size_t equals = pairs[i].find('=');
      if (equals == std::string::npos) continue;
      const std::string key = pairs[i].substr(0, equals);
      const std::string sample = percent_decode_lossy(pairs[i].substr(equals + 1));
      add(query_value_variants(probe_values_for(sample), sample, pairs, i, key, base, path_part));
    }
  }
  std::vector<http::HttpInput> bodies;
  for (const std::string& body : body_probes(base)) {
    http::HttpInput variant = base;
    variant.body = body;
    variant.body_base64.reset();
    variant.body_file.reset();
    bodies.push_back(std::move(variant));
  }
  add(std::move(bodies));
  return groups;
}

void strip_sensitive_headers(std::map<std::string, std::string>& headers) {
  std::erase_if(headers, [](const auto& entry) { return is_sensitive_header(entry.first); });
}

std::vector<std::string> expand_server_command(const std::vector<std::string>& words,
                                               const std::filesystem::path& folder,
                                               std::uint16_t port) {
  const std::string number = std::to_string(port);
  std::vector<std::string> expanded;
  for (std::string word : words) {
    for (std::size_t at = 0; (at = word.find("{port}", at)) != std::string::npos;
         at += number.size())
      word.replace(at, 6, number);
    expanded.push_back(resolve_program_path(folder, word));
  }
  return expanded;
}

}  // namespace zelvane::app_record
