#include "harness/inputs/probe_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "harness/inputs/edge_variants.h"
#include "json/write.h"
#include "surface/type_mapping.h"

namespace zelvane::harness {

namespace {

using surface::RustType;
using Kind = RustType::Kind;

constexpr std::string_view kPoolStrings[] = {
    "%",
    "+",
    "~",
    "%41",
    "a%20b%",
    "a+b c",
    "~/x~",
    "0",
    "007",
    "123456789",
    "12345678901234567890",
    "-12.5e3",
    "a1b22c333",
    "\u65e5\t\u672c",
    "x_\ny",
    "_\n",
    "\u0663\u0664",
    "\uff11\uff12",
    "\uff71\uff72\uff73\uff9e",
    "\uff61\uff9f",
    "a\r\nb",
    "\u00a0",
    "  a  b  ",
    "<a href=\"x\">&amp;</a>",
    "C:\\dir\\file",
    "'\"`",
    "\\",
    "a,b;c|d",
    "#?&=",
    "\u0130\u0131\u017f\u212a",
    "\U0001F44D\U0001F3FD\u200d",
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyzABC"
    "DEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
    "6789",
};

// Integers across the range: the powers of ten and two and their neighbours.
constexpr std::int64_t kSweepInts[] = {
    3,     5,    9,          10,         11,         12,          13,         15,
    16,    17,   31,         32,         33,         63,          64,         65,
    99,    101,  127,        128,        129,        999,         1000,       1001,
    4095,  4096, 65535,      65536,      1000000,    -2,          -11,        -101,
    -1001, -129, 2147483648, 4294967295, 4294967296, -2147483649, 1000000007, 9007199254740993,
};

// A limit longer than this is not reached by a repeated text.
constexpr std::int64_t kMostLength = 4096;
// Strings are repeated past the longest limit of the body, or this one.
constexpr std::int64_t kDefaultLimit = 64;

struct IntRange {
  std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t highest = std::numeric_limits<std::int64_t>::max();
};

// `Bytes` is a C parameter that takes bytes and a length, whose values are their hex digits.
enum class SlotKind { Int, Float, Text, Untyped, List, Bytes };

// What members called on a value, or functions called with it first, say it is.
constexpr std::string_view kTextMembers[] = {
    "charAt",        "charCodeAt",  "codePointAt", "split",      "toLowerCase", "toUpperCase",
    "trim",          "trimStart",   "trimEnd",     "startsWith", "endsWith",    "replace",
    "replaceAll",    "substring",   "substr",      "padStart",   "padEnd",      "normalize",
    "localeCompare", "lower",       "upper",       "strip",      "lstrip",      "rstrip",
    "startswith",    "endswith",    "encode",      "isdigit",    "isalpha",     "downcase",
    "upcase",        "capitalize",  "gsub",        "sub",        "chars",       "bytes",
    "each_char",     "start_with?", "end_with?",   "swapcase",   "casecmp",     "ord"};
constexpr std::string_view kListMembers[] = {
    "map",    "forEach", "filter",    "reduce", "push",
    "pop",    "shift",   "unshift",   "join",   "every",
    "some",   "find",    "findIndex", "each",   "each_with_index",
    "append", "extend",  "flatMap",   "flat",   "each_slice",
    "inject", "select",  "reject"};
constexpr std::string_view kNumberMembers[] = {"toFixed", "toPrecision", "toExponential",
                                               "times",   "upto",        "downto"};
constexpr std::string_view kTextCalls[] = {
    "strlen",           "strtolower", "strtoupper",    "str_split",     "substr",  "strpos",
    "strrev",           "trim",       "ltrim",         "rtrim",         "ucfirst", "lcfirst",
    "mb_strlen",        "mb_substr",  "mb_strtolower", "mb_strtoupper", "ord",     "str_pad",
    "htmlspecialchars", "urlencode",  "rawurlencode"};
constexpr std::string_view kListCalls[] = {"count",     "array_keys",    "array_values",
                                           "sorted",    "array_reverse", "sum",
                                           "array_sum", "enumerate"};
constexpr std::string_view kNumberCalls[] = {
    "abs",   "intdiv",    "floor",         "ceil",         "round",         "chr",    "isFinite",
    "isNaN", "isInteger", "isSafeInteger", "fromCharCode", "fromCodePoint", "dechex", "decbin"};

template <std::size_t N>
bool listed_name(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The kind of value the body uses the untyped parameter `name` as, by the members it calls on
// it and the functions it hands it to first; Untyped when they say nothing or disagree.
SlotKind use_of(std::string_view name, const front_end::BodyLiterals& body) {
  int text = 0;
  int list = 0;
  int number = 0;
  for (const auto& [receiver, member] : body.members) {
    if (receiver != name) continue;
    text += listed_name(kTextMembers, member) ? 1 : 0;
    list += listed_name(kListMembers, member) ? 1 : 0;
    number += listed_name(kNumberMembers, member) ? 1 : 0;
  }
  for (const auto& [function, argument] : body.calls) {
    if (argument != name) continue;
    text += listed_name(kTextCalls, function) ? 1 : 0;
    list += listed_name(kListCalls, function) ? 1 : 0;
    number += listed_name(kNumberCalls, function) ? 1 : 0;
  }
  if (text > 0 && list == 0 && number == 0) return SlotKind::Text;
  if (list > 0 && text == 0 && number == 0) return SlotKind::List;
  if (number > 0 && text == 0 && list == 0) return SlotKind::Int;
  return SlotKind::Untyped;
}

// A place in the argument list that the probes change.
struct Slot {
  std::size_t index = 0;
  SlotKind kind = SlotKind::Text;
  IntRange range;
};

// The range a native integer type holds; the whole of i64 without one.
IntRange native_range(const model::Param& param) {
  if (!param.native_type) return {};
  const std::vector<json::Value> edges = c_scalar_edge_values(*param.native_type);
  IntRange range{std::numeric_limits<std::int64_t>::max(),
                 std::numeric_limits<std::int64_t>::min()};
  bool any = false;
  for (const json::Value& edge : edges) {
    if (!edge.is_integer()) return {};
    const std::int64_t n = edge.is_i64() ? edge.as_i64() : std::numeric_limits<std::int64_t>::max();
    range.lowest = std::min(range.lowest, n);
    range.highest = std::max(range.highest, n);
    any = true;
  }
  return any ? range : IntRange{};
}

// The places of `params` that take a number, a string or anything, by their index in an argument
// list (C length parameters hold none; rest parameters and C kinds known by their text are left
// alone).
std::vector<Slot> slots_of(std::span<const model::Param> params, std::size_t args_size,
                           const front_end::BodyLiterals& body) {
  std::vector<Slot> slots;
  std::size_t index = 0;
  for (const model::Param& param : params) {
    if (param.ts_type.starts_with("len:")) continue;
    const std::size_t at = index++;
    if (at >= args_size || param.rest) continue;
    const std::string_view text = param.ts_type;
    if (text == "bytes") {
      slots.push_back(Slot{at, SlotKind::Bytes, {}});
      continue;
    }
    if (text == "buffer" || text == "out" || text.starts_with("struct:") ||
        text.starts_with("outptr:"))
      continue;
    RustType port = surface::param_rust_type(param);
    if (port.kind == Kind::Option && port.inner) port = *port.inner;
    switch (port.kind) {
      case Kind::I64:
        slots.push_back(Slot{at, SlotKind::Int, native_range(param)});
        break;
      case Kind::F64:
        slots.push_back(Slot{at, SlotKind::Float, {}});
        break;
      case Kind::String:
        slots.push_back(Slot{at, SlotKind::Text, {}});
        break;
      case Kind::Json:
        slots.push_back(Slot{at, use_of(param.name, body), {}});
        break;
      default:
        break;
    }
  }
  return slots;
}

bool takes_text(const Slot& slot) {
  return slot.kind == SlotKind::Text || slot.kind == SlotKind::Untyped;
}

bool takes_int(const Slot& slot) {
  return slot.kind == SlotKind::Int || slot.kind == SlotKind::Untyped;
}

// The integers the body holds: its integral numbers, whole floats among them.
std::vector<std::int64_t> body_ints(const front_end::BodyLiterals& body) {
  std::vector<std::int64_t> ints;
  for (const json::Value& number : body.numbers) {
    if (number.is_i64()) {
      ints.push_back(number.as_i64());
    } else if (number.is_float()) {
      const double x = number.as_f64();
      if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 9e15)
        ints.push_back(static_cast<std::int64_t>(x));
    }
  }
  return ints;
}

// The longest length limit the body holds, or the default.
std::int64_t length_limit(std::span<const std::int64_t> ints) {
  std::int64_t limit = 0;
  for (const std::int64_t n : ints)
    if (n > limit && n <= kMostLength) limit = n;
  return limit > 0 ? limit : kDefaultLimit;
}

std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t k = 0; k < count; ++k)
    out += piece;
  return out;
}

