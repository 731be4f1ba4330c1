#include "harness/common/boundary_values.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/error.h"
#include "harness/common/value_coding.h"
#include "json/read.h"

namespace zelvane::harness {
namespace {

using Kind = surface::RustType::Kind;

// Strings that break naive Unicode handling: precomposed and combining accents, emoji with
// modifiers and joiners, case mappings that change length or need the locale, no-break space,
// a byte-order mark, and digits and numerals outside ASCII.
constexpr std::array<std::string_view, 17> kStrings = {
    "h\u00e9llo w\u00f6rld",
    "\U0001F44D\U0001F3FD thumbs",
    "\u65e5\u672c\u8a9e",
    "",
    "e\u0301",
    "\u0130stanbul",
    "stra\u00dfe",
    "\u0131l\u0131k \u0131rmak",
    "\U0001F468\u200D\U0001F469\u200D\U0001F467 family",
    "a\u00a0b",
    "\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
    "a\U0001F600b",
    "\uFEFFbom",
    "a\u00b2b x\u00bd y\u2460",
    "a\u2160b \u216b",
    "a\U00010400b \U0001D400bc",
    "\u0915\u093f \u0663\u0664",
};

constexpr std::array<double, 8> kNumbers = {
    -7.5, 0.1, 0.30000000000000004, 1e21, 1e-7, 5e-324, 1.7976931348623157e308, 9007199254740992.0,
};

constexpr std::array<int64_t, 8> kInts = {
    -7,
    -1,
    0,
    2147483648,
    -2147483649,
    9007199254740993,
    std::numeric_limits<int64_t>::max(),
    std::numeric_limits<int64_t>::min(),
};

constexpr std::array<std::string_view, 10> kPaths = {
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

// Objects whose key order and number forms a port easily gets wrong.
constexpr std::array<std::string_view, 2> kJsonTexts = {
    R"({"zebra":1,"apple":2,"10":3,"2":4,"é":5,"Apple":6})",
    R"({"n":9007199254740993,"f":1e21,"t":0.1,"neg":-7})",
};

void append_leaf_values(Kind kind, std::vector<json::Value>& out) {
  switch (kind) {
    case Kind::String:
      for (const std::string_view text : kStrings)
        out.emplace_back(text);
      return;
    case Kind::F64:
      for (const double x : kNumbers)
        out.emplace_back(x);
      out.push_back(code_float(-0.0));
      return;
    case Kind::I64:
      for (const int64_t n : kInts)
        out.emplace_back(n);
      return;
    case Kind::Bytes:
      out.push_back(code_bytes(""));
      out.push_back(code_bytes(std::string_view("\0", 1)));
      out.push_back(code_bytes(std::string_view("\x00\x01\xff", 3)));
      out.push_back(code_bytes("hello"));
      return;
    case Kind::Path:
      for (const std::string_view path : kPaths)
        out.push_back(code_path(path));
      return;
    case Kind::Json:
      out.emplace_back(json::Array{3, 1, 2});
      out.emplace_back(json::Object{});
      for (const std::string_view text : kJsonTexts) {
        try {
          out.push_back(json::parse(text));
        } catch (const Error&) {
          // A fixed text that does not parse is left out.
        }
      }
      return;
    case Kind::Bool:
    case Kind::Unit:
    case Kind::Vec:
    case Kind::Option:
      return;
  }
}

void append_array_values(const surface::RustType* element, std::vector<json::Value>& out) {
  out.emplace_back(json::Array{});
  const Kind kind = element != nullptr ? element->kind : Kind::Json;
  switch (kind) {
    case Kind::String:
      out.emplace_back(json::Array{"b", "a", "B", "\u00e9", "10", "9", "a"});
      return;
    case Kind::F64:
      out.emplace_back(json::Array{0.1, 0.2, -0.5, 1e21});
      return;
    case Kind::I64:
      out.emplace_back(json::Array{-7, 3, 0, std::numeric_limits<int64_t>::max(), -1});
      return;
    case Kind::Bool:
    case Kind::Bytes:
    case Kind::Path:
    case Kind::Unit:
    case Kind::Vec:
    case Kind::Option:
    case Kind::Json:
      return;
  }
}

}  // namespace

std::vector<json::Value> boundary_values_for_type(const surface::RustType& type) {
  std::vector<json::Value> out;
  // Each optional layer adds the absent value before the values of what it wraps; walking the
  // layers in a loop keeps a deeply nested shape off the stack.
  const surface::RustType* current = &type;
  while (current != nullptr && current->kind == Kind::Option) {
    out.push_back(make_marker("$undefined", true));
    current = current->inner.get();
  }
  if (current == nullptr) {
    append_leaf_values(Kind::Json, out);
  } else if (current->kind == Kind::Vec) {
    append_array_values(current->inner.get(), out);
  } else {
    append_leaf_values(current->kind, out);
  }
  return out;
}

}  // namespace zelvane::harness
