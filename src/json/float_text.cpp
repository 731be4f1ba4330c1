/*
 * Turns doubles into text in two layouts built on the same split: `shortest` gives the digits and
 * the place of the decimal point, and each printer arranges them. Non-finite values, the sign and
 * zero are dealt with first, because the split is meant for finite, non-zero magnitudes.
 */
#include "json/float_text.h"

#include <charconv>
#include <cmath>

namespace zelvane::json {
namespace {

// The shortest decimal that reads back as a finite non-zero double: digits d1 d2 ... dn with
// 10^(point-1) <= |x| < 10^point, so that the value is 0.d1d2...dn * 10^point.
struct Shortest {
  char digits[24];
  int count = 0;
  int point = 0;
};

Shortest shortest(double magnitude) {
  // The scientific form of std::to_chars is the shortest round-trip form: "d.ddde[+-]XX".
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  Shortest s;
  const char* p = text;
  for (; p != result.ptr && *p != 'e'; ++p) {
    if (*p != '.') s.digits[s.count++] = *p;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over. 1234.5 prints as
  // `1.2345e+03`, which gives the digits 12345, exponent 3 and point 4.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);
  s.point = exponent + 1;
  return s;
}

void append_exponent(std::string& out, int exponent) {
  char text[8];
  const auto result = std::to_chars(text, text + sizeof text, exponent);
  out.append(text, result.ptr);
}

}  // namespace

void append_float(std::string& out, double x) {
  // Comes before the sign, so negative infinity gives `null` and not `-null`.
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  if (std::signbit(x)) out += '-';
  if (x == 0) {
    out += "0.0";
    return;
  }
  const Shortest s = shortest(std::fabs(x));
  const int n = s.count;
  const int point = s.point;
  if (point >= n && point <= 16) {
    // 1234e7 -> 12340000000.0
    out.append(s.digits, n);
    out.append(point - n, '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // 1234e-2 -> 12.34
    out.append(s.digits, point);
    out += '.';
    out.append(s.digits + point, n - point);
  } else if (point > -5 && point <= 0) {
    // 1234e-6 -> 0.001234
    out += "0.";
    out.append(-point, '0');
    out.append(s.digits, n);
  } else {
    // 1e30, 1234e30 -> 1.234e33
    out += s.digits[0];
    if (n > 1) {
      out += '.';
      out.append(s.digits + 1, n - 1);
    }
    out += 'e';
    // One digit stands before the dot, so the exponent is one less than `point`.
    append_exponent(out, point - 1);
  }
}

std::string display_float(double x) {
  // Tested before the sign, since a NaN may have its sign bit set.
  if (std::isnan(x)) return "NaN";
  std::string out;
  if (std::signbit(x)) out += '-';
  if (std::isinf(x)) return out + "inf";
  if (x == 0) return out + "0";
  const Shortest s = shortest(std::fabs(x));
  const int n = s.count;
  const int point = s.point;
  if (point <= 0) {
    out += "0.";
    out.append(-point, '0');
    out.append(s.digits, n);
  } else if (point >= n) {
    // No size limit applies here: 1e300 is written with 301 digits.
    out.append(s.digits, n);
    out.append(point - n, '0');
  } else {
    out.append(s.digits, point);
    out += '.';
    out.append(s.digits + point, n - point);
  }
  return out;
}

}  // namespace zelvane::json
