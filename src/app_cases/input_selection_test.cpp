/*
 * Checks the order, the removal of repeats and the cap when requests are picked from several
 * groups. The requests are a small struct local to the tests, which the templates accept because
 * they learn what makes two requests equal only from the identity function passed in. Results are
 * compared by name, which shows which of two equal requests was kept.
 */
#include "app_cases/input_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::app_record {
namespace {

// A request as the selection sees it: a name that does not count, and what does.
struct Request {
  std::string name;
  std::string path;
};

// Leaves the name out, so requests "a" and "b" with the same path count as one.
std::string identity(const Request& request) {
  return request.path;
}

std::vector<std::string> names(const std::vector<Request>& requests) {
  std::vector<std::string> out;
  for (const Request& r : requests)
    out.push_back(r.name);
  return out;
}

using Names = std::vector<std::string>;

// The first round takes a1 and b1, the second a2, the third a3; the empty group is passed over
// without ending the turns.
TEST(CollectHttpInputs, GroupsTakeTurns) {
  std::vector<std::vector<Request>> groups = {
      {{"a1", "/a1"}, {"a2", "/a2"}, {"a3", "/a3"}}, {}, {{"b1", "/b1"}}};
  EXPECT_EQ(names(collect_http_inputs(groups)), (Names{"a1", "b1", "a2", "a3"}));
}

// With a cap of two, the first round fills it with a and d, and b, e and c are then counted as
// dropped. In the last row f already holds the identity "/a1", so the first group moves on to a2
// before b1 has its turn.
TEST(SelectHttpInputs, DropsRepeatsAndCountsOnlyNewRequestsBeyondTheCap) {
  struct Case {
    const char* what;
    std::vector<Request> first;
    std::vector<std::vector<Request>> groups;
    std::set<std::string> seen;
    std::size_t cap;
    Names want;
    std::size_t want_dropped;
  } cases[] = {
      {"a repeat under another name is discarded uncounted",
       {},
       {{{"a", "/x"}, {"b", "/x"}, {"c", "/y"}}},
       {},
       300,
       {"a", "c"},
       0},
      {"the cap keeps two of five",
       {},
       {{{"a", "/a"}, {"b", "/b"}, {"c", "/c"}}, {{"d", "/d"}, {"e", "/e"}}},
       {},
       2,
       {"a", "d"},
       3},
      {"a first request equal to a known example is discarded",
       {{"known", "/k"}, {"new", "/n"}},
       {{{"g", "/g"}}},
       {"/k"},
       300,
       {"new", "g"},
       0},
      {"a seen candidate makes its group try the next one in the same round",
       {{"f", "/a1"}},
       {{{"a1", "/a1"}, {"a2", "/a2"}, {"a3", "/a3"}}, {{"b1", "/b1"}, {"b2", "/b2"}}},
       {},
       300,
       {"f", "a2", "b1", "a3", "b2"},
       0},
  };
  for (const Case& c : cases) {
    Selected<Request> selected = select_http_inputs(c.groups, c.first, c.seen, c.cap, identity);
    EXPECT_EQ(names(selected.kept), c.want) << c.what;
    EXPECT_EQ(selected.dropped, c.want_dropped) << c.what;
  }
}

}  // namespace
}  // namespace zelvane::app_record
