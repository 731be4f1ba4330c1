/*
 * Turns the rows and the report of a gate run into text, JSON and event lines, and saves the
 * report in the crate. The result line and the saved record are both built from
 * gate_report_to_json, so a key added there reaches both, while the text form walks the report
 * itself. The two progress functions receive the whole row list on each call and an index kept by
 * the caller, which is how a row is printed once although the list grows. They cut the repository
 * root out of the details; the report forms leave details as they are.
 */
#include "gate/report_forms.h"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "diffing/report_helpers.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "recording/comparison_summary.h"

namespace zelvane::gate {
namespace {

// The word a row shows in the text forms: a row whose check could not run is not a pass.
std::string_view row_word(const Check& check) {
  // Failure is tested first, so "skip" appears only for a row that has both `passed` and `skipped`
  // set.
  if (!check.passed) return "FAIL";
  return check.skipped ? "skip" : "pass";
}

// The detail split at "\n", each line without one trailing "\r"; a final "\n" starts no line.
std::vector<std::string_view> detail_lines(std::string_view detail) {
  // The views point into `detail`, so the text behind it must outlive the result.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = detail.find('\n', start);
    std::string_view line =
        detail.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Tested after the push, so even an empty detail gives one line and callers may use front().
    // "a\n" gives just "a", while "a\n\n" gives "a" and an empty line.
    if (end == std::string_view::npos || end + 1 == detail.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string unchecked_lines_text(std::uint64_t lines) {
  return lines == 1 ? "1 line" : fmt::format("{} lines", lines);
}

json::Value check_to_json(const Check& check) {
  json::Object out{{"name", check.name}, {"passed", check.passed}, {"detail", check.detail}};
  // JSON carries the fix of a passing row too, whereas the text form shows it for failed and
  // skipped rows only.
  if (check.fix) out.insert_or_assign("fix", *check.fix);
  if (check.skipped) out.insert_or_assign("skipped", true);
  return out;
}

json::Value gate_report_to_json(const GateReport& report) {
  json::Array failed;
  for (const std::string& name : report.failed)
    failed.emplace_back(name);
  json::Array checks;
  for (const Check& check : report.checks)
    checks.push_back(check_to_json(check));
  json::Array notes;
  for (const std::string& note : report.notes)
    notes.emplace_back(note);
  // Keys come out in the order they are inserted, so moving one of these steps changes the
  // output's key order.
  json::Object out{{"schema", report.schema},
                   {"at", report.at},
                   {"port", report.port},
                   {"passed", report.passed},
                   {"failed", std::move(failed)}};
  if (report.behavior) {
    out.insert_or_assign("behavior", json::Object{{"matched", report.behavior->matched},
                                                  {"total", report.behavior->total}});
  }
  out.insert_or_assign("checks", std::move(checks));
  out.insert_or_assign("comparison", recording::loosening_to_json(report.comparison));
  out.insert_or_assign("notes", std::move(notes));
  if (report.unchecked) {
    json::Array files;
    for (const std::string& file : report.unchecked->files)
      files.emplace_back(file);
    out.insert_or_assign(
        "unchecked", json::Object{{"lines", report.unchecked->lines}, {"files", std::move(files)}});
  }
  return out;
}

std::string print_gate_report(const GateReport& report) {
  std::string out = recording::comparison_summary(report.comparison) + "\n";
  if (std::optional<std::string> note = recording::messages_note(report.comparison)) {
    out += *note + "\n";
  }
  for (const std::string& note : report.notes)
    out += fmt::format("note: {}\n", note);
  std::size_t width = 0;
  for (const Check& check : report.checks)
    width = std::max(width, char_count(check.name));
  // The 7 is the four letters of the row word, the two spaces after it and the one space after the
  // name. With names padded to 8, further lines start at column 15, right under the first detail
  // line.
  const std::string indent(width + 7, ' ');
  for (const Check& check : report.checks) {
    const std::vector<std::string_view> lines = detail_lines(check.detail);
    out += fmt::format("{}  {} {}\n", row_word(check), pad_right(check.name, width), lines.front());
    // A failed row shows all of its detail, and so does a skipped one: the rest says why.
    if (check.passed && !check.skipped) continue;
    for (std::size_t i = 1; i < lines.size(); ++i)
      out += fmt::format("{}{}\n", indent, lines[i]);
    if (check.fix) out += fmt::format("{}fix: {}\n", indent, *check.fix);
  }
  if (!report.passed) {
    out += "Gate failed.\n";
  } else if (report.unchecked) {
    // A pass says nothing of lines no case ran.
    out += fmt::format(
        "Gate passed, leaving unchecked the {} of the original that no recorded case ran: {}.\n",
        unchecked_lines_text(report.unchecked->lines), join(report.unchecked->files, ", "));
  } else {
    out += "Gate passed.\n";
  }
  return out;
}

void emit_gate_events(const GateProgress& progress, const std::filesystem::path& crate_dir,
                      std::span<const Check> checks, std::size_t& next_index) {
  // Returns before `next_index` changes, so a run without events leaves its index where it was.
  if (!progress.json_events) return;
  const std::filesystem::path root = repo_root_of(crate_dir);
  for (std::size_t i = next_index; i < checks.size(); ++i) {
    json::Object line{{"event", "check"},
                      {"name", checks[i].name},
                      {"passed", checks[i].passed},
                      {"detail", diffing::strip_folder_from_text(checks[i].detail, root)}};
    if (checks[i].skipped) line.insert_or_assign("skipped", true);
    print_out(json::to_string(line) + "\n");
  }
  // After a call with one row and a call with two, the second has printed only the row at index 1.
  next_index = checks.size();
}

// Needs an index of its own when events are on as well: each function moves the index it is given
// to the end, so with a shared one the second function would print nothing.
void show_gate_rows(const GateProgress& progress, const std::filesystem::path& crate_dir,
                    std::span<const Check> checks, std::size_t& next_index) {
  if (!progress.live_rows) return;
  const std::filesystem::path root = repo_root_of(crate_dir);
  for (std::size_t i = next_index; i < checks.size(); ++i) {
    // Kept in a named string because detail_lines returns views into it, which are read when the
    // line is formatted.
    const std::string detail = diffing::strip_folder_from_text(checks[i].detail, root);
    print_err(fmt::format("gate: {} {}: {}\n", row_word(checks[i]), checks[i].name,
                          detail_lines(detail).front()));
  }
  next_index = checks.size();
}

std::string gate_result_line(const GateReport& report) {
  json::Value value = gate_report_to_json(report);
  // The report has no "event" key, so this adds one at the end rather than replacing a value.
  value.as_object().insert_or_assign("event", "result");
  return json::to_string(value) + "\n";
}

void write_gate_record(const std::filesystem::path& crate_dir,
                       const std::filesystem::path& relative_path, const GateReport& report) {
  const std::filesystem::path path = crate_dir / relative_path;
  try {
    // Comes before the folder is opened and the file written, so an exception from this check
    // leaves the old record untouched.
    paths::refuse_links_leaving_crate(crate_dir, relative_path);
    const paths::CrateFolder folder(crate_dir, relative_path.parent_path());
    folder.write_file(relative_path.filename().string(),
                      json::to_pretty_string(gate_report_to_json(report)) + "\n");
  } catch (const Error& e) {
    print_err(fmt::format("warning: {} was not written: {}\n", display_path(path), e.render()));
  } catch (const std::exception& e) {
    print_err(fmt::format("warning: {} was not written: {}\n", display_path(path), e.what()));
  }
}

std::filesystem::path repo_root_of(const std::filesystem::path& path) {
  std::error_code ec;
  // The form with an error code does not throw; a path that cannot be examined counts as having no
  // manifest.
  if (!std::filesystem::is_regular_file(path / "zelvane.json", ec)) return path;
  try {
    return bridge::read_unit_manifest(path).root;
  } catch (const std::exception&) {
    // A manifest that exists but does not read ends here too. In this file the result only decides
    // which prefix is cut from details.
    return path;
  }
}

}  // namespace zelvane::gate
