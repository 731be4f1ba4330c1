/*
 * Turns a finished diff outcome into the stored report. The outcome is stamped in place and
 * serialized, and the example lists are then cut in the JSON alone, so the caller keeps every
 * mismatch. An `Error` raised while writing ends as a warning on standard error.
 */
#include "diffing/last_diff.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/error.h"
#include "base/stamp.h"
#include "diffing/diff_report.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"

namespace zelvane::diffing {
namespace {

// Cuts from the end, so the earliest mismatches survive; a shorter list or a value that is not an
// array stays as it is.
void keep_first_examples(json::Value& list) {
  if (!list.is_array()) return;
  json::Array& items = list.as_array();
  if (items.size() > kMismatchExamples) items.resize(kMismatchExamples);
}

}  // namespace

void write_last_diff(const std::filesystem::path& crate_dir, model::DiffOutcome& outcome,
                     std::string_view port_fingerprint) {
  ReportStamp stamp = report_stamp("diff", port_fingerprint);
  // Stamping comes before serializing, so the file and the caller's outcome carry the same stamp.
  outcome.schema = std::move(stamp.schema);
  outcome.at = std::move(stamp.at);
  outcome.port = std::move(stamp.port);

  json::Value report = serialize_diff_outcome(outcome);
  if (json::Value* mismatches = report.find("mismatches")) keep_first_examples(*mismatches);
  // The limit holds per list: 35 mismatches in the report and 35 in a batch leave 20 in each.
  if (json::Value* batches = report.find("batches"); batches != nullptr && batches->is_array()) {
    for (json::Value& batch : batches->as_array()) {
      if (json::Value* mismatches = batch.find("mismatches")) keep_first_examples(*mismatches);
    }
  }

  const std::filesystem::path path = paths::CrateLayout(crate_dir).last_diff();
  try {
    const std::filesystem::path relative =
        paths::CrateLayout::work_relative(paths::CrateLayout::kLastDiffFile);
    // Has to run before the folder is opened and written to, or a link could lead the write
    // outside the crate.
    paths::refuse_links_leaving_crate(crate_dir, relative);
    const paths::CrateFolder folder(crate_dir, relative.parent_path());
    folder.write_file(relative.filename().string(), json::to_pretty_string(report) + "\n");
  } catch (const Error& e) {
    print_err(fmt::format("warning: {} was not written: {}\n", display_path(path), e.render()));
  }
}

}  // namespace zelvane::diffing
