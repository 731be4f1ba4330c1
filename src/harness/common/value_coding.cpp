/*
 * Converts values between their native form and the JSON coding, where a value JSON cannot carry
 * becomes an object with a "$" key. Writers use a plain JSON value where it is exact and fall back
 * to a marker otherwise; readers check the shape and ranges first and return nothing on a
 * mismatch. Plain objects that look like markers are wrapped on writing and unwrapped on reading,
 * so the two steps must be paired with a marker list both sides know. Comparison works on the text
 * of the coded values, not on decoded ones.
 */
#include "harness/common/value_coding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/write.h"

namespace zelvane::harness {
namespace {

// The array size must match the list: a spare slot would hold an empty name, and an object with
// the single key "" would then count as a marker.
constexpr std::array<std::string_view, 35> kMarkerNames = {
    "$undefined", "$num",      "$float",    "$int",    "$bigint",  "$utf16",    "$bytes",
    "$buffer",    "$typed",    "$map",      "$set",    "$date",    "$datetime", "$time",
    "$timedelta", "$decimal",  "$fraction", "$uuid",   "$complex", "$range",    "$numpy",
    "$tuple",     "$dict",     "$path",     "$cycle",  "$object",  "$repr",     "$sym",
    "$hash",      "$function", "$symbol",   "$regexp", "$error",   "$resource", "$unencodable"};

// "$object" has to be in this list, so that a plain object already keyed "$object" gets a wrapper
// of its own and survives one unwrapping.
constexpr std::array<std::string_view, 11> kJsDriverMarkers = {
    "$undefined", "$num",   "$bigint", "$utf16", "$map",   "$set",
    "$date",      "$bytes", "$buffer", "$typed", "$object"};

constexpr std::array<std::string_view, 10> kJsTransportMarkers = {
    "$undefined", "$num",  "$bigint", "$utf16",  "$map",
    "$set",       "$date", "$bytes",  "$buffer", "$object"};

// The marker names that may carry a second key, with that key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTwoKeyForms = {{
    {"$object", "attrs"},
    {"$object", "value"},
    {"$repr", "text"},
    {"$unencodable", "seq"},
}};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// 2^53 as decimal digits: integers of larger magnitude lose precision in a JSON double.
constexpr std::string_view kTwoPow53 = "9007199254740992";

// The cast through `unsigned char` matters where `char` is signed: byte 0xFF must become 255, not
// a huge sign-extended number.
json::Value unit_array(std::string_view bytes) {
  json::Array values;
  values.reserve(bytes.size());
  for (const char c : bytes)
    values.emplace_back(static_cast<uint64_t>(static_cast<unsigned char>(c)));
  return values;
}

}  // namespace

// The spans handed out here view constant arrays, so they stay valid for the whole run.
std::span<const std::string_view> marker_names() {
  return kMarkerNames;
}
std::span<const std::string_view> js_driver_marker_names() {
  return kJsDriverMarkers;
}
std::span<const std::string_view> js_transport_marker_names() {
  return kJsTransportMarkers;
}

std::optional<std::string_view> marker_name(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::Object& object = value.as_object();
  if (object.size() == 1) {
    const std::string& key = object.begin()->first;
    // Returns the view from the table rather than the object's key, so the result outlives
    // `value`.
    for (const std::string_view name : kMarkerNames)
      if (name == key) return name;
    return std::nullopt;
  }
  if (object.size() == 2) {
    // Looks up both keys by name, so their order in the object does not matter.
    for (const auto& [name, second] : kTwoKeyForms)
      if (object.contains(name) && object.contains(second)) return name;
  }
  return std::nullopt;
}

const json::Value* marker_payload(const json::Value& value, std::string_view name) {
  // The size check refuses {"$num":"NaN","x":1}, although it does contain the wanted key. The
  // pointer returned below points into `value` and lives no longer than it.
  if (!value.is_object() || value.as_object().size() != 1) return nullptr;
  return value.find(name);
}