// `piece` repeated until it is longer than `limit` characters.
std::string past_limit(std::string_view piece, std::int64_t limit) {
  std::size_t chars = 0;
  for (std::size_t at = 0; at < piece.size(); ++chars)
    at += std::max<std::size_t>(1, utf8_sequence_length(piece.substr(at)));
  if (chars == 0) return {};
  return repeated(piece, static_cast<std::size_t>(limit) / chars + 1);
}

// The text a base list holds at a slot, or one to splice into.
std::string base_text(const json::Array& base, const Slot& slot) {
  if (slot.index < base.size() && base[slot.index].is_string()) return base[slot.index].as_string();
  return "ab";
}

// The byte offset of the middle character of `text`.
std::size_t middle(std::string_view text) {
  std::size_t at = 0;
  std::size_t chars = 0;
  while (at < text.size()) {
    at += std::max<std::size_t>(1, utf8_sequence_length(text.substr(at)));
    ++chars;
  }
  std::size_t half = chars / 2;
  at = 0;
  while (half-- > 0 && at < text.size())
    at += std::max<std::size_t>(1, utf8_sequence_length(text.substr(at)));
  return at;
}

bool in_range(std::int64_t n, const IntRange& range) {
  return n >= range.lowest && n <= range.highest;
}

// n - 1, n and n + 1 that the slot's type holds.
std::vector<std::int64_t> around(std::int64_t n, const IntRange& range) {
  std::vector<std::int64_t> out;
  if (n > std::numeric_limits<std::int64_t>::min() && in_range(n - 1, range)) out.push_back(n - 1);
  if (in_range(n, range)) out.push_back(n);
  if (n < std::numeric_limits<std::int64_t>::max() && in_range(n + 1, range)) out.push_back(n + 1);
  return out;
}

