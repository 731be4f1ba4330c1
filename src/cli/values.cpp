/*
 * Converts words of the command line to numbers and paths. A failure comes back as message text in
 * place of the value, so errors thrown by the number parsers do not leave these functions.
 */
#include "cli/values.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "base/numbers.h"

namespace zelvane::cli {

Converted<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
  uint64_t value = 0;
  try {
    value = parse_u64(text);
  } catch (const Error& error) {
    return error.render();
  }
  // With max 65535, "70000" parses but is refused as "70000 is not in 0..=65535".
  if (value > max) return fmt::format("{} is not in 0..={}", value, max);
  return value;
}

Converted<double> parse_number(std::string_view text) {
  try {
    return parse_f64(text);
  } catch (const Error& error) {
    return error.render();
  }
}

bool is_negative_number(std::string_view text) {
  // The digit or dot keeps words such as "-inf" from counting as numbers; a lone "-" is too short.
  return text.size() > 1 && text.front() == '-' &&
         ((text[1] >= '0' && text[1] <= '9') || text[1] == '.') && try_parse_f64(text).has_value();
}

Converted<std::filesystem::path> make_absolute(std::string_view text) {
  if (text.empty()) return std::string("cannot make an empty path absolute");
  std::string out;
  if (text.front() == '/') {
    out = "/";
  } else {
    std::error_code error;
    out = std::filesystem::current_path(error).string();
    if (error) return Error::from_code(error).render();
  }
  size_t start = 0;
  // Empty and "." parts are dropped while ".." is kept. From /w, "a/./b//c/" becomes "/w/a/b/c/",
  // its final slash restored after the loop.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.ends_with('/')) out += '/';
      out += part;
    }
    start = end + 1;
  }
  if (text.ends_with('/') && !out.ends_with('/')) out += '/';
  return std::filesystem::path(out);
}

}  // namespace zelvane::cli
