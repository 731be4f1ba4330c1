/*
 * Turns a finished self-test report into JSON or into a plain text table. Both forms read the
 * report without judging it again: the verdict is printed as stored, while the text form's summary
 * counts are taken from the rows. Each status has two spellings, a stable one for JSON and a word
 * for people, and the two must be kept in step when a status is added.
 */
#include "selftest/selftest_report.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "base/utf8.h"

namespace zelvane::gate {

std::string_view status_json(Status status) {
  switch (status) {
    case Status::Caught:
      return "caught";
    case Status::NotCaught:
      return "not-caught";
    case Status::KnownGap:
      return "known-gap";
    case Status::Passed:
      return "passed";
    case Status::Failed:
      return "failed";
    case Status::Unexpected:
      return "unexpected";
  }
  // Reached only for a value outside the enumeration. The switch has no default label, so a
  // compiler with switch warnings can point out a status that was not handled.
  return "unexpected";
}

std::string_view status_word(Status status) {
  switch (status) {
    case Status::Caught:
      return "caught";
    case Status::NotCaught:
      return "NOT CAUGHT";
    case Status::KnownGap:
      // Lower case marks the tolerated gap; capitals are kept for results that fail the run, such
      // as "NOT CAUGHT".
      return "not caught";
    case Status::Passed:
      return "passed";
    case Status::Failed:
      return "FAILED";
    case Status::Unexpected:
      return "UNEXPECTED";
  }
  return "UNEXPECTED";
}

json::Value selftest_report_json(const SelftestReport& report) {
  json::Array rows;
  for (const Row& row : report.rows) {
    rows.push_back(json::Object{
        {"language", row.language},
        {"id", row.id},
        {"bug", row.bug},
        {"status", std::string(status_json(row.status))},
        {"by", row.by},
        {"detail", row.detail},
    });
  }
  json::Array not_run;
  for (const NotRun& entry : report.not_run) {
    not_run.push_back(json::Object{{"language", entry.language}, {"reason", entry.reason}});
  }
  json::Object out{
      {"schema", report.schema}, {"passed", report.passed},       {"strict", report.strict},
      {"rows", std::move(rows)}, {"not_run", std::move(not_run)},
  };
  // The key is present only when the folder was kept, and it comes last.
  if (report.scratch) {
    const std::string& path = report.scratch->native();
    // JSON text must be valid UTF-8 while a file name may hold other bytes, so such a path is
    // refused instead of being written out damaged.
    if (!is_valid_utf8(path)) bail("path contains invalid UTF-8 characters");
    out.insert_or_assign("scratch", json::Value(path));
  }
  return json::Value(std::move(out));
}

std::string print_selftest_report(const SelftestReport& report) {
  // The starting widths are the lengths of the headings "language" (8) and "planted bug" (11), so
  // the header fits even without rows. The result column is fixed at 11, enough for the longest
  // word at 10 characters.
  size_t w1 = 8;
  size_t w2 = 11;
  for (const Row& row : report.rows) {
    w1 = std::max(w1, row.language.size());
    w2 = std::max(w2, row.bug.size());
  }
  std::string out = fmt::format("{:<{}}  {:<{}}  {:<11}  caught by\n", "language", w1,
                                "planted bug", w2, "result");
  for (const Row& row : report.rows) {
    out += fmt::format("{:<{}}  {:<{}}  {:<11}  {}\n", row.language, w1, row.bug, w2,
                       status_word(row.status), row.by);
  }
  // Details follow the table as separate paragraphs because they can be long; a row without one
  // adds nothing.
  for (const Row& row : report.rows) {
    if (!row.detail.empty())
      out += fmt::format("\n{} / {}: {}\n", row.language, row.id, row.detail);
  }
  for (const NotRun& entry : report.not_run)
    out += fmt::format("not run: {}\n", entry.reason);
  if (report.scratch) out += fmt::format("scratch folder kept: {}\n", report.scratch->string());

  const auto count = [&](Status status) {
    return std::count_if(report.rows.begin(), report.rows.end(),
                         [&](const Row& row) { return row.status == status; });
  };
  // A failure outweighs a pass: if the correct port passes in one language and fails in another,
  // the line says "did NOT pass".
  const char* correct = count(Status::Failed) > 0   ? "did NOT pass"
                        : count(Status::Passed) > 0 ? "passed"
                                                    : "not run";
  // A failed correct port is added to the unexpected count as well as named at the end, so one
  // Failed and one Unexpected row print as "2 unexpected".
  out += fmt::format(
      "\n{} caught, {} not caught (known gaps), {} NOT CAUGHT, {} unexpected; correct port {}.\n",
      count(Status::Caught), count(Status::KnownGap), count(Status::NotCaught),
      count(Status::Failed) + count(Status::Unexpected), correct);
  out += report.passed ? "Selftest passed.\n" : "Selftest failed.\n";
  return out;
}

}  // namespace zelvane::gate
