/*
 * Starts the report of a switch and turns the finished report into JSON. The command settles the
 * schema and time through one stamp, and the lists start empty, to be filled before the report is
 * rendered.
 */
#include "switching/switched.h"

#include "base/error.h"
#include "base/stamp.h"
#include "base/text.h"
#include "codegen/common/naming.h"

namespace zelvane::switching {

Switched start_switch_report(std::string_view command, std::string crate_name, bool on,
                             std::string switch_variable) {
  Switched report;
  ReportStamp stamp = report_stamp(command, "");
  report.schema = std::move(stamp.schema);
  report.at = std::move(stamp.at);
  report.crate_name = std::move(crate_name);
  report.on = on;
  report.switch_variable = std::move(switch_variable);
  return report;
}

json::Value switched_json(const Switched& report) {
  json::Array files;
  // Paths become display strings here, in the order the report holds them.
  for (const std::filesystem::path& file : report.files)
    files.emplace_back(display_path(file));
  const auto texts = [](const std::vector<std::string>& list) {
    return json::Array(list.begin(), list.end());
  };
  json::Object out{{"schema", report.schema},          {"at", report.at},
                   {"crate_name", report.crate_name},  {"on", report.on},
                   {"files", std::move(files)},        {"functions", texts(report.functions)},
                   {"skipped", texts(report.skipped)}, {"switch", report.switch_variable}};
  // An empty list of notes leaves the key out, whereas empty `files`, `functions` and `skipped`
  // still appear as empty arrays.
  if (!report.notes.empty()) out.insert_or_assign("notes", texts(report.notes));
  return out;
}

}  // namespace zelvane::switching