json::Array with(const json::Array& base, std::size_t index, json::Value value) {
  json::Array copy = base;
  if (index < copy.size()) copy[index] = std::move(value);
  return copy;
}

// The lists that tie the parameters together: every string empty, every argument of one kind
// equal, and the lowest integer with -1 (and 0) beside it when the body divides.
std::vector<json::Array> combinations(std::span<const Slot> slots, const json::Array& base,
                                      bool divides) {
  std::vector<json::Array> out;
  std::vector<const Slot*> texts;
  std::vector<const Slot*> ints;
  std::vector<const Slot*> floats;
  for (const Slot& slot : slots) {
    if (slot.kind == SlotKind::Text) texts.push_back(&slot);
    if (slot.kind == SlotKind::Int) ints.push_back(&slot);
    if (slot.kind == SlotKind::Float) floats.push_back(&slot);
  }
  const auto all = [&](std::span<const Slot* const> group, const json::Value& value) {
    json::Array copy = base;
    for (const Slot* slot : group)
      copy[slot->index] = value;
    out.push_back(std::move(copy));
  };
  if (texts.size() >= 2) {
    for (std::string_view text : {"", "a", "ab", "%", "A"})
      all(texts, json::Value(text));
    // The same text everywhere but one, which is empty.
    for (const Slot* empty : texts) {
      json::Array copy = base;
      for (const Slot* slot : texts)
        copy[slot->index] = slot == empty ? json::Value("") : json::Value("ab");
      out.push_back(std::move(copy));
    }
  }
  if (ints.size() >= 2) {
    for (std::int64_t n : {0, 1, -1, 7}) {
      json::Array copy = base;
      for (const Slot* slot : ints)
        if (in_range(n, slot->range)) copy[slot->index] = n;
      out.push_back(std::move(copy));
    }
  }
  if (floats.size() >= 2) {
    for (double x : {0.0, 1.0, -1.0})
      all(floats, json::Value(x));
  }
  if (divides) {
    for (const Slot* top : ints) {
      for (const Slot* by : ints) {
        if (top == by) continue;
        if (in_range(-1, by->range))
          out.push_back(
              with(with(base, top->index, top->range.lowest), by->index, std::int64_t{-1}));
        out.push_back(with(with(base, top->index, top->range.lowest), by->index, std::int64_t{0}));
        out.push_back(with(with(base, top->index, std::int64_t{-7}), by->index, std::int64_t{2}));
      }
    }
    for (const Slot* top : floats) {
      for (const Slot* by : floats) {
        if (top == by) continue;
        out.push_back(with(with(base, top->index, -0.0), by->index, 0.0));
        out.push_back(with(with(base, top->index, -7.5), by->index, 2.0));
      }
    }
  }
  return out;
}

// The texts that splice `text` into `host`: alone, alone in the other case, as prefix, as
// suffix, in the middle, and repeated past `limit`.
std::vector<std::string> splices(std::string_view text, std::string_view host, std::int64_t limit) {
  // In the other case: a test that folds case, or should not, answers otherwise.
  std::string swapped(text);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (swapped == text) swapped.clear();
  const std::size_t at = middle(host);
  // One place per form, empty where a form is none, so that the forms line up across texts.
  return {std::string(text),
          std::move(swapped),
          std::string(text) + std::string(host),
          std::string(host) + std::string(text),
          std::string(host.substr(0, at)) + std::string(text) + std::string(host.substr(at)),
          past_limit(text, limit)};
}

