#include "base/wildcard.h"

#include <vector>

namespace zelvane {

bool wildcard_match(std::string_view expected, std::string_view actual) {
  if (expected.find(kWildcard) == std::string_view::npos) return expected == actual;
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t found = expected.find(kWildcard, start);
    if (found == std::string_view::npos) {
      pieces.push_back(expected.substr(start));
      break;
    }
    pieces.push_back(expected.substr(start, found - start));
    start = found + kWildcard.size();
  }
  const std::string_view first = pieces.front();
  const std::string_view last = pieces.back();
  if (actual.size() < first.size() + last.size()) return false;
  if (!actual.starts_with(first) || !actual.ends_with(last)) return false;
  // Leftmost placement of each middle piece is always right: nothing it passes over could have
  // been needed by a later piece.
  const std::string_view middle =
      actual.substr(first.size(), actual.size() - first.size() - last.size());
  size_t at = 0;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    const size_t found = middle.find(pieces[i], at);
    if (found == std::string_view::npos) return false;
    at = found + pieces[i].size();
  }
  return true;
}

}  // namespace zelvane
