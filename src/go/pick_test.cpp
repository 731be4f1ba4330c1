/*
 * Exercises the choice of a function and the wording of the refusals on hand-built profile
 * reports. Rows start from a helper that yields a portable one, and a test then spoils the single
 * field it is about. Refusals are compared as full message text, so rewording an error in the
 * picker means updating the strings here.
 */
#include "go/pick.h"

#include <gtest/gtest.h>

namespace zelvane::go {
namespace {

// The row passes the portability and waiting checks as built: js_only and child_pct are left
// unset, and params holds one argument because a function without arguments is refused.
profile::Hot portable(std::string name, double pct) {
  profile::Hot row;
  row.name = std::move(name);
  row.file = "src/app.py";
  row.line = 7;
  row.unit = "src";
  row.exported = true;
  row.portable = true;
  row.params = {"text"};
  row.total_pct = pct;
  row.advice = "port it";
  return row;
}

// Returns the error text, or "(picked)" when nothing was thrown, so a refusal that fails to happen
// appears as a readable mismatch.
std::string refusal(const profile::Report& report, std::optional<std::string> function,
                    std::optional<std::string> summary = std::nullopt) {
  try {
    pick_from_profile(report, function, summary);
  } catch (const Error& error) {
    return error.render();
  }
  return "(picked)";
}

TEST(PickFromProfile, TakesTheFirstPortableRowAndExplainsWhy) {
  profile::Report report;
  profile::Hot blocked = portable("main", 90);
  // Being unexported rules this row out although it is the hotter one, at 90 against 41.6.
  blocked.exported = false;
  profile::Hot batched = portable("score", 41.6);
  batched.batch = "score:rows";
  report.hot = {blocked, batched};
  Pick pick = pick_from_profile(report, std::nullopt, std::nullopt);
  EXPECT_EQ(pick.function, "score");
  EXPECT_FALSE(pick.caller);
  EXPECT_EQ(pick.why,
            "42% of the run; called in a loop by `its caller`, so it is bridged with `--batch "
            "score:rows`");

  // The vector holds copies, so the edits go through report.hot; changing `batched` now would have
  // no effect.
  report.hot[1].batch.reset();
  report.hot[1].callers.push_back({.name = "run", .file = "src/main.py", .line = 12, .ms = 1});
  pick = pick_from_profile(report, std::nullopt, std::nullopt);
  EXPECT_EQ(pick.caller, std::make_pair(std::string("run"), std::string("src/main.py:12")));
  EXPECT_EQ(pick.why, "42% of the run, the outermost portable function");
}

TEST(PickFromProfile, PrefersThePortableRowOfANameSharedByTwo) {
  profile::Report report;
  profile::Hot first = portable("parse", 60);
  // Without arguments the first "parse" cannot be bridged, so the search must pass over it to the
  // second, despite 60 against 30.
  first.params.clear();
  profile::Hot second = portable("parse", 30);
  second.file = "src/other.py";
  report.hot = {first, second};
  EXPECT_EQ(pick_from_profile(report, "parse", std::nullopt).file, "src/other.py");
}

TEST(PickFromProfile, ChildProcessTimeRefusesUnlessTheFunctionIsNamed) {
  profile::Report report;
  // The 70 is the share of the whole run; the row itself has no child share. That is why naming
  // "slug" succeeds under the same report.
  report.child_pct = 70;
  report.hot = {portable("slug", 20)};
  const std::string summary = "70% of the run waits on child processes (mostly git).";
  EXPECT_EQ(refusal(report, std::nullopt, summary),
            "70% of the run waits on child processes (mostly git). Porting code will not speed "
            "this up: keep one long-lived process open, batch the commands, or call the API "
            "directly. To port a function anyway, name it with `--function`.");
  EXPECT_EQ(pick_from_profile(report, "slug", summary).function, "slug");
}

TEST(PickFromProfile, RefusalsOfANamedRowAndOfNoRow) {
  profile::Report report;
  profile::Hot waits = portable("fetch", 30);
  waits.child_pct = 80;
  profile::Hot js_only = portable("render", 20);
  js_only.js_only = "uses the DOM";
  profile::Hot blocked = portable("walk", 10);
  blocked.portable = false;
  blocked.advice = "it reads files";
  report.hot = {waits, js_only, blocked};
  EXPECT_EQ(refusal(report, "fetch"),
            "`fetch` spends 80% of its time waiting on child processes. Porting code will not "
            "speed this up: keep one long-lived process open, batch the commands, or call the API "
            "directly.");
  EXPECT_EQ(refusal(report, "render"),
            "`render` cannot be bridged: `bridge` keeps it in TypeScript/JavaScript: uses the DOM");
  EXPECT_EQ(refusal(report, "walk"), "`walk` cannot be bridged: it reads files");
  EXPECT_EQ(refusal(report, "load"),
            "`load` is not among the hot functions of this run (see `zelvane profile`)");
  // No row is takeable here, but "fetch" fails only on waiting, so the child-process message is
  // expected, with the summary placed before the advice.
  EXPECT_EQ(refusal(report, std::nullopt, "80% waits."),
            "no hot function to port: the ones that could cross the bridge mostly wait on child "
            "processes. 80% waits. Porting code will not speed this up: keep one long-lived "
            "process open, batch the commands, or call the API directly.");

  // The rows become portable but lose their arguments, so none counts as a waiting candidate and
  // the general message is used, with the count of 3 in it.
  report.hot = {blocked, blocked, blocked};
  for (profile::Hot& row : report.hot) {
    row.portable = true;
    row.params.clear();
  }
  EXPECT_EQ(refusal(report, std::nullopt),
            "no hot function to port: none of the 3 hot functions is exported by a portable "
            "unit, can cross the bridge and takes arguments. `zelvane profile` shows why.");
  report.hot.clear();
  EXPECT_EQ(refusal(report, std::nullopt),
            "no hot function to port: the profile found no significant time in the repository's "
            "own code. Try a workload that spends more time in that code.");
}

}  // namespace
}  // namespace zelvane::go