std::string hex_of(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The bytes a base list holds, as hex digits, at a bytes slot, or "ab" where they are none.
std::string base_bytes(const json::Array& base, const Slot& slot) {
  std::string bytes;
  if (slot.index < base.size() && base[slot.index].is_string()) {
    const std::string& hex = base[slot.index].as_string();
    const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
      bytes += static_cast<char>(nibble(hex[at]) * 16 + nibble(hex[at + 1]));
  }
  return bytes.empty() ? std::string("ab") : bytes;
}

// The splices of a text into bytes, and after them the text followed by what a test of the
// byte after a prefix tells apart: one letter (after the text in its other case too), a letter
// outside ASCII, and a byte that is not UTF-8.
std::vector<std::string> byte_splices(std::string_view text, std::string_view host,
                                      std::int64_t limit) {
  std::vector<std::string> forms = splices(text, host, limit);
  const std::string swapped = forms[1];
  forms.push_back(swapped.empty() ? std::string() : swapped + "a");
  for (std::string_view after : {"a", "\u00e9", "\xff"})
    forms.push_back(std::string(text) + std::string(after));
  return forms;
}

// Takes from each list in turn until all are spent or `most` are taken.
std::vector<json::Array> in_turn(std::vector<std::vector<json::Array>> lists, std::size_t most) {
  std::vector<json::Array> out;
  std::vector<std::size_t> next(lists.size(), 0);
  bool any = true;
  while (any && out.size() < most) {
    any = false;
    for (std::size_t l = 0; l < lists.size() && out.size() < most; ++l) {
      if (next[l] >= lists[l].size()) continue;
      out.push_back(std::move(lists[l][next[l]++]));
      any = true;
    }
  }
  return out;
}

std::size_t required_args(std::span<const model::Param> params) {
  std::size_t n = 0;
  for (const model::Param& param : params)
    if (!param.ts_type.starts_with("len:") && !param.rest) ++n;
  return n;
}

// An integer anywhere in `range`: a random bit length and sign.
std::int64_t wide_int(const IntRange& range, DrawState& state) {
  const std::uint64_t bits = state.pick(64);
  std::uint64_t magnitude = (std::uint64_t{state.next()} << 33) ^ state.next();
  magnitude = bits == 0 ? 0 : magnitude >> (64 - bits);
  std::int64_t n = static_cast<std::int64_t>(magnitude >> 1);
  if (state.even()) n = -n;
  if (in_range(n, range)) return n;
  // Folded into the range by its distance from the lowest.
  const __int128 span = static_cast<__int128>(range.highest) - range.lowest + 1;
  __int128 offset = (static_cast<__int128>(n) - range.lowest) % span;
  if (offset < 0) offset += span;
  return static_cast<std::int64_t>(range.lowest + offset);
}

std::int64_t clamp_to(__int128 n, const IntRange& range) {
  if (n < range.lowest) return range.lowest;
  if (n > range.highest) return range.highest;
  return static_cast<std::int64_t>(n);
}

std::string digit_run(DrawState& state) {
  const std::uint64_t length = 1 + state.pick(state.one_in(4) ? 40 : 6);
  std::string run;
  for (std::uint64_t k = 0; k < length; ++k)
    run += static_cast<char>('0' + state.pick(10));
  return run;
}

std::string drawn_text(const front_end::BodyLiterals& body, std::string_view host,
                       std::int64_t limit, DrawState& state) {
  const std::span<const std::string_view> pool = probe_pool_strings();
  const std::span<const std::string_view> edges = edge_strings();
  const auto piece = [&]() -> std::string {
    const std::uint64_t r = state.pick(10);
    if (r < 4 && !body.texts.empty()) return body.texts[state.pick(body.texts.size())];
    if (r < 7) return std::string(pool[state.pick(pool.size())]);
    if (r < 8) return digit_run(state);
    if (r < 9) return std::string(host);
    return std::string(edges[state.pick(edges.size())]);
  };
  std::string text;
  const std::uint64_t pieces = 1 + state.pick(4);
  for (std::uint64_t k = 0; k < pieces; ++k)
    text += piece();
  if (state.one_in(8)) text = past_limit(text.empty() ? std::string("a") : text, limit);
  return text;
}

// A marker object of the value coding ({"$num": ...}, {"$utf16": [...]}, ...), which is passed on
// as it is.
bool coded_marker(const json::Value& value) {
  if (!value.is_object()) return false;
  const json::Object& object = value.as_object();
  return object.size() == 1 && object.begin()->first.starts_with('$');
}

// The most levels of lists and objects a value like a tested one is drawn to.
constexpr int kMostTestedDepth = 6;

// A value of the kind and form of `seen`, one of the values the tests passed.
json::Value like_tested(const json::Value& seen, const front_end::BodyLiterals& body,
                        std::int64_t limit, DrawState& state, int depth) {
  if (seen.is_bool()) return json::Value(state.even());
  if (seen.is_string()) {
    const std::string& text = seen.as_string();
    switch (state.pick(6)) {
      case 0:
        return json::Value(text);
      case 1: {
        // Cut at a character.
        std::size_t at = text.empty() ? 0 : state.pick(text.size() + 1);
        while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
          --at;
        return json::Value(state.even() ? text.substr(0, at) : text.substr(at));
      }
      case 2:
        return json::Value(text + text);
      default:
        return json::Value(drawn_text(body, text, limit, state));
    }
  }
  // A number stays of the tested magnitude: a count or a size the tests pass small is not drawn
  // across the whole range, where the original would only run out of time or memory.
  if (seen.is_integer()) {
    const __int128 n = seen.is_i64() ? seen.as_i64() : std::numeric_limits<std::int64_t>::max();
    const __int128 magnitude = (n < 0 ? -n : n) * 4 + 16;
    switch (state.pick(4)) {
      case 0:
        return json::Value(clamp_to(n + static_cast<std::int64_t>(state.pick(5)) - 2, {}));
      case 1:
        return json::Value(clamp_to(n * 2, {}));
      case 2:
        return json::Value(clamp_to(-n, {}));
      default:
        return json::Value(
            clamp_to(static_cast<__int128>(state.next()) % (2 * magnitude + 1) - magnitude, {}));
    }
  }
  if (seen.is_float()) {
    const double x = seen.as_f64();
    switch (state.pick(4)) {
      case 0:
        return json::Value(x + (static_cast<double>(state.pick(9)) - 4) * 0.25);
      case 1:
        return json::Value(x * 2);
      case 2:
        return json::Value(-x);
      default:
        return json::Value(x * static_cast<double>(state.pick(2001)) / 1000.0);
    }
  }
  if (depth >= kMostTestedDepth || coded_marker(seen)) return seen;
  if (seen.is_array()) {
    const json::Array& items = seen.as_array();
    if (items.empty()) return seen;
    const std::uint64_t length = state.one_in(4) ? state.pick(2 * items.size() + 2) : items.size();
    json::Array drawn;
    for (std::uint64_t k = 0; k < length; ++k) {
      const json::Value& item =
          k < items.size() && state.even() ? items[k] : items[state.pick(items.size())];
      drawn.push_back(like_tested(item, body, limit, state, depth + 1));
    }
    return json::Value(std::move(drawn));
  }
  if (seen.is_object()) {
    const json::Object& members = seen.as_object();
    const std::size_t left_out = members.empty() || !state.one_in(6)
                                     ? members.size()
                                     : static_cast<std::size_t>(state.pick(members.size()));
    json::Object drawn;
    std::size_t index = 0;
    for (const auto& [key, value] : members) {
      if (index++ == left_out) continue;
      drawn.insert_or_assign(key, like_tested(value, body, limit, state, depth + 1));
    }
    return json::Value(std::move(drawn));
  }
  return seen;
}

// The most characters of a body's texts paired into two-character prefixes.
constexpr std::size_t kMostPairedChars = 8;

// The first texts of `texts` that are one character each and not beside one taken already (the
// body's texts hold the neighbours of each character literal, which pair to little), at most
// `kMostPairedChars`.
std::vector<std::string> single_characters(std::span<const std::string> texts) {
  std::vector<std::string> chars;
  std::vector<char32_t> codes;
  for (const std::string& text : texts) {
    if (chars.size() >= kMostPairedChars) break;
    if (text.empty() || utf8_sequence_length(text) != text.size()) continue;
    const char32_t code = decode_utf8(text, 0).code_point;
    if (std::any_of(codes.begin(), codes.end(),
                    [&](char32_t taken) { return code + 1 == taken || taken + 1 == code; }))
      continue;
    codes.push_back(code);
    chars.push_back(text);
  }
  return chars;
}

// The members and functions that map a text's or a character's case.
constexpr std::string_view kCaseMappings[] = {
    "toUpperCase", "toLowerCase", "toTitleCase",   "equalsIgnoreCase", "compareToIgnoreCase",
    "uppercase",   "lowercase",   "uppercaseChar", "lowercaseChar",    "upper",
    "lower",       "casefold",    "upcase",        "downcase",         "ToUpper",
    "ToLower",     "strtoupper",  "strtolower",    "toupper",          "tolower"};

// The letters whose simple case mapping is an ASCII letter: dotless i (to I), long s (to S), the
// Kelvin sign (to k).
constexpr std::string_view kCaseMappedToAscii[] = {"\u0131", "\u017f", "\u212a"};

// Whether the body calls one of `kCaseMappings`, as a member or as a function.
bool maps_case(const front_end::BodyLiterals& body) {
  const auto listed = [](std::string_view name) {
    return std::find(std::begin(kCaseMappings), std::end(kCaseMappings), name) !=
           std::end(kCaseMappings);
  };
  return std::any_of(body.members.begin(), body.members.end(),
                     [&](const auto& use) { return listed(use.second); }) ||
         std::any_of(body.calls.begin(), body.calls.end(),
                     [&](const auto& use) { return listed(use.first); });
}

}  // namespace

