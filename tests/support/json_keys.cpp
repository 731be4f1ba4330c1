/*
 * Copies out the member names of a JSON object in the order its iteration gives them.
 */
#include "support/json_keys.h"

namespace zelvane::testing {

std::vector<std::string> keys_of(const json::Value& value) {
  std::vector<std::string> keys;
  for (const auto& member : value.as_object())
    keys.push_back(member.first);
  return keys;
}

}  // namespace zelvane::testing
