/*
 * Supplies edge-case JSON values for Rust and TypeScript types, either drawn one at a time or
 * listed in full. Draws take their choices from the DrawState passed along, so equal seeds give
 * equal values, and an added or reordered draw changes what follows it. ts_value_at walks a
 * TypeScript type and hands its leaves to edge_value_at, which knows the Rust kinds. Values that
 * plain JSON cannot express travel as objects with a single "$" key. encode_case_value draws
 * nothing and returns a fixed list, wrapped to match lists and options.
 */
#include "harness/inputs/edge_values.h"

#include <array>
#include <cstdlib>
#include <string>

#include "base/hash.h"
#include "json/read.h"

namespace zelvane::harness {

namespace {

using surface::RustType;
using Kind = RustType::Kind;

// Applied to the output of DrawState::next and not to the stored state.
constexpr std::uint64_t kXorshiftMultiplier = 0x2545F4914F6CDD1D;

constexpr std::array<std::string_view, 32> kEdgeStrings = {
    "",
    "a",
    "ab",
    "abc",
    "hello",
    "hello world",
    "Hello World",
    "HELLO",
    "  padded  ",
    "a.b.c",
    "ns:key.path",
    "a:b:c",
    ":",
    ".leading",
    "trailing.",
    "a..b",
    "src/a/b.ts",
    "./x/**/*.json",
    "key_name-1",
    "{name} has {count} items",
    "line1\nline2",
    "tab\tseparated",
    "\u00fcn\u00efc\u00f6d\u00e9",
    "stra\u00dfe",
    "\u0130stanbul",
    "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
    "emoji \U0001F44D\U0001F3FD mix",
    "\U0001F600",
    "a\U0001F600b\U0001F600c",
    "\u00e9",
    "\ufeffbom",
};

constexpr std::array<std::string_view, 10> kEdgePaths = {
    "",
    ".",
    "notes.txt",
    "src/main.py",
    "/tmp/report.tar.gz",
    ".hidden",
    "dir/",
    "a/../b/./c.txt",
    "my docs/\u00fcn\u00efc\u00f6d\u00e9 \u6587\u4ef6.md",
    "/",
};

constexpr std::array<double, 14> kEdgeFloats = {
    0.0,  1.0,  -1.0,  2.0,    3.0,       10.0,         0.5,
    -2.5, 42.0, 100.0, 1000.0, 1000000.0, 2147483648.0, 9007199254740992.0,
};
// Kept apart from the plain floats because JSON has no spelling for NaN or the infinities and the
// sign of -0 is easily lost; they are sent as "$num" text.
constexpr std::array<std::string_view, 4> kSpecialFloats = {"-0", "NaN", "Infinity", "-Infinity"};

constexpr std::array<std::int64_t, 12> kEdgeInts = {
    0, 1, -1, 2, 7, 42, 100, -100, 255, 2147483647, -2147483648, 9223372036854775807,
};

constexpr std::array<std::string_view, 10> kIndexKeys = {
    "a", "b", "nav", "home", "title", "2", "10", "\u00fcn\u00ef", "\U0001F600", "a.b",
};

// Holds nine samples. The draws in edge_value_at use the literal 9, so a change in the number of
// samples must be made there too.
constexpr std::string_view kJsonSamples =
    R"([null, true, 0, "x", [], {}, {"a": "b"}, {"a": {"b": "c"}}, ["a", 1]])";

// Types nest at most this deep once the type mapping has read them; deeper nodes draw as JSON.
constexpr int kMaxTypeDepth = 64;
// Bounds values drawn from TypeScript types: at this depth arrays, objects and references become
// null, which ends declarations that refer to themselves.
constexpr int kMaxValueDepth = 6;

json::Value marker(std::string_view key, json::Value value) {
  json::Object object;
  object.insert_or_assign(std::string(key), std::move(value));
  return object;
}

json::Value num_marker(std::string_view text) {
  return marker("$num", text);
}

// Returns a copy, so the shared samples stay unchanged whatever the caller does with it.
json::Value json_sample(std::size_t index) {
  return json_samples()[index];
}

json::Value edge_value_at(const RustType& type, DrawState& state, int depth) {
  const RustType* node = &type;
  // Each option level draws once before going on to its inner type.
  while (node->kind == Kind::Option) {
    if (state.one_in(4)) return undefined_marker();
    // An option without an inner type can only be absent. The draw above has been made by then, so
    // it uses up the state all the same.
    if (!node->inner) return undefined_marker();
    node = node->inner.get();
  }
  switch (node->kind) {
    case Kind::String: {
      // The first index is drawn before deciding whether to join two strings, so that both
      // outcomes begin with the same draw.
      const std::size_t i = state.pick(kEdgeStrings.size());
      if (state.one_in(5)) {
        const std::size_t j = state.pick(kEdgeStrings.size());
        return std::string(kEdgeStrings[i]) + std::string(kEdgeStrings[j]);
      }
      return kEdgeStrings[i];
    }
    case Kind::F64:
      // The 18 choices are the 14 plain floats followed by the special ones, so index 14 gives the
      // marker for -0 and index 17 the one for -Infinity.
      return edge_floats()[state.pick(kEdgeFloats.size() + kSpecialFloats.size())];
    case Kind::I64:
      return kEdgeInts[state.pick(kEdgeInts.size())];
    case Kind::Bool:
      return state.even();
    case Kind::Bytes: {
      // Gives 0 to 5 bytes, so the empty array is among the results.
      const std::uint64_t n = state.pick(6);
      json::Array bytes;
      for (std::uint64_t k = 0; k < n; ++k)
        bytes.emplace_back(state.next() % 256);
      return marker("$bytes", std::move(bytes));
    }
    case Kind::Path:
      return marker("$path", kEdgePaths[state.pick(kEdgePaths.size())]);
    case Kind::Unit:
      return undefined_marker();
    case Kind::Vec: {
      const std::uint64_t n = state.pick(4);
      json::Array items;
      for (std::uint64_t k = 0; k < n; ++k) {
        // A list with no element type, or one nested 64 levels down, is filled with untyped
        // samples instead of going deeper.
        if (node->inner && depth < kMaxTypeDepth) {
          items.push_back(edge_value_at(*node->inner, state, depth + 1));
        } else {
          items.push_back(json_sample(state.pick(9)));
        }
      }
      return items;
    }
    // Options were unwrapped by the loop above, so in practice it is Json that leaves the switch
    // here for an untyped sample.
    case Kind::Option:
    case Kind::Json:
      break;
  }
  return json_sample(state.pick(9));
}

// The value of a number literal type as TypeScript reads it: digit separators, and binary,
// octal and hexadecimal forms.
double literal_number(std::string_view text) {
  // Separators are dropped first, so 1_000 is read as 1000.
  std::string digits;
  for (const char c : text)
    if (c != '_') digits += c;
  std::string_view body = digits;
  bool negative = false;
  if (body.starts_with('-') || body.starts_with('+')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  int base = 10;
  // More than two characters are needed, so a bare "0" or "0x" is left to the decimal branch.
  // Setting bit 0x20 turns an upper-case prefix letter into lower case and leaves the point of
  // "0.5" as it is.
  if (body.size() > 2 && body.front() == '0') {
    const char prefix = static_cast<char>(body[1] | 0x20);
    base = prefix == 'b' ? 2 : prefix == 'o' ? 8 : prefix == 'x' ? 16 : 10;
  }
  double value = 0;
  if (base == 10) {
    // std::strtod needs a terminated string, which a view does not promise, hence the copy.
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else {
    for (const char c : body.substr(2)) {
      const char lower = static_cast<char>(c | 0x20);
      // A character that is no digit is given the value of `base`, so the test below stops there.
      // 0x1F goes from 1 to 1 * 16 + 15 = 31, and 0x10n stops at the n with 16.
      const int digit = c >= '0' && c <= '9'           ? c - '0'
                        : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                       : base;
      if (digit >= base) break;
      // Summed in a double, so a long literal is rounded and does not wrap as an integer would.
      value = value * base + digit;
    }
  }
  return negative ? -value : value;
}

// Chooses by the kind of the type. Literals, null and undefined use no draw, while the other
// leaves are drawn through edge_values_for_type, which counts its own depth from 0.
json::Value ts_value_at(const ts::TsType& type, std::span<const model::TypeDecl> declarations,
                        DrawState& state, int depth) {
  using ts::TsTypeKind;
  switch (type.kind) {
    case TsTypeKind::String:
      return edge_values_for_type(RustType::of(Kind::String), state);
    case TsTypeKind::Number:
      return edge_values_for_type(RustType::of(Kind::F64), state);
    case TsTypeKind::Integer:
      return edge_values_for_type(RustType::of(Kind::I64), state);
    case TsTypeKind::Boolean:
      return edge_values_for_type(RustType::of(Kind::Bool), state);
    case TsTypeKind::Null:
      return nullptr;
    case TsTypeKind::Undefined:
      return undefined_marker();
    case TsTypeKind::StringLiteral:
      return type.text;
    case TsTypeKind::NumberLiteral:
      return literal_number(type.text);
    case TsTypeKind::BooleanLiteral:
      return type.text == "true";
    case TsTypeKind::Union:
      if (type.items.empty()) return nullptr;
      // Unions and tuples follow the parsed type, which nests at most 64 levels.
      return ts_value_at(type.items[state.pick(type.items.size())], declarations, state, depth);
    case TsTypeKind::Array: {
      // Returns before any draw, so a cut-off array leaves the state as it was.
      if (depth >= kMaxValueDepth) return nullptr;
      const std::uint64_t n = state.pick(4);
      json::Array items;
      // Static because `element` may refer to it; an array without an element type draws its items
      // from this default type.
      static const ts::TsType unknown;
      const ts::TsType& element = type.items.empty() ? unknown : type.items.front();
      for (std::uint64_t k = 0; k < n; ++k)
        items.push_back(ts_value_at(element, declarations, state, depth + 1));
      return items;
    }
    // Has no length draw and no depth test: there is one value per item of the type. Arrays,
    // objects and references inside are still cut off, since the depth is passed on.
    case TsTypeKind::Tuple: {
      json::Array items;
      for (const ts::TsType& item : type.items)
        items.push_back(ts_value_at(item, declarations, state, depth + 1));
      return items;
    }
    case TsTypeKind::Object: {
      if (depth >= kMaxValueDepth) return nullptr;
      json::Object object;
      for (const ts::TsMember& member : type.members) {
        // Required members are written in any case, though their value may be null once the depth
        // limit is reached.
        if (member.optional && state.one_in(4)) continue;
        object.insert_or_assign(member.name,
                                ts_value_at(member.type, declarations, state, depth + 1));
      }
      if (!type.index.empty()) {
        const std::uint64_t n = state.pick(4);
        // Adds up to three entries. When the same key is drawn twice, the later value replaces the
        // earlier, so the object may gain fewer.
        for (std::uint64_t k = 0; k < n; ++k) {
          std::string key(kIndexKeys[state.pick(kIndexKeys.size())]);
          object.insert_or_assign(std::move(key),
                                  ts_value_at(type.index.front(), declarations, state, depth + 1));
        }
      }
      return object;
    }
    case TsTypeKind::Reference: {
      // Resolving and entering a member each add a level. For interface Node { next: Node } the
      // references lie at depths 0, 2, 4 and 6, so the result is three nested objects with null as
      // the innermost `next`.
      if (depth >= kMaxValueDepth) return nullptr;
      // These two names are answered before resolving, so they take precedence over a declaration
      // of the same name.
      if (type.items.empty() && type.text == "pybytes")
        return edge_values_for_type(RustType::of(Kind::Bytes), state);
      if (type.items.empty() && type.text == "pypath")
        return edge_values_for_type(RustType::of(Kind::Path), state);
      ts::TsType resolved = ts::resolve_type_reference(type, declarations);
      // A name that resolves to nothing comes back as it went in.
      if (resolved == type) resolved = ts::TsType{};
      return ts_value_at(resolved, declarations, state, depth + 1);
    }
    case TsTypeKind::Unknown:
      break;
  }
  return edge_values_for_type(RustType::of(Kind::Json), state);
}

}  // namespace

std::uint32_t DrawState::next() {
  // A state of zero would stay zero through the shifts and give 0 for ever, so the state must
  // start nonzero, as seeded_state ensures.
  std::uint64_t s = state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  state = s;
  // The shift keeps the upper 31 bits of the product, so the result lies below 2147483648. The
  // state stored above is the one before multiplying.
  return static_cast<std::uint32_t>((s * kXorshiftMultiplier) >> 33);
}

DrawState seeded_state(std::uint64_t seed, std::string_view name, std::uint64_t start) {
  // The hash begins at `start`, so the same seed and name can yield separate streams for different
  // starts.
  Fnv1a64 hash(start);
  hash.update(name);
  // Setting the lowest bit rules out zero. It also means that seeds which differ only in that bit,
  // such as 6 and 7, give the same state for the same name and start.
  return DrawState{(seed ^ hash.value()) | 1};
}

json::Value undefined_marker() {
  return marker("$undefined", true);
}

bool is_undefined_marker(const json::Value& value) {
  // Looks for the key alone; its value and other members of the object are not examined.
  return value.is_object() && value.as_object().contains("$undefined");
}

std::span<const std::string_view> edge_strings() {
  // The arrays behind this span and the three below last as long as the program, so callers may
  // keep the spans.
  return kEdgeStrings;
}
std::span<const std::string_view> edge_paths() {
  return kEdgePaths;
}
std::span<const std::int64_t> edge_ints() {
  return kEdgeInts;
}
std::span<const std::string_view> index_keys() {
  return kIndexKeys;
}

std::vector<json::Value> edge_floats() {
  // The plain floats come first and the markers after them; the draw for F64 relies on this total,
  // not on a length it looks up.
  std::vector<json::Value> values(kEdgeFloats.begin(), kEdgeFloats.end());
  for (std::string_view special : kSpecialFloats)
    values.push_back(num_marker(special));
  return values;
}

const std::vector<json::Value>& json_samples() {
  // Parsed at the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<json::Value> samples = json::parse(kJsonSamples).as_array();
  return samples;
}

json::Value edge_values_for_type(const RustType& type, DrawState& state) {
  return edge_value_at(type, state, 0);
}

json::Value ts_type_value(const ts::TsType& type, std::span<const model::TypeDecl> declarations,
                          DrawState& state, int depth) {
  // The caller's depth counts towards the limit: starting at 6 turns an array, object or reference
  // into null at once.
  return ts_value_at(type, declarations, state, depth);
}

std::vector<json::Value> path_edge_markers(std::span<const std::string_view> texts) {
  std::vector<json::Value> markers;
  markers.reserve(texts.size());
  for (std::string_view text : texts)
    markers.push_back(marker("$path", text));
  return markers;
}

std::vector<json::Value> encode_case_value(const RustType& type) {
  // Lists and options wrap their element's values; a chain deeper than the type mapping makes
  // is cut short as an untyped value.
  std::vector<const RustType*> chain;
  // For a list of optional booleans the chain becomes list, option and `node` ends at the boolean.
  // The chain holds pointers into `type`, which outlives this call.
  const RustType* node = &type;
  while ((node->kind == Kind::Vec || node->kind == Kind::Option) && node->inner &&
         chain.size() < kMaxTypeDepth) {
    chain.push_back(node);
    node = node->inner.get();
  }
  std::vector<json::Value> values;
  switch (node->kind) {
    case Kind::String:
      // A list of its own, apart from the strings used for draws. It adds texts that look like
      // other JSON values, such as "0", "true" and "null".
      for (std::string_view text : {"",
                                    "a",
                                    " ",
                                    "  padded  ",
                                    "hello world",
                                    "Hello World",
                                    "HELLO",
                                    "a.b.c",
                                    "line1\nline2",
                                    "tab\tseparated",
                                    "0",
                                    "-1",
                                    "true",
                                    "null",
                                    "\u00fcn\u00efc\u00f6d\u00e9",
                                    "stra\u00dfe",
                                    "\u0130stanbul",
                                    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",
                                    "\U0001F600",
                                    "emoji \U0001F44D\U0001F3FD mix",
                                    "\ufeffbom"})
        values.emplace_back(text);
      break;
    case Kind::F64:
      // Reaches the largest finite double and the smallest positive one, to show whether numbers
      // survive being written and read.
      for (double x : {0.0, 1.0, -1.0, 0.5, -2.5, 0.1, 1e-7, 1e21, 2147483648.0, 9007199254740992.0,
                       1.7976931348623157e308, 5e-324})
        values.emplace_back(x);
      for (std::string_view special : kSpecialFloats)
        values.push_back(num_marker(special));
      break;
    case Kind::I64:
      // The smallest 64-bit integer is written as a subtraction because its digits without the
      // sign do not fit the type. 9007199254740993 is there because a double cannot hold it
      // exactly.
      for (std::int64_t n :
           {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}, std::int64_t{-7}, std::int64_t{2},
            std::int64_t{255}, std::int64_t{256}, std::int64_t{2147483647},
            std::int64_t{2147483648}, std::int64_t{-2147483648}, std::int64_t{-2147483649},
            std::int64_t{9007199254740991}, std::int64_t{9007199254740993},
            std::int64_t{9223372036854775807}, std::int64_t{-9223372036854775807 - 1}})
        values.emplace_back(n);
      break;
    case Kind::Bool:
      values = {false, true};
      break;
    case Kind::Bytes:
      values.push_back(marker("$bytes", json::Array{}));
      values.push_back(marker("$bytes", json::Array{0}));
      values.push_back(marker("$bytes", json::Array{255}));
      values.push_back(marker("$bytes", json::Array{104, 105}));
      values.push_back(marker("$bytes", json::Array{0, 255, 128, 10, 13}));
      break;
    case Kind::Path:
      values = path_edge_markers(kEdgePaths);
      break;
    case Kind::Unit:
      values.push_back(undefined_marker());
      break;
    // A list or option gets here when it has no inner type or the chain reached its limit; both
    // are treated as untyped.
    case Kind::Vec:
    case Kind::Option:
    case Kind::Json:
      values = json_samples();
      break;
  }
  // Goes from the innermost wrapper outwards. For a list of optional booleans, false and true
  // become undefined, false, true, and then [], [undefined], [false], [true]. A level adds one
  // value, so the result grows by the length of the chain and does not multiply.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::vector<json::Value> wrapped;
    if ((*it)->kind == Kind::Option) {
      wrapped.push_back(undefined_marker());
      for (json::Value& value : values)
        wrapped.push_back(std::move(value));
    } else {
      wrapped.emplace_back(json::Array{});
      for (json::Value& value : values)
        wrapped.emplace_back(json::Array{std::move(value)});
    }
    // The old values were moved from in the loops above, so they must be replaced before the next
    // level reads them.
    values = std::move(wrapped);
  }
  return values;
}

}  // namespace zelvane::harness