std::span<const std::string_view> probe_pool_strings() {
  return kPoolStrings;
}

std::optional<json::Array> tame_base(std::span<const model::Param> params, const json::Array& base,
                                     const front_end::BodyLiterals& body) {
  if (base.size() < required_args(params)) return std::nullopt;
  json::Array tame = base;
  for (const Slot& slot : slots_of(params, base.size(), body))
    if (slot.kind == SlotKind::Int && in_range(kTameInt, slot.range)) tame[slot.index] = kTameInt;
  if (json::to_string(json::Value(tame)) == json::to_string(json::Value(base))) return std::nullopt;
  return tame;
}

std::vector<json::Array> probe_lists(std::span<const model::Param> params, const json::Array& base,
                                     const front_end::BodyLiterals& body) {
  if (base.size() < required_args(params)) return {};
  const std::vector<Slot> slots = slots_of(params, base.size(), body);
  if (slots.empty()) return {};
  const std::vector<std::int64_t> ints = body_ints(body);
  const std::int64_t limit = length_limit(ints);

  std::vector<json::Array> numbers;
  std::vector<json::Array> texts;
  std::vector<json::Array> pool;
  std::vector<json::Array> sweep;
  std::vector<json::Array> remainders;
  for (const Slot& slot : slots) {
    for (const std::int64_t n : ints) {
      if (takes_int(slot)) {
        for (const std::int64_t near : around(n, slot.range))
          numbers.push_back(with(base, slot.index, near));
      }
      // A number parameter takes whole numbers as integers (a Python `number` may be an int
      // only), and the halves beside them.
      if (slot.kind == SlotKind::Float) {
        for (const std::int64_t near : around(n, IntRange{}))
          numbers.push_back(with(base, slot.index, near));
        const double x = static_cast<double>(n);
        for (const double near : {x - 0.5, x + 0.5})
          numbers.push_back(with(base, slot.index, near));
      }
      // A length limit: texts one shorter, as long and one longer, in ASCII and in two-byte
      // characters.
      if (slot.kind == SlotKind::Text && n > 0 && n <= kMostLength) {
        for (const std::int64_t length : {n - 1, n, n + 1})
          numbers.push_back(
              with(base, slot.index, repeated("a", static_cast<std::size_t>(length))));
        numbers.push_back(with(base, slot.index, repeated("\u00e9", static_cast<std::size_t>(n))));
      }
    }
    // A body that takes remainders tests them against constants: the values with each smaller
    // constant as remainder of each larger one, a period or two on, and below zero.
    if (body.divides && slot.kind == SlotKind::Int) {
      for (const std::int64_t period : ints) {
        if (period < 2 || period > 1'000'000) continue;
        for (const std::int64_t rest : ints) {
          if (rest < 0 || rest >= period) continue;
          for (const std::int64_t n : {period + rest, 2 * period + rest, -rest, rest - period})
            if (in_range(n, slot.range)) remainders.push_back(with(base, slot.index, n));
        }
      }
    }
    for (const json::Value& number : body.numbers) {
      if (slot.kind != SlotKind::Float || !number.is_float()) continue;
      const double x = number.as_f64();
      for (const double near : {std::nextafter(x, -INFINITY), x, std::nextafter(x, INFINITY)})
        if (std::isfinite(near)) numbers.push_back(with(base, slot.index, near));
    }
    // Each text alone first, then each as a prefix, and so on: every text gets its turn before
    // the limit is reached.
    if (takes_text(slot)) {
      const std::string host = base_text(base, slot);
      std::vector<std::vector<std::string>> spliced;
      for (const std::string& text : body.texts)
        spliced.push_back(splices(text, host, limit));
      for (std::size_t layer = 0; layer < 6; ++layer)
        for (std::vector<std::string>& forms : spliced)
          if (layer < forms.size() && !forms[layer].empty())
            texts.push_back(with(base, slot.index, std::move(forms[layer])));
    }
    if (slot.kind == SlotKind::Bytes) {
      const std::string host = base_bytes(base, slot);
      std::vector<std::vector<std::string>> spliced;
      for (const std::string& text : body.texts)
        spliced.push_back(byte_splices(text, host, limit));
      for (std::size_t layer = 0; layer < 10; ++layer)
        for (std::vector<std::string>& forms : spliced)
          if (layer < forms.size() && !forms[layer].empty())
            texts.push_back(with(base, slot.index, hex_of(forms[layer])));
    }
    if (slot.kind == SlotKind::Text) {
      const std::string host = base_text(base, slot);
      for (const std::string_view text : kPoolStrings) {
        pool.push_back(with(base, slot.index, std::string(text)));
        pool.push_back(with(base, slot.index, host + std::string(text)));
      }
      for (std::string_view digits : {"1", "12", "123", "1234"})
        pool.push_back(with(base, slot.index, std::string(digits) + host + std::string(digits)));
    }
    if (slot.kind == SlotKind::Int) {
      for (const std::int64_t n : kSweepInts)
        if (in_range(n, slot.range)) sweep.push_back(with(base, slot.index, n));
      sweep.push_back(with(base, slot.index, slot.range.lowest));
      sweep.push_back(with(base, slot.index, slot.range.highest));
    }
    if (slot.kind == SlotKind::Float) {
      for (const double x : {0.1, 0.25, 1.5, 2.5, -0.5, 99.99, 1e-7, 1e21, 123456.789})
        sweep.push_back(with(base, slot.index, x));
    }
    // A list: empty, of one, of several, of the body's texts and numbers, nested.
    if (slot.kind == SlotKind::List) {
      for (json::Array list :
           {json::Array{}, json::Array{""}, json::Array{"a"}, json::Array{"a", "b", "c"},
            json::Array{0}, json::Array{1, 2, 3}, json::Array{-1, 0, 1},
            json::Array{json::Array{1}}, json::Array{"a", 1, nullptr}})
        pool.push_back(with(base, slot.index, std::move(list)));
      json::Array texts_list;
      for (const std::string& text : body.texts)
        texts_list.emplace_back(text);
      if (!texts_list.empty()) pool.push_back(with(base, slot.index, std::move(texts_list)));
      for (const std::int64_t n : ints) {
        numbers.push_back(with(base, slot.index, json::Array{n}));
        if (n > 0 && n <= 64)
          numbers.push_back(
              with(base, slot.index, json::Array(static_cast<std::size_t>(n + 1), json::Value(1))));
      }
    }
  }
  std::vector<json::Array> out = combinations(slots, base, body.divides);
  std::vector<json::Array> rest =
      in_turn({std::move(numbers), std::move(texts), std::move(pool), std::move(sweep),
               std::move(remainders)},
              kMostProbeLists > out.size() ? kMostProbeLists - out.size() : 0);
  std::move(rest.begin(), rest.end(), std::back_inserter(out));
  return out;
}

