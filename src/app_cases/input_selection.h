// Choosing the inputs of a recording from groups of candidates: the groups take turns, so that
// every source contributes its first candidates before any contributes its later ones; repeats
// are left out; and a cap bounds how many are kept. Trap inputs are chosen so, and so are the
// requests a server recording sends (collect_http_inputs, select_http_inputs).
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelvane::app_record {

/// Every candidate of `groups`, the groups taking turns: the first of each group in group order,
/// then the second of each, and so on, skipping groups that ran out.
template <typename T>
std::vector<T> interleave_groups(std::vector<std::vector<T>> groups) {
  std::vector<T> all;
  for (std::size_t round = 0;; ++round) {
    bool took = false;
    for (std::vector<T>& group : groups) {
      if (round >= group.size()) continue;
      all.push_back(std::move(group[round]));
      took = true;
    }
    if (!took) return all;
  }
}

/// The candidates a selection kept, and how many new ones the cap left out.
template <typename T>
struct Selected {
  std::vector<T> kept;
  std::size_t dropped = 0;
};

/// Keeps the candidates whose identity (`identity(candidate)`, a text) is not in `seen`:
/// first those of `first`, in order, then those of `groups` taking turns, where a group whose
/// candidate was seen tries its next one in the same round. Each new identity joins `seen`; a
/// new candidate is kept while fewer than `cap` are, else counted as dropped. A seen one is
/// neither kept nor counted. Ends after a round that finds nothing new.
template <typename T, typename Identity>
Selected<T> select_new_inputs(std::vector<T> first, std::vector<std::vector<T>> groups,
                              std::set<std::string> seen, std::size_t cap, Identity identity) {
  Selected<T> selected;
  auto offer = [&](T& candidate) {
    if (!seen.insert(identity(candidate)).second) return false;
    if (selected.kept.size() < cap)
      selected.kept.push_back(std::move(candidate));
    else
      ++selected.dropped;
    return true;
  };
  for (T& candidate : first)
    offer(candidate);
  std::vector<std::size_t> next(groups.size(), 0);
  for (bool found = true; found;) {
    found = false;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      while (next[g] < groups[g].size()) {
        if (offer(groups[g][next[g]++])) {
          found = true;
          break;
        }
      }
    }
  }
  return selected;
}

/// The requests of every group of a server recording, interleaved (nothing is dropped).
template <typename Request>
std::vector<Request> collect_http_inputs(std::vector<std::vector<Request>> groups) {
  return interleave_groups(std::move(groups));
}

/// The requests a server recording sends: `first_requests`, then the groups interleaved, each
/// request whose identity (its compact JSON text without the name) is new, at most `cap`.
template <typename Request, typename Identity>
Selected<Request> select_http_inputs(std::vector<std::vector<Request>> groups,
                                     std::vector<Request> first_requests,
                                     std::set<std::string> seen_identities, std::size_t cap,
                                     Identity identity) {
  return select_new_inputs(std::move(first_requests), std::move(groups), std::move(seen_identities),
                           cap, identity);
}

}  // namespace zelvane::app_record
