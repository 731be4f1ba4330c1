/*
 * Folds mismatches into groups by a short id and counts the cases in each. Both entry points take
 * the same path: find a position, strip its array indexes, hash it, and look the id up in a map
 * that holds the group's index in the result vector. A known id raises that group's count, and a
 * new one appends a group with its first example. Those indexes hold only while the vector keeps
 * its insertion order, so sorting comes last. Unit mismatches may need their position computed
 * again, while replay failures carry several problems each and no function name.
 */
#include "diffing/grouping.h"

#include <algorithm>
#include <unordered_map>

#include "base/error.h"
#include "base/hash.h"
#include "diffing/mismatch_location.h"

namespace zelvane::diffing {
namespace {

using json::Value;

// A stored position wins; the values are compared again only when "at" is absent or cannot be
// read. A missing side is replaced by a default value, so an incomplete entry still lands in a
// group instead of ending the run.
At located_at(const Value& mismatch) {
  if (const Value* at = mismatch.find("at")) {
    try {
      return at_from_value(*at);
    } catch (const Error&) {
      // Unreadable: located afresh below.
    }
  }
  static const Value null;
  const Value* expected = mismatch.find("expected");
  const Value* actual = mismatch.find("actual");
  return first_mismatch(expected != nullptr ? *expected : null, actual != nullptr ? *actual : null);
}

}  // namespace

std::string normalize_group_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  bool quoted = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    out += c;
    if (quoted) {
      // An escaped character is copied together with its backslash, so \" does not end the key.
      // The bound check keeps a trailing backslash from reading past the end.
      if (c == '\\' && i + 1 < path.size()) {
        out += path[++i];
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      // The "[" is already copied, so this only skips digits. For "[12]" it stops on the 2, and
      // the outer loop moves on to copy the "]".
      while (i + 1 < path.size() && path[i + 1] >= '0' && path[i + 1] <= '9')
        ++i;
    }
  }
  return out;
}

std::string group_id(const std::optional<std::string>& fn, const At& at,
                     const std::optional<std::string>& group_path) {
  Fnv1a64 hash;
  // The length is explicit because a view built from the literal alone would end at the NUL and be
  // empty. The separators keep "ab" + "c" from hashing like "a" + "bc".
  const std::string_view nul("\0", 1);
  hash.update(fn.value_or(""));
  hash.update(nul);
  hash.update(at.channel);
  hash.update(nul);
  hash.update(group_path.value_or(""));
  hash.update(nul);
  hash.update(at.kind);
  return hash.hex().substr(0, 8);
}

std::vector<model::Group> group_mismatches(std::span<const Value> mismatches) {
  // Each mismatch is one case, so a group's count is the number of mismatches it received.
  std::vector<model::Group> groups;
  // Holds indexes, not pointers, because push_back may move the groups.
  std::unordered_map<std::string, std::size_t> by_id;
  for (const Value& mismatch : mismatches) {
    const At at = located_at(mismatch);
    std::optional<std::string> fn;
    if (const Value* name = mismatch.find("fn"); name != nullptr && name->is_string())
      fn = name->as_string();
    std::optional<std::string> path;
    if (at.path) path = normalize_group_path(*at.path);
    std::string id = group_id(fn, at, path);

    if (auto found = by_id.find(id); found != by_id.end()) {
      ++groups[found->second].cases;
      continue;
    }
    // The size before the push is the new group's index. The id is copied here and moved only in
    // the next statement.
    by_id.emplace(id, groups.size());
    groups.push_back(model::Group{.id = std::move(id),
                                  .fn = std::move(fn),
                                  .channel = at.channel,
                                  .path = std::move(path),
                                  .kind = at.kind,
                                  .cases = 1,
                                  .example = mismatch});
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const model::Group& a, const model::Group& b) { return a.cases > b.cases; });
  return groups;
}

std::vector<model::Group> group_app_failures(std::span<const model::Failure> failures) {
  std::vector<model::Group> groups;
  std::unordered_map<std::string, std::size_t> by_id;
  // The last failure counted in each group, so that a failure counts once per group.
  std::vector<std::size_t> last_case;
  for (std::size_t k = 0; k < failures.size(); ++k) {
    const model::Failure& failure = failures[k];
    for (const model::Problem& problem : failure.problems) {
      At at;
      if (problem.at) {
        at = *problem.at;
      } else {
        // The path stays unset, so unlocated problems on the same field share one group.
        at.channel = problem.field;
        at.kind = "value";
      }
      std::optional<std::string> path;
      if (at.path) path = normalize_group_path(*at.path);
      std::string id = group_id(std::nullopt, at, path);
      if (auto found = by_id.find(id); found != by_id.end()) {
        // The problems of failure k are visited in one stretch, so remembering the last failure
        // per group is enough to spot a repeat.
        if (last_case[found->second] != k) {
          last_case[found->second] = k;
          ++groups[found->second].cases;
        }
        continue;
      }
      by_id.emplace(id, groups.size());
      // Grows in step with `groups`, so one index serves both vectors.
      last_case.push_back(k);
      groups.push_back(model::Group{.id = std::move(id),
                                    .fn = std::nullopt,
                                    .channel = at.channel,
                                    .path = std::move(path),
                                    .kind = at.kind,
                                    .cases = 1,
                                    .example = json::Value(failure.case_)});
    }
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const model::Group& a, const model::Group& b) { return a.cases > b.cases; });
  return groups;
}

}  // namespace zelvane::diffing