std::vector<json::Array> digit_and_pair_lists(std::span<const model::Param> params,
                                              const json::Array& base,
                                              const front_end::BodyLiterals& body) {
  if (base.size() < required_args(params)) return {};
  const std::vector<std::int64_t> ints = body_ints(body);
  const std::vector<std::string> chars = single_characters(body.texts);
  std::vector<json::Array> digits;
  std::vector<json::Array> pairs;
  std::vector<json::Array> folds;
  for (const Slot& slot : slots_of(params, base.size(), body)) {
    if (slot.kind != SlotKind::Text) continue;
    // A text that a parser reads as a number: the digits of the values beside each constant,
    // and the constant with a plus sign.
    for (const std::int64_t n : ints) {
      for (const std::int64_t near : around(n, IntRange{}))
        digits.push_back(with(base, slot.index, std::to_string(near)));
      if (n >= 0) digits.push_back(with(base, slot.index, "+" + std::to_string(n)));
    }
    // Two characters the body tests, one after the other, before the text, and the first again
    // after it: a prefix of two (`//`, `\\`, `0x`, `:/`) is tested a character at a time, and
    // what it starts often ends at the next of its characters (`//host/`).
    const std::string host = base_text(base, slot);
    for (const std::string& first : chars)
      for (const std::string& second : chars)
        for (std::string text : {first + second + host, first + second + host + first})
          pairs.push_back(with(base, slot.index, std::move(text)));
    // A body that maps case: each letter whose simple mapping is an ASCII one before each of
    // those characters, where an ASCII-only mapping answers otherwise (`ı:` is a drive letter).
    if (maps_case(body))
      for (const std::string_view letter : kCaseMappedToAscii)
        for (const std::string& second : chars)
          folds.push_back(with(base, slot.index, std::string(letter) + second + host));
  }
  return in_turn({std::move(digits), std::move(pairs), std::move(folds)}, kMostProbeLists);
}

