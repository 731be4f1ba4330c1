/*
 * Draws arguments for parameter lists, class scenarios and C structs from one DrawState that the
 * caller passes in. For each parameter the code tries the C ABI kinds, then fixed Go arrays, rest
 * parameters, untyped values and last the plain edge values, and the first match decides. Once the
 * list is built, strings may be linked and trailing absent arguments dropped. Class scenarios take
 * the same path for the constructor and for each call. As all draws share one state, adding,
 * removing or reordering one changes the values drawn after it.
 */
#include "harness/inputs/generated_values.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "front_end/common/type_text.h"
#include "harness/inputs/edge_variants.h"
#include "surface/native_types.h"
#include "surface/type_mapping.h"

namespace zelvane::harness {

namespace {

// The parsed form of a type text; a unit's few type texts are drawn for thousands of times, so
// each thread keeps the parses it made (and starts afresh past a bound).
const ts::TsType& parsed_type(const std::string& text) {
  constexpr std::size_t kMaxKept = 1024;
  thread_local std::unordered_map<std::string, ts::TsType> kept;
  auto found = kept.find(text);
  if (found != kept.end()) return found->second;
  // References into the map survive rehashing but not this clear, so a returned reference has to
  // be used up before the next call on the same thread.
  if (kept.size() >= kMaxKept) kept.clear();
  return kept.emplace(text, ts::parse_ts_type(text)).first->second;
}

using surface::RustType;
using Kind = RustType::Kind;

constexpr std::array<std::int64_t, 12> kCSizes = {0, 1, 2, 3, 4, 5, 8, 16, 17, 64, 100, 1024};
constexpr std::array<std::int64_t, 6> kCOutValues = {0, 1, -1, 7, 1000, 65536};
constexpr std::array<std::int64_t, 14> kCStructNumbers = {0,  1,  -1,   2,    3,     7,  12,
                                                          25, 30, 1000, 1001, 90000, -5, -48000};

// A Go array parameter longer than this is drawn by the general rules instead: its lists would
// be too large to record, and the original refuses the shorter list as an input that does not
// fit.
constexpr std::uint64_t kMaxGoArrayLength = 4096;

struct IntRange {
  std::int64_t lowest;
  std::int64_t highest;
};

// Types without an entry here, `int` and `int64` among them, give no range and their draws are
// kept as they come. The unsigned 64-bit types stop at the int64 maximum because the bounds are
// int64.
std::optional<IntRange> go_int_range(std::string_view element) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t start = element.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return std::nullopt;
  element = element.substr(start, element.find_last_not_of(kBlanks) - start + 1);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (element == "int8") return IntRange{-128, 127};
  if (element == "int16") return IntRange{-32768, 32767};
  if (element == "int32" || element == "rune") return IntRange{-2147483648, 2147483647};
  if (element == "uint8" || element == "byte") return IntRange{0, 255};
  if (element == "uint16") return IntRange{0, 65535};
  if (element == "uint32") return IntRange{0, 4294967295};
  if (element == "uint" || element == "uint64" || element == "uintptr") return IntRange{0, kMax};
  return std::nullopt;
}

// Looks through nested lists and options to the type that decides how values are drawn: an Option
// of a Vec of Json gives Json. A wrapper without an inner type is returned itself.
const RustType& innermost(const RustType& type) {
  const RustType* node = &type;
  while ((node->kind == Kind::Vec || node->kind == Kind::Option) && node->inner)
    node = node->inner.get();
  return *node;
}

std::string hex_bytes(DrawState& state) {
  const std::int64_t n = kCSizes[state.pick(kCSizes.size())];
  const bool printable = state.even();
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(static_cast<std::size_t>(n) * 2);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::uint32_t r = state.next();
    // Printable bytes run from 32 to 32 + 94 = 126, others from 0 to 255. Each byte becomes two
    // digits, so 1024 bytes give 2048 characters.
    const unsigned byte = printable ? 32 + r % 95 : r % 256;
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The argument of a C ABI kind recognised by its text alone; none for other texts. A length
// parameter has a kind but no argument, which the flag says.
struct CArgument {
  std::optional<json::Value> value;
};

// The two levels of optional differ in meaning: no CArgument lets the caller try its other rules,
// while a CArgument without a value makes it skip the parameter.
std::optional<CArgument> c_kind_argument(std::string_view ts_type, DrawState& state) {
  if (ts_type.starts_with("len:")) return CArgument{};
  if (ts_type == "bytes") return CArgument{json::Value(hex_bytes(state))};
  if (ts_type == "buffer") return CArgument{json::Value(kCSizes[state.pick(kCSizes.size())])};
  // `out` is compared whole, so `outptr:` texts go on to their own branch below. A text that does
  // not parse as a struct spec gets a plain integer.
  if (ts_type == "out" || ts_type.starts_with("struct:")) {
    if (auto spec = codegen::parse_struct_type_spec(ts_type))
      return CArgument{json::Value(c_struct_value(spec->fields, state))};
    return CArgument{json::Value(kCOutValues[state.pick(kCOutValues.size())])};
  }
  if (ts_type.starts_with("outptr:")) {
    switch (state.pick(3)) {
      case 0:
        return CArgument{json::Value(true)};
      case 1:
        return CArgument{json::Value(nullptr)};
      default:
        return CArgument{json::Value(0)};
    }
  }
  return std::nullopt;
}

// Removes one array suffix and then the outer parentheses: `(number | string)[]` becomes `number |
// string`. The result is a view into the text passed in.
std::string_view go_element_text(std::string_view ts_type) {
  if (ts_type.ends_with("[]")) ts_type.remove_suffix(2);
  while (ts_type.starts_with("("))
    ts_type.remove_prefix(1);
  while (ts_type.ends_with(")"))
    ts_type.remove_suffix(1);
  return ts_type;
}

// Wraps an integer into the range by the range's width. For int8, 255 has offset (255 + 128) % 256
// = 127 and becomes -128 + 127 = -1.
json::Value fold_into(const json::Value& v, const IntRange& range) {
  const __int128 value = v.as_i64();
  if (value >= range.lowest && value <= range.highest) return v;
  // Needs 128 bits, since 0 to the int64 maximum holds 2^63 values, one more than int64 can
  // express.
  const __int128 span = static_cast<__int128>(range.highest) - range.lowest + 1;
  __int128 offset = (value - range.lowest) % span;
  // C++ gives a negative remainder for a negative dividend: -100 for uint8 leaves -100, which this
  // turns into 156.
  if (offset < 0) offset += span;
  const __int128 folded = range.lowest + offset;
  if (folded > std::numeric_limits<std::int64_t>::max()) return range.lowest;
  return static_cast<std::int64_t>(folded);
}

json::Array go_array_argument(const model::Param& param, std::uint64_t length,
                              std::string_view element_go_type, const RustType& element,
                              std::span<const model::TypeDecl> declarations, DrawState& state) {
  const std::string_view element_text = go_element_text(param.ts_type);
  const std::optional<IntRange> range = go_int_range(element_go_type);
  const bool untyped = innermost(element).kind == Kind::Json;
  json::Array items;
  items.reserve(length);
  for (std::uint64_t k = 0; k < length; ++k) {
    if (untyped) {
      items.push_back(
          ts_type_value(parsed_type(std::string(element_text)), declarations, state, 0));
      continue;
    }
    json::Value v = edge_values_for_type(element, state);
    if (range && v.is_i64()) {
      items.push_back(fold_into(v, *range));
    } else {
      items.push_back(edge_values_for_type(element, state));
    }
  }
  return items;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // Steps at least one byte, so a sequence length of 0 cannot stall the loop. char_range steps the
  // same way, which keeps both in agreement about positions.
  for (std::size_t at = 0; at < text.size(); ++count)
    at += std::max<std::size_t>(1, utf8_sequence_length(text.substr(at)));
  return count;
}

// The characters `first` to `last` (both included) of a UTF-8 text.
std::string char_range(std::string_view text, std::size_t first, std::size_t last) {
  std::size_t at = 0;
  std::size_t index = 0;
  // Starting at the end means that a `first` past the last character yields an empty text.
  std::size_t begin = text.size();
  while (at < text.size() && index <= last) {
    if (index == first) begin = at;
    at += std::max<std::size_t>(1, utf8_sequence_length(text.substr(at)));
    ++index;
  }
  if (begin >= at) return {};
  return std::string(text.substr(begin, at - begin));
}

void link_strings(json::Array& args, DrawState& state) {
  std::vector<std::size_t> strings;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].is_string()) strings.push_back(i);
  // Goes on for draws 0 to 4 of 10. The size test comes first, so a list with fewer than two
  // strings uses up no draw.
  if (strings.size() < 2 || state.pick(10) > 4) return;
  const std::size_t a = strings[state.pick(strings.size())];
  const std::size_t b = strings[state.pick(strings.size())];
  // An empty source must stop here, as its width of 0 would leave no character to pick.
  if (a == b || args[a].as_string().empty()) return;
  const std::string& source = args[a].as_string();
  const std::size_t width = char_count(source);
  // Both picks stay inside the source: `hello` has width 5, and a start of 1 with an extra of 2
  // takes characters 1 to 3, `ell`. Counting characters, not bytes, keeps multi-byte characters
  // whole.
  const std::size_t start = state.pick(width);
  const std::size_t extra = state.pick(width - start);
  std::string piece = char_range(source, start, start + extra);
  if (state.one_in(4)) piece = to_upper(piece);
  args[b] = std::move(piece);
}

}  // namespace

