/*
 * Turns one argument list into many that each differ from it in a single position, and works out
 * where given literals fit in such a list. edge_variants takes a parameter's candidates from the
 * first source that matches: C kinds known by their text, struct specs, Go fixed arrays, then the
 * edge values of the port type. It and literal_places both leave out "len:" parameters before
 * counting positions, so that rule has to change in both together.
 */
#include "harness/inputs/edge_variants.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "base/text.h"
#include "codegen/common/struct_spec.h"
#include "harness/inputs/edge_values.h"
#include "surface/native_types.h"
#include "surface/type_mapping.h"

namespace zelvane::harness {

namespace {

using surface::RustType;
using Kind = RustType::Kind;

// The Kelvin sign U+212A folds to k and the long s U+017F to s, so matching without case can reach
// beyond ASCII. Other entries hold non-ASCII spaces and digits, joined emoji, and an accented e
// both as one code point and as e plus a combining accent.
constexpr std::array<std::string_view, 12> kRegexTraps = {
    "I\u0131 \u0130i",
    "K \u212a k",
    "\u017f s S",
    "x\u200dy \U0001F468\u200d\U0001F469\u200d\U0001F467",
    "a\u00a0b\u2009c\u3000d",
    "\u0661\u0662\u0663 \u0664\u0665",
    "\U0001D7D8\U0001D7D9 \u00b2\u00b3",
    "snake_case foo-bar o'neil",
    "\u01c5ungla \u01c4",
    "one\r\ntwo\u2028three\u0085four",
    "cafe\u0301 caf\u00e9",
    "\u03a3\u0391\u03a3 \u03c3\u03b1\u03c2 \u03c2",
};

// Walks down through lists and options, so a list of optional strings gives String. A wrapper
// without an inner type is returned itself. The result refers into `type` and must not outlive it.
const RustType& innermost(const RustType& type) {
  const RustType* node = &type;
  while ((node->kind == Kind::Vec || node->kind == Kind::Option) && node->inner)
    node = node->inner.get();
  return *node;
}

std::string hex_of_all_bytes() {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (int byte = 0; byte < 256; ++byte) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The candidates of the C parameter kinds that are recognised by their text alone.
std::optional<std::vector<json::Value>> c_kind_candidates(std::string_view ts_type) {
  if (ts_type == "out") return std::vector<json::Value>{0, -1, 2147483647};
  if (ts_type == "buffer") return std::vector<json::Value>{0, 1, 3, 64, std::string(32, 'f')};
  if (ts_type == "bytes") {
    return std::vector<json::Value>{
        "", "00", "ff", "616263", hex_of_all_bytes(), std::string(128, 'f')};
  }
  if (ts_type.starts_with("outptr:")) return std::vector<json::Value>{true, nullptr, 0};
  // No value tells the caller to try the next source; an empty list would end the search without
  // variants.
  return std::nullopt;
}

std::vector<json::Value> struct_candidates(const codegen::StructSpec& spec) {
  std::vector<std::vector<json::Value>> values;
  values.reserve(spec.fields.size());
  for (const codegen::StructField& field : spec.fields)
    values.push_back(c_scalar_edge_values(field.type));
  std::vector<json::Value> objects;
  auto add = [&](json::Object object) {
    json::Value value(std::move(object));
    // Only the object added last is compared, which catches the run of repeats that short value
    // lists cause. A repeat further back stays.
    if (objects.empty() || !(objects.back() == value)) objects.push_back(std::move(value));
  };
  // Object k takes value k of each field, and a field with fewer values stays on its last: a bool
  // is true from k = 1 on. c_scalar_edge_values never returns an empty list, so size() - 1 cannot
  // wrap around.
  for (std::size_t k = 0; k < 5; ++k) {
    json::Object object;
    for (std::size_t f = 0; f < spec.fields.size(); ++f)
      object.insert_or_assign(spec.fields[f].name, values[f][std::min(k, values[f].size() - 1)]);
    add(std::move(object));
  }
  // The second round sets one field to its first value and the others to their second. An int x
  // and a double y give {0, 1.0}, then {1, 0.0}, mixes the first round does not reach.
  for (std::size_t j = 0; j < spec.fields.size(); ++j) {
    json::Object object;
    for (std::size_t f = 0; f < spec.fields.size(); ++f) {
      const std::size_t at = f == j ? 0 : std::min<std::size_t>(1, values[f].size() - 1);
      object.insert_or_assign(spec.fields[f].name, values[f][at]);
    }
    add(std::move(object));
  }
  return objects;
}

// Replaces the first element alone, which keeps the length, then adds one list that is longer by a
// copy of the first element. An empty base gives just [0].
std::vector<json::Value> fixed_array_candidates(const RustType& element, const json::Array& base) {
  std::vector<json::Value> candidates;
  if (!base.empty() && innermost(element).kind != Kind::Json) {
    for (json::Value& edge : encode_case_value(element)) {
      json::Array copy = base;
      copy.front() = std::move(edge);
      candidates.emplace_back(std::move(copy));
    }
  }
  json::Array longer = base;
  longer.push_back(base.empty() ? json::Value(0) : base.front());
  candidates.emplace_back(std::move(longer));
  return candidates;
}

std::vector<json::Value> port_type_candidates(const model::Param& param, const RustType& port,
                                              bool uses_regex) {
  const Kind inner = innermost(port).kind;
  const std::string_view t = trim_ascii(param.ts_type);
  const bool wrapped = port.kind == Kind::Vec || port.kind == Kind::Option;
  const bool open = t == "object" || t == "Object" || t == "any" || t == "unknown";
  // An open type text gets candidates unless its port type wraps Json in a list or option. With
  // other texts, Json at the core rules them out, so a named type mapped to plain Json gets none
  // while `any` does.
  const bool make =
      open ? !(inner == Kind::Json && wrapped) : port.kind != Kind::Json && inner != Kind::Json;
  if (!make) return {};
  std::vector<json::Value> candidates = encode_case_value(port);
  if (uses_regex && port.kind == Kind::String)
    for (std::string_view trap : kRegexTraps)
      candidates.emplace_back(trap);
  return candidates;
}

}  // namespace

std::span<const std::string_view> regex_trap_strings() {
  return kRegexTraps;
}

std::vector<json::Value> c_scalar_edge_values(std::string_view c_type) {
  const std::string_view t = trim_ascii(c_type);
  // Floats are tested first, since `long double` would otherwise pass for a 64-bit integer.
  if (t.find("float") != std::string_view::npos || t.find("double") != std::string_view::npos) {
    std::vector<json::Value> values = {0.0, 1.0, -1.0};
    for (std::string_view special : {"NaN", "Infinity", "-Infinity"}) {
      json::Object marker;
      marker.insert_or_assign("$num", special);
      values.emplace_back(std::move(marker));
    }
    values.emplace_back(0.5);
    values.emplace_back(1e300);
    return values;
  }
  if (t == "_Bool" || t == "bool") return {false, true};
  const bool is_unsigned = t.starts_with("u") || t == "size_t";
  // The width is found by substring and stays 32 when none fits: ptrdiff_t gets 64 through "ptr".
  int width = 32;
  if (t.find('8') != std::string_view::npos || t.ends_with("char")) {
    width = 8;
  } else if (t.find("16") != std::string_view::npos || t.find("short") != std::string_view::npos) {
    width = 16;
  } else if (t.find("64") != std::string_view::npos || t.find("long") != std::string_view::npos ||
             t.find("size") != std::string_view::npos || t.find("ptr") != std::string_view::npos) {
    width = 64;
  }
  if (is_unsigned) {
    // Shifting a 64-bit one by 64 is undefined, so the full width uses numeric_limits. At width 8
    // the shift gives 256 - 1 = 255.
    const std::uint64_t max =
        width == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << width) - 1;
    return {std::uint64_t{0}, std::uint64_t{1}, max, max - 1, std::uint64_t{2}};
  }
  const std::int64_t max =
      width == 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (width - 1)) - 1;
  return {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, -max - 1, max};
}