std::vector<json::Array> paired_draws(std::span<const model::Param> params,
                                      std::span<const json::Array> bases,
                                      const front_end::BodyLiterals& body, DrawState& state,
                                      std::uint64_t count) {
  std::vector<json::Array> out;
  const std::vector<std::string> chars = single_characters(body.texts);
  if (bases.empty() || chars.empty()) return out;
  const std::int64_t limit = length_limit(body_ints(body));
  for (std::uint64_t k = 0; k < count; ++k) {
    const json::Array& base = bases[state.pick(bases.size())];
    if (base.size() < required_args(params)) continue;
    std::vector<Slot> texts;
    for (const Slot& slot : slots_of(params, base.size(), body))
      if (slot.kind == SlotKind::Text) texts.push_back(slot);
    if (texts.empty()) continue;
    const Slot& slot = texts[state.pick(texts.size())];
    const std::string& first = chars[state.pick(chars.size())];
    const std::string& second = chars[state.pick(chars.size())];
    std::string text = first + second + drawn_text(body, base_text(base, slot), limit, state);
    if (state.even()) text += first;
    out.push_back(with(base, slot.index, std::move(text)));
  }
  return out;
}

std::vector<json::Array> shared_prefix_lists(std::span<const model::Param> params,
                                             const json::Array& base,
                                             const front_end::BodyLiterals& body) {
  std::vector<json::Array> out;
  if (base.size() < required_args(params)) return out;
  std::vector<Slot> texts;
  for (const Slot& slot : slots_of(params, base.size(), body))
    if (slot.kind == SlotKind::Text) texts.push_back(slot);
  if (texts.size() < 2) return out;
  const std::int64_t limit = length_limit(body_ints(body));
  for (const std::string& text : body.texts) {
    if (out.size() >= kMostSharedPrefixLists) break;
    // Every text parameter starts with it, each after its own text.
    json::Array prefixed = base;
    for (const Slot& slot : texts)
      prefixed[slot.index] = text + base_text(base, slot);
    out.push_back(prefixed);
    // One of them is the text alone or repeated, the others start with it.
    for (const Slot& slot : texts) {
      out.push_back(with(prefixed, slot.index, text));
      out.push_back(with(prefixed, slot.index, past_limit(text, limit)));
    }
  }
  if (out.size() > kMostSharedPrefixLists) out.resize(kMostSharedPrefixLists);
  return out;
}

// The characters of `text`, each as the bytes of its UTF-8 sequence.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
      ++next;
    out.emplace_back(text.substr(at, next - at));
    at = next;
  }
  return out;
}

// The texts that put each short text of `body` between two characters of another of its texts,
// for each short text in turn, at most `kMostBetweenLists`.
std::vector<std::string> between_texts(const front_end::BodyLiterals& body) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& inner : body.texts) {
    const std::size_t length = characters(inner).size();
    if (length == 0 || length > 2) continue;
    for (const std::string& other : body.texts) {
      if (other == inner) continue;
      const std::vector<std::string> around = characters(other);
      if (around.empty()) continue;
      for (std::string text : {around[0] + inner + around[0],
                               around.size() > 1 ? around[0] + inner + around[1] : std::string()}) {
        if (text.empty() || !seen.insert(text).second) continue;
        out.push_back(std::move(text));
        if (out.size() >= kMostBetweenLists) return out;
      }
    }
  }
  return out;
}