json::Array gen_values_for_param(std::span<const model::Param> params,
                                 std::span<const model::TypeDecl> declarations, DrawState& state) {
  json::Array args;
  // One past the last argument that must stay. Only absent arguments at or beyond this index may
  // be dropped at the end.
  std::size_t required_end = 0;
  for (const model::Param& param : params) {
    if (std::optional<CArgument> c_argument = c_kind_argument(param.ts_type, state)) {
      if (c_argument->value) {
        args.push_back(std::move(*c_argument->value));
        required_end = args.size();
      }
      continue;
    }
    const RustType port = surface::param_rust_type(param);
    if (param.native_type && port.kind == Kind::Vec && port.inner) {
      auto go_array = surface::go_fixed_array_parts(*param.native_type);
      if (go_array && go_array->first <= kMaxGoArrayLength) {
        args.emplace_back(go_array_argument(param, go_array->first, go_array->second, *port.inner,
                                            declarations, state));
        required_end = args.size();
        continue;
      }
    }
    if (param.rest) {
      const RustType& element = port.kind == Kind::Vec && port.inner ? *port.inner : port;
      const std::uint64_t n = state.pick(3);
      for (std::uint64_t k = 0; k < n; ++k)
        args.push_back(edge_values_for_type(element, state));
      continue;
    }
    if (innermost(port).kind == Kind::Json) {
      // Draws 0 to 14 of 100 take a general JSON value whatever the declared type says; the others
      // follow the parsed type.
      json::Value value = state.pick(100) < 15
                              ? edge_values_for_type(RustType::of(Kind::Json), state)
                              : ts_type_value(parsed_type(param.ts_type), declarations, state, 0);
      // The extra draw is made only for optional parameters, and after the value itself has been
      // drawn.
      if (param.optional && state.one_in(5)) value = undefined_marker();
      args.push_back(std::move(value));
    } else {
      args.push_back(edge_values_for_type(port, state));
    }
    if (!param.optional) required_end = args.size();
  }

  link_strings(args, state);

  // For a required and then an optional parameter, [`a`, absent] has required_end 1, so an even
  // draw shortens it to [`a`] and any other draw keeps the marker. An absent argument ahead of a
  // required one stays, since removing it would shift the later positions.
  while (args.size() > required_end && is_undefined_marker(args.back())) {
    if (!state.even()) break;
    args.pop_back();
  }
  return args;
}

