/*
 * Turns recorded JSON values into Rust source text for a generated test. render_value_literal
 * picks a branch by the declared type's text, calls itself for the inner type of Option and Vec,
 * and returns the expression together with a key for grouping equal arguments. A value that does
 * not fit gives none, and that refusal passes up through the enclosing types. Types carried as
 * JSON become calls to Rust helper functions, which the caller learns through a flag.
 * result_comparison and tuple_expression then build the surrounding Rust text from such
 * expressions.
 */
#include "diffing/batch/batch_literal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "json/write.h"
#include "surface/type_mapping.h"

namespace zelvane::diffing {
namespace {

// "$object" is in the list itself, so an object that looks like an escape can be escaped in turn.
constexpr const char* kMarkers[] = {"$undefined", "$utf16",  "$num", "$bigint", "$date",
                                    "$bytes",     "$buffer", "$map", "$set",    "$object"};

bool is_marker(std::string_view key) {
  for (const char* marker : kMarkers)
    if (key == marker) return true;
  return false;
}

/// The value of the only member `key` of a one-member object, or null.
const json::Value* sole_member(const json::Value& value, std::string_view key) {
  // A second member rules the object out: {"$num":"1","x":2} is ordinary data, not a marker. The
  // pointer leads into `value` and lives no longer than it.
  if (!value.is_object() || value.as_object().size() != 1) return nullptr;
  return value.as_object().find(key);
}

/// The inner type of "Name<T>" (optional white space before "<"), or none.
std::optional<std::string_view> generic_inner(std::string_view text, std::string_view name) {
  // Strips the outermost layer only: "Vec<Vec<bool>>" gives "Vec<bool>", and "Option< f64 >" gives
  // "f64". A longer name such as "Options<f64>" fails because "<" must follow the name. The result
  // is a view into `text`.
  if (!text.starts_with(name)) return std::nullopt;
  std::string_view rest = trim_start(text.substr(name.size()));
  if (!rest.starts_with('<') || !rest.ends_with('>') || rest.size() < 2) return std::nullopt;
  std::string_view inner = trim(rest.substr(1, rest.size() - 2));
  if (inner.empty()) return std::nullopt;
  return inner;
}

// Does not check its input: the caller must pass no surrogate and nothing above 0x10FFFF.
// decode_utf16 keeps to this by replacing lone surrogates, and its largest pair gives exactly
// 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

/// The text of UTF-16 code units, each unpaired surrogate as U+FFFD; none when a unit is not an
/// integer in 0..65535.
std::optional<std::string> decode_utf16(const json::Value& units) {
  if (!units.is_array()) return std::nullopt;
  std::vector<std::uint32_t> codes;
  for (const json::Value& unit : units.as_array()) {
    if (!unit.is_u64() || unit.as_u64() > 0xFFFF) return std::nullopt;
    codes.push_back(static_cast<std::uint32_t>(unit.as_u64()));
  }
  std::string out;
  for (size_t i = 0; i < codes.size(); ++i) {
    std::uint32_t c = codes[i];
    // A high unit followed by a low one forms one code point: 55357, 56832 (0xD83D, 0xDE00) gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The bounds test must come before the look at the
    // next unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < codes.size() && codes[i + 1] >= 0xDC00 &&
        codes[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (codes[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Takes a JSON number or one of four spellings that JSON numbers cannot carry faithfully. Other
// "$num" texts are refused, even numeric ones such as "1.5".
std::optional<double> f64_of(const json::Value& value) {
  if (value.is_number()) return value.as_f64();
  const json::Value* num = sole_member(value, "$num");
  if (num == nullptr || !num->is_string()) return std::nullopt;
  const std::string& s = num->as_string();
  if (s == "-0") return -0.0;
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

std::optional<std::int64_t> i64_of(const json::Value& value) {
  // An integer beyond the i64 range is refused here, while 1.0 is not an integer and falls through
  // to the marker test, which refuses it too.
  if (value.is_integer()) {
    if (!value.is_i64()) return std::nullopt;
    return value.as_i64();
  }
  const json::Value* text = sole_member(value, "$int");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  std::string_view s = text->as_string();
  // from_chars does not accept a leading "+", so one is removed first: "+12" is read as 12.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s == "-") return std::nullopt;
  std::int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The end test refuses trailing text such as "1 ", and the error code refuses overflow such as
  // 9223372036854775808.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  // from_chars accepts a leading "-" but not "-+"; a "+-" prefix is left for it to refuse.
  if (text->as_string().starts_with("+-")) return std::nullopt;
  return out;
}

std::optional<std::string> compact_text(const json::Value& value) {
  try {
    return json::to_string(value);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string f64_literal(double x) {
  if (std::isnan(x)) return "f64::NAN";
  if (std::isinf(x)) return x > 0 ? "f64::INFINITY" : "f64::NEG_INFINITY";
  // -0.0 equals 0.0, so only the sign bit tells them apart.
  if (x == 0.0) return std::signbit(x) ? "-0.0_f64" : "0.0_f64";
  // Shortest round-trip digits, then laid out by magnitude.
  char buf[64];
  // 1234.5 becomes "1.2345e+03", from which the digits 12345 and the exponent 3 are taken. The
  // shortest form of a double has at most 17 digits, so 64 characters are enough.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  std::string sign;
  if (sci.starts_with('-')) {
    sign = "-";
    sci.erase(0, 1);
  }
  size_t e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  double magnitude = std::fabs(x);
  std::string out = sign;
  // Very large and very small values keep an exponent: 1e16 gives "1e16" and 0.000015 gives
  // "1.5e-5".
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(exponent);
  } else if (exponent < 0) {
    // 0.00015 has the digits 15 and the exponent -4, so three zeros go between the point and the
    // digits.
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    // The exponent plus one is the number of digits before the point: 1234.5 has 4, giving "1234"
    // and "5". 100 has the single digit 1 and needs 3, so two zeros are added.
    size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits + std::string(whole - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return out + "_f64";
}

json::Value plain_json_value(const json::Value& value) {
  if (value.is_array()) {
    json::Array out;
    out.reserve(value.as_array().size());
    for (const json::Value& element : value.as_array())
      out.push_back(plain_json_value(element));
    return out;
  }
  if (!value.is_object()) return value;
  // Only an "$object" around a one-member object with a marker key counts as an escape;
  // {"$object":{"name":1}} is plain data and stays.
  if (const json::Value* inner = sole_member(value, "$object");
      inner != nullptr && inner->is_object() && inner->as_object().size() == 1 &&
      is_marker(inner->as_object().begin()->first)) {
    const auto& [key, member] = *inner->as_object().begin();
    json::Object out;
    // Recurses into the member, not into the inner object. Otherwise an escaped escape would lose
    // two layers at once: {"$object":{"$object":{"$num":"x"}}} has to become
    // {"$object":{"$num":"x"}}.
    out.insert_or_assign(key, plain_json_value(member));
    return out;
  }
  json::Object out;
  out.reserve(value.as_object().size());
  for (const auto& [key, member] : value.as_object())
    out.insert_or_assign(key, plain_json_value(member));
  return out;
}

// `needs_json_helpers` is only ever set to true, so one flag can gather the answer over many
// calls, and the caller must start it at false.
std::optional<RenderedValue> render_value_literal(const json::Value& value,
                                                  std::string_view type_text, bool convert_markers,
                                                  bool& needs_json_helpers) {
  std::string_view type = trim(type_text);
  if (type == "f64") {
    std::optional<double> x = f64_of(value);
    if (!x) return std::nullopt;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &*x, sizeof bits);
    // The key uses the bit pattern, so 1 and 1.0 share a key while 0.0 ("F:0") and -0.0
    // ("F:9223372036854775808") do not. NaN gets one fixed key because its literal does not depend
    // on the bits.
    return RenderedValue{f64_literal(*x), std::isnan(*x) ? "F:NaN" : "F:" + std::to_string(bits)};
  }
  if (type == "i64") {
    std::optional<std::int64_t> n = i64_of(value);
    if (!n) return std::nullopt;
    std::string decimal = std::to_string(*n);
    std::string literal =
        *n == std::numeric_limits<std::int64_t>::min() ? "i64::MIN" : decimal + "_i64";
    return RenderedValue{literal, "I:" + decimal};
  }
  if (type == "u16") {
    if (!value.is_u64() || value.as_u64() > 65535) return std::nullopt;
    std::string decimal = std::to_string(value.as_u64());
    return RenderedValue{decimal + "_u16", "U16:" + decimal};
  }
  if (type == "bool") {
    if (!value.is_bool()) return std::nullopt;
    std::string text = value.as_bool() ? "true" : "false";
    return RenderedValue{text, "B:" + text};
  }
  if (type == "String" || type == "&str") {
    std::optional<std::string> text;
    if (value.is_string())
      text = value.as_string();
    else if (const json::Value* units = sole_member(value, "$utf16"))
      text = decode_utf16(*units);
    if (!text) return std::nullopt;
    std::string quoted = rust_string_literal(*text);
    // A "&str" is rendered as an owned String as well, so both types give the same literal and
    // key.
    return RenderedValue{"String::from(" + quoted + ")", "S:" + quoted};
  }
  if (std::optional<std::string_view> inner = generic_inner(type, "Option")) {
    const json::Value* undefined = sole_member(value, "$undefined");
    // null and {"$undefined":true} are settled before the inner type is tried, so they become the
    // outer None even for nested options, and Some(None) does not arise.
    if (value.is_null() || (undefined != nullptr && undefined->is_bool() && undefined->as_bool()))
      return RenderedValue{"None", "O:None"};
    std::optional<RenderedValue> some =
        render_value_literal(value, *inner, convert_markers, needs_json_helpers);
    if (!some) return std::nullopt;
    return RenderedValue{"Some(" + some->literal + ")", "O:Some(" + some->key + ")"};
  }
  if (std::optional<std::string_view> inner = generic_inner(type, "Vec")) {
    if (!value.is_array()) return std::nullopt;
    std::string literal = "vec![";
    std::string key = "V:[";
    bool first = true;
    for (const json::Value& element : value.as_array()) {
      std::optional<RenderedValue> one =
          render_value_literal(element, *inner, convert_markers, needs_json_helpers);
      // One element that does not fit refuses the whole vector, so a shortened list is not
      // produced.
      if (!one) return std::nullopt;
      if (!first) {
        literal += ", ";
        key += ",";
      }
      first = false;
      literal += one->literal;
      key += one->key;
    }
    return RenderedValue{literal + "]", key + "]"};
  }
  if (type == "Value" || type == "serde_json::Value") {
    // Marker escapes stay in place here whatever `convert_markers` says; only the branch below
    // removes them.
    std::optional<std::string> text = compact_text(value);
    if (!text) return std::nullopt;
    needs_json_helpers = true;
    return RenderedValue{"parse_deep_json::<serde_json::Value>(" + rust_string_literal(*text) + ")",
                         "J:" + *text};
  }
  // Reached only by types not matched above. A value that an Option or Vec has refused returned
  // there and is not retried as JSON.
  if (surface::wire_kind_of_rust_type(type) == 1) {
    std::optional<std::string> text =
        compact_text(convert_markers ? plain_json_value(value) : value);
    if (!text) return std::nullopt;
    needs_json_helpers = true;
    return RenderedValue{"from_json(" + rust_string_literal(*text) + ")", "J:" + *text};
  }
  return std::nullopt;
}

// `actual` must be an expression that yields a reference, since it is dereferenced for bool, i64
// and f64 and passed on as it is to value_matches. String, bool and i64 are compared exactly and
// ignore the tolerance.
std::string result_comparison(std::string_view result_type, std::string_view expected,
                              std::string_view actual, std::string_view tol_text,
                              std::string_view ikeo_text) {
  std::string_view type = trim(result_type);
  std::string e(expected), a(actual), tol(tol_text), ikeo(ikeo_text);
  if (type == "String") return a + " == &" + e;
  if (type == "bool" || type == "i64") return "*" + a + " == " + e;
  if (type == "f64") return "f64_matches(" + e + ", *" + a + ", " + tol + ")";
  return "value_matches(&" + e + ", " + a + ", " + tol + ", " + ikeo + ")";
}

std::string tuple_expression(const std::vector<std::string>& elements) {
  if (elements.empty()) return "()";
  std::string out = "(";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += ", ";
    out += elements[i];
  }
  // The trailing comma matters for one element: in Rust "(a)" is just a, while "(a,)" is a tuple.
  // Longer tuples allow it too.
  return out + ",)";
}

}  // namespace zelvane::diffing
