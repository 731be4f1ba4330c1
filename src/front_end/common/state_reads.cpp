/*
 * Walks the calls of each function breadth first, starting with the function itself, and notes the
 * first changed variable met. Every function gets a fresh walk, so its note names the nearest
 * variable.
 */
#include "front_end/common/state_reads.h"

#include <fmt/format.h>

#include <deque>
#include <set>

namespace zelvane::front_end {

std::map<std::string, std::string> state_read_notes(const std::map<std::string, StateUses>& uses,
                                                    std::string_view scope) {
  std::map<std::string, std::string> notes;
  for (const auto& [name, own] : uses) {
    // Marking names as seen lets recursion end: if f and g call each other, each is queued once.
    std::set<std::string> seen = {name};
    std::deque<std::string> queue = {name};
    while (!queue.empty()) {
      const auto found = uses.find(queue.front());
      queue.pop_front();
      if (found == uses.end()) continue;
      if (found->second.first) {
        notes.emplace(name, fmt::format("reads app state (the {} variable `{}`)", scope,
                                        *found->second.first));
        break;
      }
      for (const std::string& callee : found->second.second)
        if (seen.insert(callee).second) queue.push_back(callee);
    }
  }
  return notes;
}

}  // namespace zelvane::front_end