json::Value make_marker(std::string_view name, json::Value payload) {
  json::Object object;
  object.insert_or_assign(std::string(name), std::move(payload));
  return object;
}

json::Value code_float(double x) {
  if (std::isnan(x)) return make_marker("$num", "NaN");
  if (std::isinf(x)) return make_marker("$num", x > 0 ? "Infinity" : "-Infinity");
  // Both zeros compare equal to 0, so only the sign bit tells -0.0 apart.
  if (x == 0 && std::signbit(x)) return make_marker("$num", "-0");
  return x;
}

std::optional<double> num_marker_value(std::string_view text) {
  // The match is exact, case included: "nan" is not accepted.
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (text == "-0") return -0.0;
  return std::nullopt;
}

std::optional<double> coded_float(const json::Value& value) {
  if (value.is_number()) return value.as_f64();
  const json::Value* payload = marker_payload(value, "$num");
  if (payload == nullptr || !payload->is_string()) return std::nullopt;
  return num_marker_value(payload->as_string());
}

json::Value code_integer_text(std::string_view decimal) {
  const bool negative = decimal.starts_with('-');
  std::string_view digits = negative ? decimal.substr(1) : decimal;
  // An empty digit part covers both "" and "-". Checking here means that only digits reach the
  // comparison and the parser below.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    bail("not a decimal integer: {}", debug_quote(decimal));
  }
  // The length comparison below needs digits without leading zeros. The last digit stays, so "000"
  // becomes "0".
  while (digits.size() > 1 && digits.front() == '0')
    digits.remove_prefix(1);
  // Digit strings of equal length order as text just as they do as numbers, so any size can be
  // compared without overflow. "9007199254740993" has the same 16 digits as the limit but sorts
  // after it, so it is not exact.
  const bool exact = digits.size() < kTwoPow53.size() ||
                     (digits.size() == kTwoPow53.size() && digits <= kTwoPow53);
  // The marker carries the text as given, with its sign and any leading zeros.
  if (!exact) return make_marker("$int", std::string(decimal));
  // The magnitude is at most 2^53 here, so neither the cast nor the negation can overflow. "-0"
  // becomes plain 0.
  const auto magnitude = static_cast<int64_t>(parse_u64(digits));
  return negative ? -magnitude : magnitude;
}

json::Value code_utf16(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits. For 0xD83D 0xDE00, `high` is 0x3D and `low` is 0x200, so the
      // sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      const char32_t high = unit - 0xD800;
      const char32_t low = units[i + 1] - 0xDC00;
      append_utf8(text, 0x10000 + (high << 10) + low);
      // Steps over the low half, which would otherwise be taken for a lone surrogate on the next
      // pass.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // One lone surrogate makes the whole string travel as code units, so the text built so far
      // is dropped and the loop starts again from the first unit.
      json::Array values;
      values.reserve(units.size());
      for (const char16_t u : units)
        values.emplace_back(static_cast<uint64_t>(u));
      return make_marker("$utf16", std::move(values));
    } else {
      append_utf8(text, unit);
    }
  }
  return text;
}

std::optional<std::u16string> utf16_payload(const json::Value& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::u16string units;
  units.reserve(payload.as_array().size());
  for (const json::Value& element : payload.as_array()) {
    // The type test comes first: -1 and 1.0 are refused before `as_u64` is called.
    if (!element.is_u64() || element.as_u64() > 0xFFFF) return std::nullopt;
    units.push_back(static_cast<char16_t>(element.as_u64()));
  }
  return units;
}

json::Value code_bytes(std::string_view bytes) {
  return make_marker("$bytes", unit_array(bytes));
}

std::optional<std::string> bytes_payload(const json::Value& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::string bytes;
  bytes.reserve(payload.as_array().size());
  for (const json::Value& element : payload.as_array()) {
    if (!element.is_u64() || element.as_u64() > 255) return std::nullopt;
    bytes.push_back(static_cast<char>(element.as_u64()));
  }
  return bytes;
}