std::vector<json::Array> probe_draws(std::span<const model::Param> params,
                                     std::span<const json::Array> bases,
                                     const front_end::BodyLiterals& body, DrawState& state,
                                     std::uint64_t count) {
  std::vector<json::Array> out;
  if (bases.empty()) return out;
  const std::vector<std::int64_t> ints = body_ints(body);
  const std::int64_t limit = length_limit(ints);
  for (std::uint64_t k = 0; k < count; ++k) {
    const json::Array& base = bases[state.pick(bases.size())];
    if (base.size() < required_args(params)) continue;
    std::vector<Slot> slots = slots_of(params, base.size(), body);
    // The draws of bytes are those of the generated values.
    std::erase_if(slots, [](const Slot& slot) { return slot.kind == SlotKind::Bytes; });
    if (slots.empty()) continue;
    if (state.one_in(8)) {
      std::vector<json::Array> tied = combinations(slots, base, body.divides);
      if (!tied.empty()) {
        out.push_back(std::move(tied[state.pick(tied.size())]));
        continue;
      }
    }
    const Slot& slot = slots[state.pick(slots.size())];
    const bool as_text =
        slot.kind == SlotKind::Text || (slot.kind == SlotKind::Untyped &&
                                        slot.index < base.size() && base[slot.index].is_string());
    json::Value value;
    if (slot.kind == SlotKind::List) {
      json::Array items;
      const std::uint64_t n = state.pick(6);
      for (std::uint64_t k = 0; k < n; ++k) {
        if (state.even()) {
          items.emplace_back(drawn_text(body, "a", limit, state));
        } else {
          items.emplace_back(ints.empty() || state.even() ? wide_int({}, state)
                                                          : ints[state.pick(ints.size())]);
        }
      }
      value = std::move(items);
    } else if (as_text) {
      value = drawn_text(body, base_text(base, slot), limit, state);
    } else if (takes_int(slot)) {
      if (!ints.empty() && state.even()) {
        const std::int64_t n = ints[state.pick(ints.size())];
        const std::int64_t step = static_cast<std::int64_t>(state.pick(5)) - 2;
        value = clamp_to(static_cast<__int128>(n) + step, slot.range);
      } else {
        value = wide_int(slot.range, state);
      }
    } else {
      if (!ints.empty() && state.even()) {
        const std::int64_t n = ints[state.pick(ints.size())];
        const std::uint64_t step = state.pick(9);
        if (step % 4 == 0) {
          value = clamp_to(static_cast<__int128>(n) + static_cast<std::int64_t>(step / 4) - 1, {});
        } else {
          value = static_cast<double>(n) + (static_cast<double>(step) - 4) * 0.25;
        }
      } else {
        const double mantissa = static_cast<double>(state.next()) / 2147483648.0;
        const int exponent = static_cast<int>(state.pick(40)) - 20;
        value = (state.even() ? 1 : -1) * mantissa * std::pow(10.0, exponent);
      }
    }
    out.push_back(with(base, slot.index, std::move(value)));
  }
  return out;
}

std::vector<json::Array> between_lists(std::span<const model::Param> params,
                                       const json::Array& base,
                                       const front_end::BodyLiterals& body) {
  std::vector<json::Array> out;
  if (base.size() < required_args(params)) return out;
  const std::vector<std::string> texts = between_texts(body);
  for (const Slot& slot : slots_of(params, base.size(), body)) {
    if (!takes_text(slot)) continue;
    for (const std::string& text : texts) {
      if (out.size() >= kMostBetweenLists) return out;
      out.push_back(with(base, slot.index, text));
    }
  }
  return out;
}

std::vector<json::Array> between_draws(std::span<const model::Param> params,
                                       std::span<const json::Array> bases,
                                       const front_end::BodyLiterals& body, DrawState& state,
                                       std::uint64_t count) {
  std::vector<json::Array> out;
  if (bases.empty()) return out;
  const std::vector<std::string> texts = between_texts(body);
  if (texts.empty()) return out;
  for (std::uint64_t k = 0; k < count; ++k) {
    const json::Array& base = bases[state.pick(bases.size())];
    if (base.size() < required_args(params)) continue;
    std::vector<Slot> slots;
    for (const Slot& slot : slots_of(params, base.size(), body))
      if (takes_text(slot)) slots.push_back(slot);
    if (slots.empty()) continue;
    const Slot& slot = slots[state.pick(slots.size())];
    std::string text = texts[state.pick(texts.size())];
    // Now and then inside the text the base holds, so that what comes before it varies too.
    if (state.one_in(2)) text = base_text(base, slot) + text;
    out.push_back(with(base, slot.index, std::move(text)));
  }
  return out;
}

}  // namespace zelvane::harness

namespace zelvane::harness {

std::vector<json::Array> tested_kind_draws(std::span<const model::Param> params,
                                           std::span<const json::Array> bases,
                                           const TestedValues& tested,
                                           const front_end::BodyLiterals& body, DrawState& state,
                                           std::uint64_t count) {
  std::vector<json::Array> out;
  if (bases.empty()) return out;
  // The untyped places the tests passed values.
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < params.size() && i < tested.size(); ++i) {
    if (params[i].rest || tested[i].empty()) continue;
    RustType port = surface::param_rust_type(params[i]);
    if (port.kind == Kind::Option && port.inner) port = *port.inner;
    if (port.kind == Kind::Json) places.push_back(i);
  }
  if (places.empty()) return out;
  const std::int64_t limit = length_limit(body_ints(body));
  for (std::uint64_t k = 0; k < count; ++k) {
    json::Array list = bases[state.pick(bases.size())];
    for (const std::size_t place : places) {
      const std::vector<json::Value>& seen = tested[place];
      if (list.size() <= place) list.resize(place + 1, undefined_marker());
      list[place] = like_tested(seen[state.pick(seen.size())], body, limit, state, 0);
    }
    out.push_back(std::move(list));
  }
  return out;
}

}  // namespace zelvane::harness
