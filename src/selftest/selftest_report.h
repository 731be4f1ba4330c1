// The self-test's report: a row per planted bug and language, the languages that did not run,
// and the verdict, as JSON ("zelvane/selftest@1") and as the text the command prints.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::gate {

/// The grade of one planted bug.
enum class Status { Caught, NotCaught, KnownGap, Passed, Failed, Unexpected };

/// The JSON text of a status ("caught", "not-caught", ...).
std::string_view status_json(Status status);
/// The word the text form shows ("caught", "NOT CAUGHT", ...).
std::string_view status_word(Status status);

struct Row {
  std::string language;
  std::string id;
  std::string bug;
  Status status = Status::Unexpected;
  std::string by;
  std::string detail;
};

struct NotRun {
  std::string language;
  std::string reason;
};

struct SelftestReport {
  std::string schema = "zelvane/selftest@1";
  bool passed = false;
  bool strict = false;
  std::vector<Row> rows;
  std::vector<NotRun> not_run;
  std::optional<std::filesystem::path> scratch;
};

/// The report as a JSON value, keys in the report's order. Throws "path contains invalid UTF-8
/// characters" for a scratch path that JSON cannot hold.
json::Value selftest_report_json(const SelftestReport& report);

/// The text form: the table of rows, their details, the languages not run, the summary and the
/// verdict line.
std::string print_selftest_report(const SelftestReport& report);

}  // namespace zelvane::gate