json::Object class_scenario(const model::ExportedClass& cls,
                            std::span<const model::TypeDecl> declarations, DrawState& state) {
  json::Array ctor = gen_values_for_param(cls.constructor, declarations, state);
  const std::uint64_t call_count = cls.methods.empty() ? 0 : state.pick(12) + 1;
  std::vector<json::Value> pool;
  for (const json::Value& arg : ctor)
    if (arg.is_string()) pool.push_back(arg);
  json::Array calls;
  for (std::uint64_t c = 0; c < call_count; ++c) {
    const model::ExportedFn& method = cls.methods[state.pick(cls.methods.size())];
    json::Array args = gen_values_for_param(method.params, declarations, state);
    for (json::Value& arg : args) {
      if (!arg.is_string()) continue;
      // A string either joins the pool or is replaced by one from it, so a later call can repeat a
      // key that the constructor or an earlier call used. The empty pool is tested first because
      // it offers nothing to pick.
      if (pool.empty() || !state.even()) {
        pool.push_back(arg);
      } else {
        arg = pool[state.pick(pool.size())];
      }
    }
    json::Object call;
    call.insert_or_assign("method", method.name);
    call.insert_or_assign("args", std::move(args));
    calls.emplace_back(std::move(call));
  }
  json::Object scenario;
  scenario.insert_or_assign("class", cls.name);
  scenario.insert_or_assign("ctor", std::move(ctor));
  scenario.insert_or_assign("calls", std::move(calls));
  return scenario;
}

json::Object c_struct_value(std::span<const codegen::StructField> fields, DrawState& state) {
  json::Object object;
  for (const codegen::StructField& field : fields) {
    std::vector<json::Value> candidates = c_scalar_edge_values(field.type);
    // Both numbers are drawn for every field, whichever branch uses them, so each field advances
    // the state by the same two steps.
    const std::uint32_t r1 = state.next();
    const std::uint32_t r2 = state.next();
    json::Value value;
    if (r1 % 10 <= 2) {
      value = candidates[r2 % candidates.size()];
    } else if (candidates.size() == 2) {
      value = candidates[r2 % 2];
    } else if (field.type == "float" || field.type == "double") {
      // Quarters bring in fractions that binary floats hold exactly, such as 7 * 0.25 = 1.75.
      value = 0.25 * static_cast<double>(kCStructNumbers[r2 % kCStructNumbers.size()]);
    } else {
      const std::int64_t n = kCStructNumbers[r2 % kCStructNumbers.size()];
      // A third candidate of -1 is taken as the mark of a signed type, so this depends on the
      // order of the c_scalar_edge_values list. Other fields get the magnitude: -5 becomes 5.
      const bool is_signed = candidates.size() > 2 && candidates[2] == json::Value(-1);
      value = is_signed ? n : (n < 0 ? -n : n);
    }
    object.insert_or_assign(field.name, std::move(value));
  }
  return object;
}

}  // namespace zelvane::harness
