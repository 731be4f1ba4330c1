#include "obligations/standing/standing.h"

namespace zelvane::obligations::standing {

bool Blocking::empty() const {
  return uncovered.empty() && families.empty() && wildcards.empty() && fallbacks.empty();
}

std::size_t Blocking::size() const {
  return uncovered.size() + families.size() + wildcards.size() + fallbacks.size();
}

}  // namespace zelvane::obligations::standing
