/*
 * Turns a value into JSON text by appending to a string the caller owns. append_json sets up a
 * Writer, whose write() picks a branch by the value's kind; arrays and objects call write() again
 * for their items, while scalars go to the integer, float and string appenders. The Writer carries
 * the depth, raised before a container's items and lowered before its closing bracket, so that
 * each line break can be indented from it alone.
 */
#include "json/write.h"

#include <charconv>
#include <cmath>

#include "base/escapes.h"
#include "base/numbers.h"
#include "base/utf8.h"
#include "json/string_scan.h"

namespace zelvane::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_integer(std::string& out, auto n) {
  // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
  // characters, so the buffer cannot run out and the error code needs no check.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, n);
  out.append(text, result.ptr);
}

// Appends `text` escaped as inside a JSON string literal.
void append_escaped(std::string& out, std::string_view text) {
  const char* const end = text.data() + text.size();
  const char* run = text.data();  // start of the bytes not yet appended
  // The bytes from run to p are still to be copied. A well-formed multibyte sequence only moves p,
  // so it goes out unchanged with the next append.
  for (const char* p = run;;) {
    p = skip_plain(p, end);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(std::string_view(p, end - p));
      if (length != 0) {
        p += length;
        continue;
      }
      // Not UTF-8: the rest is written from its lossy form, which is.
      out.append(run, p);
      // This recursion is one level deep, since the lossy text holds no ill-formed sequence that
      // could lead here again.
      append_escaped(out, utf8_lossy(std::string_view(p, end - p)));
      return;
    }
    out.append(run, p);
    if (const std::string_view escape = short_escape(*p); !escape.empty()) {
      out += escape;
    } else {
      const char unicode[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      out.append(unicode, sizeof unicode);
    }
    run = ++p;
  }
  out.append(run, end);
}

class Writer {
 public:
  Writer(std::string& out, Layout layout, std::size_t depth)
      : out_(out), pretty_(layout == Layout::Pretty), depth_(depth) {}

  void write(const Value& value) {
    switch (value.kind()) {
      case Kind::Null:
        out_ += "null";
        break;
      case Kind::Bool:
        out_ += value.as_bool() ? "true" : "false";
        break;
      case Kind::Int:
        append_integer(out_, value.as_i64());
        break;
      case Kind::UInt:
        append_integer(out_, value.as_u64());
        break;
      case Kind::Float:
        append_float(out_, value.as_f64());
        break;
      case Kind::String:
        append_quoted(out_, value.as_string());
        break;
      case Kind::Array:
        write_array(value.as_array());
        break;
      case Kind::Object:
        write_object(value.as_object());
        break;
    }
  }

 private:
  void write_array(const Array& array) {
    out_ += '[';
    ++depth_;
    bool first = true;
    for (const Value& element : array) {
      open_item(first);
      write(element);
    }
    --depth_;
    close(array.empty(), ']');
  }

  void write_object(const Object& object) {
    out_ += '{';
    ++depth_;
    bool first = true;
    for (const auto& [key, value] : object) {
      open_item(first);
      append_quoted(out_, key);
      out_ += pretty_ ? ": " : ":";
      write(value);
    }
    --depth_;
    close(object.empty(), '}');
  }

  // The caller holds the flag, one per container, so a nested container cannot disturb the commas
  // of the one around it.
  void open_item(bool& first) {
    if (!first) out_ += ',';
    first = false;
    if (pretty_) new_line();
  }

  void close(bool empty, char bracket) {
    if (pretty_ && !empty) new_line();
    out_ += bracket;
  }

  void new_line() {
    out_ += '\n';
    out_.append(2 * depth_, ' ');
  }

  std::string& out_;
  bool pretty_;
  std::size_t depth_;
};

}  // namespace

void append_json(std::string& out, const Value& value, Layout layout, std::size_t depth) {
  Writer(out, layout, depth).write(value);
}

std::string to_string(const Value& value) {
  std::string out;
  append_json(out, value, Layout::Compact);
  return out;
}

std::string to_pretty_string(const Value& value) {
  std::string out;
  append_json(out, value, Layout::Pretty);
  return out;
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void append_float(std::string& out, double x) {
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  // The sign bit is tested, not x < 0, because negative zero compares equal to zero and would lose
  // its sign.
  if (std::signbit(x)) out += '-';
  if (x == 0) {
    out += "0.0";
    return;
  }
  // The value is 0.DIGITS x 10^point; the layout is the one of the float printer the Rust
  // JSON library uses.
  const ShortestDigits shortest = shortest_digits(x);
  const std::string_view digits = shortest.digits;
  const int count = static_cast<int>(digits.size());
  const int point = shortest.exponent;
  // Whole numbers: 100.0 has the digits "1" and point 3, so two zeros and ".0" follow. 1e16 has
  // point 17 and falls through to the exponent form.
  if (point >= count && point <= 16) {
    // 1234e7 -> 12340000000.0
    out += digits;
    out.append(point - count, '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // 1234e-2 -> 12.34
    out += digits.substr(0, point);
    out += '.';
    out += digits.substr(point);
  } else if (point > -5 && point <= 0) {
    // 1234e-6 -> 0.001234
    out += "0.";
    // 1e-5 is 0.1 x 10^-4, so four zeros give 0.00001; 1e-6 has point -5 and gets an exponent.
    out.append(-point, '0');
    out += digits;
  } else {
    // 1e30, 1234e30 -> 1.234e33
    out += digits[0];
    if (count > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // One digit stands before the dot, so the exponent is one less than point: 1.5e300 is 0.15 x
    // 10^301 and ends in e300.
    append_integer(out, point - 1);
  }
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace zelvane::json