json::Value code_byte_string(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return code_bytes(bytes);
}

json::Value code_path(std::string_view path_bytes) {
  return make_marker("$path", code_byte_string(path_bytes));
}

json::Value escape_plain_object(json::Object object, std::span<const std::string_view> markers) {
  // An object keyed "$object" is wrapped too: {"$object":{"a":1}} gains a second layer, and
  // unescaping removes just that one.
  const bool marker_shaped = object.size() == 1 && listed(markers, object.begin()->first);
  if (marker_shaped) return make_marker("$object", std::move(object));
  return object;
}

json::Value unescape_plain_object(json::Value value) {
  json::Value* payload =
      value.is_object() && value.as_object().size() == 1 ? value.find("$object") : nullptr;
  // A payload that is not an object, as in {"$object":"java.io.File"}, is a real marker and stays
  // whole.
  if (payload == nullptr || !payload->is_object()) return value;
  return std::move(*payload);
}

json::Value code_sorted_set(std::vector<json::Value> elements) {
  std::vector<std::pair<std::string, json::Value>> keyed;
  keyed.reserve(elements.size());
  for (json::Value& element : elements) {
    // The text must be made before the element is moved away on the next line. Storing it also
    // saves rendering the element again for each comparison.
    std::string text = json::to_string(element);
    keyed.emplace_back(std::move(text), std::move(element));
  }
  // Elements with equal texts keep their input order, and duplicates are not removed.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Array sorted;
  sorted.reserve(keyed.size());
  for (auto& entry : keyed)
    sorted.push_back(std::move(entry.second));
  return make_marker("$set", std::move(sorted));
}

std::string canonical_text(const json::Value& value, bool ignore_key_order) {
  if (!ignore_key_order) return json::to_string(value);
  // Written without recursion, each object's members visited in key order.
  struct Frame {
    // Frames point into the caller's value and copy nothing, so the value must stay unchanged
    // while the text is built.
    const json::Value* container = nullptr;
    std::vector<const json::Member*> members;  // objects only, sorted by key
    size_t next = 0;
  };
  std::string out;
  std::vector<Frame> stack;
  const auto open = [&](const json::Value& v) {
    // Only containers with content get a frame; empty ones and scalars are written at once by the
    // last branch.
    if (v.is_array() && !v.as_array().empty()) {
      out += '[';
      stack.push_back(Frame{&v, {}, 0});
    } else if (v.is_object() && !v.as_object().empty()) {
      out += '{';
      Frame frame{&v, {}, 0};
      frame.members.reserve(v.as_object().size());
      for (const json::Member& member : v.as_object())
        frame.members.push_back(&member);
      std::stable_sort(
          frame.members.begin(), frame.members.end(),
          [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
      stack.push_back(std::move(frame));
    } else {
      json::append_json(out, v);
    }
  };
  open(value);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const bool is_array = frame.container->is_array();
    const size_t count = is_array ? frame.container->as_array().size() : frame.members.size();
    // Every child is written, so close the bracket and go back to the parent frame.
    if (frame.next == count) {
      out += is_array ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (frame.next > 0) out += ',';
    const json::Value* child = nullptr;
    if (is_array) {
      child = &frame.container->as_array()[frame.next];
    } else {
      const json::Member* member = frame.members[frame.next];
      json::append_quoted(out, member->first);
      out += ':';
      child = &member->second;
    }
    // Advance before opening the child: `open` may push a frame and reallocate the stack, after
    // which `frame` would dangle. `child` is unaffected, as it points into the value.
    ++frame.next;
    open(*child);
  }
  return out;
}

bool coded_equal(const json::Value& a, const json::Value& b, bool ignore_key_order) {
  // Equal numbers with different texts are unequal here: 1 and 1.0 differ.
  return canonical_text(a, ignore_key_order) == canonical_text(b, ignore_key_order);
}

}  // namespace zelvane::harness
