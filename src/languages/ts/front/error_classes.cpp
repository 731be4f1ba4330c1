/*
 * Finds error classes by matching class headers with a regular expression, without parsing the
 * text. Both public functions repeat their passes until one adds no name, because a class can
 * appear before the base that makes it an error class. One does this within a single text, and the
 * other runs it over several texts, feeding the names found so far back in as known bases.
 */
#include "languages/ts/front/error_classes.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/regex.h"

namespace zelvane::ts {
namespace {

constexpr std::string_view kBuiltInErrors[] = {
    "Error",    "TypeError", "RangeError",     "SyntaxError",
    "URIError", "EvalError", "ReferenceError", "AggregateError",
};

// Every `class Name extends Base` of `text`, in source order; a base of a dotted name keeps its
// last part.
std::vector<std::pair<std::string, std::string>> class_bases(std::string_view text) {
  // The character before `class` may not be a word character, `$` or a dot, so `myclass` does not
  // match. An unnamed `class extends Error` does not match either, since a name has to come before
  // `extends`.
  static const Regex kClass(
      R"((?m)(?:^|[^\w$.])class\s+([A-Za-z_$][\w$]*)\s*(?:<[^>{]*>\s*)?extends\s+(?:[A-Za-z_$][\w$]*\s*\.\s*)*([A-Za-z_$][\w$]*))");
  std::vector<std::pair<std::string, std::string>> out;
  for (const Captures& c : kClass.captures_all(text))
    out.emplace_back(std::string(c.text(1)), std::string(c.text(2)));
  return out;
}

}  // namespace

std::vector<std::string> declared_error_classes(std::string_view text,
                                                std::span<const std::string> known) {
  const std::vector<std::pair<std::string, std::string>> bases = class_bases(text);
  std::set<std::string> errors(std::begin(kBuiltInErrors), std::end(kBuiltInErrors));
  errors.insert(known.begin(), known.end());
  std::vector<std::string> out;
  // For `class B extends A` followed by `class A extends RangeError`, the first pass adds A, the
  // second adds B and the third adds nothing and ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, base] : bases) {
      // The duplicate check looks at `out`, not `errors`, so a class of this text that is already
      // in `known` is still reported. A class that reuses a built-in's name is left out.
      if (!errors.contains(base) || std::find(out.begin(), out.end(), name) != out.end() ||
          std::find(std::begin(kBuiltInErrors), std::end(kBuiltInErrors), name) !=
              std::end(kBuiltInErrors))
        continue;
      errors.insert(name);
      out.push_back(name);
      grew = true;
    }
  }
  // `out` is in discovery order, A before B in the example above. This goes through the headers
  // again to restore source order, with each name once.
  std::vector<std::string> ordered;
  for (const auto& [name, base] : bases)
    if (std::find(out.begin(), out.end(), name) != out.end() &&
        std::find(ordered.begin(), ordered.end(), name) == ordered.end())
      ordered.push_back(name);
  return ordered;
}

std::vector<std::string> unit_error_classes(std::span<const std::string> texts) {
  std::vector<std::string> known;
  for (bool grew = true; grew;) {
    grew = false;
    for (const std::string& text : texts) {
      // The call has returned its own list before `known` grows, so the span it was given is no
      // longer in use when the vector reallocates.
      for (std::string& name : declared_error_classes(text, known)) {
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        known.push_back(std::move(name));
        grew = true;
      }
    }
  }
  std::sort(known.begin(), known.end());
  return known;
}

}  // namespace zelvane::ts