std::vector<json::Array> edge_variants(std::span<const model::Param> params,
                                       const json::Array& base, bool uses_regex) {
  std::vector<const model::Param*> kept;
  for (const model::Param& param : params)
    if (!param.ts_type.starts_with("len:")) kept.push_back(&param);
  // Optional parameters count here too, so the base must hold a value for them.
  const auto required = static_cast<std::size_t>(
      std::count_if(kept.begin(), kept.end(), [](const model::Param* p) { return !p->rest; }));
  std::vector<json::Array> variants;
  if (base.size() < required) return variants;

  for (std::size_t i = 0; i < kept.size() && i < base.size(); ++i) {
    const model::Param& param = *kept[i];
    if (param.rest) continue;
    std::vector<json::Value> candidates;
    const RustType port = surface::param_rust_type(param);
    // The Go branch below also needs the base value to be a list of exactly the declared length,
    // as [5,6,7] is for [3]int64; otherwise the port type decides.
    std::optional<std::pair<std::uint64_t, std::string>> go_array;
    if (param.native_type) go_array = surface::go_fixed_array_parts(*param.native_type);
    if (auto c_kind = c_kind_candidates(param.ts_type)) {
      candidates = std::move(*c_kind);
    } else if (auto spec = codegen::parse_struct_type_spec(param.ts_type)) {
      candidates = struct_candidates(*spec);
    } else if (go_array && port.kind == Kind::Vec && port.inner && base[i].is_array() &&
               base[i].as_array().size() == go_array->first) {
      candidates = fixed_array_candidates(*port.inner, base[i].as_array());
    } else {
      candidates = port_type_candidates(param, port, uses_regex);
    }
    for (json::Value& candidate : candidates) {
      if (candidate == base[i]) continue;
      json::Array copy = base;
      copy[i] = std::move(candidate);
      variants.push_back(std::move(copy));
    }
  }
  return variants;
}

std::vector<std::pair<std::size_t, json::Value>> literal_places(
    std::span<const model::Param> params, std::size_t args_size,
    std::span<const json::Value> literals) {
  constexpr std::size_t kMostPlaces = 64;
  std::vector<std::pair<std::size_t, json::Value>> places;
  std::size_t index = 0;
  for (const model::Param& param : params) {
    if (param.ts_type.starts_with("len:")) continue;
    // The index moves on before the checks below, so a skipped rest parameter still uses up its
    // position.
    const std::size_t at = index++;
    if (at >= args_size || param.rest) continue;
    RustType port = surface::param_rust_type(param);
    // Just one option layer comes off; an option inside it would match no case below.
    if (port.kind == Kind::Option && port.inner) port = *port.inner;
    for (const json::Value& literal : literals) {
      // The limit covers the whole result, so early parameters can use it up before later ones are
      // reached.
      if (places.size() >= kMostPlaces) return places;
      switch (port.kind) {
        case Kind::String:
          if (literal.is_string()) places.emplace_back(at, literal);
          break;
        case Kind::I64:
          if (literal.is_integer()) places.emplace_back(at, literal);
          break;
        case Kind::F64:
          if (literal.is_number()) places.emplace_back(at, json::Value(literal.as_f64()));
          break;
        case Kind::Json:
          places.emplace_back(at, literal);
          break;
        default:
          break;
      }
    }
  }
  return places;
}

}  // namespace zelvane::harness
