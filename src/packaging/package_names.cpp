#include "packaging/package_names.h"

#include "base/error.h"

namespace zelvane::packaging {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Calls `each` on the parts of `text` split at every `sep`; false as soon as one is refused.
template <typename Each>
bool every_part(std::string_view text, char sep, Each&& each) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find(sep, start);
    if (!each(text.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool npm_part_ok(std::string_view part) {
  return !part.empty() && part.front() != '.' && part.front() != '_' &&
         part.find_first_of("/@") == std::string_view::npos;
}

}  // namespace

bool check_package_version(std::string_view version) {
  if (version.find('+') != std::string_view::npos) return false;
  const size_t dash = version.find('-');
  const std::string_view core = version.substr(0, dash);
  int count = 0;
  const bool core_ok = every_part(core, '.', [&](std::string_view part) {
    ++count;
    return !part.empty() && all_digits(part) && (part == "0" || part.front() != '0');
  });
  if (!core_ok || count != 3) return false;
  if (dash == std::string_view::npos) return true;
  return every_part(version.substr(dash + 1), '.', [](std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_letter(c) && !is_digit(c) && c != '-') return false;
    }
    return !all_digits(id) || id.size() == 1 || id.front() != '0';
  });
}

void check_npm_package_name(std::string_view name) {
  bool ok = !name.empty();
  if (ok && name.front() != '@') {
    ok = npm_part_ok(name);
  } else if (ok) {
    const size_t slash = name.find('/');
    ok = slash != std::string_view::npos && npm_part_ok(name.substr(1, slash - 1)) &&
         npm_part_ok(name.substr(slash + 1));
  }
  ok = ok && name.size() <= 214;
  for (char c : name) {
    ok = ok && ((c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_' ||
                c == '/' || c == '@');
  }
  if (!ok) bail("`{}` is not a valid npm package name (lowercase, URL-safe); pass --name", name);
}

void check_python_package_name(std::string_view name) {
  const auto alnum = [](char c) { return is_letter(c) || is_digit(c); };
  bool ok = !name.empty() && name.size() <= 214 && alnum(name.front()) && alnum(name.back());
  for (char c : name)
    ok = ok && (alnum(c) || c == '-' || c == '_' || c == '.');
  if (!ok) {
    bail("invalid Python package name `{}`: use ASCII letters, digits, `-`, `_`, or `.`", name);
  }
}

}  // namespace zelvane::packaging
