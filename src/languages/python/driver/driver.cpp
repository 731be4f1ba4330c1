/*
 * Assembles the Python driver script, writes it into a crate's work folder and builds the commands
 * that start it. The text comes from two embedded templates and is kept for the life of the
 * process. The record command is only built here; running it, and choosing the interpreter it is
 * given, is left to the caller.
 */
#include "languages/python/driver/driver.h"

#include <string>

#include "base/embedded.h"
#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::harness {

const std::string& python_driver_text() {
  // Filled on the first call and then kept, since callers get a reference and write_python_driver
  // asks for the text twice.
  static const std::string text =
      fill_template(Template::kLanguagesPythonDriverDriverPy,
                    {{"codec", template_text(Template::kLanguagesPythonDriverCodecPy)}});
  return text;
}

std::filesystem::path write_python_driver(const std::filesystem::path& crate_dir) {
  // Written through the work folder held open, so a link put in its place after the checks
  // cannot redirect it.
  make_work_dir(crate_dir);
  const paths::CrateFolder work(crate_dir, paths::CrateLayout::kWorkDir);
  paths::refuse_links_leaving_crate(crate_dir, paths::CrateLayout::work_relative("driver.py"));
  std::filesystem::path target = work.path() / "driver.py";
  // An up-to-date driver.py is left alone, so a repeated call does not replace the file.
  if (paths::read_regular_file(target, paths::FinalLink::Follow) == python_driver_text())
    return target;
  work.write_file("driver.py", python_driver_text());
  return target;
}

std::string python_command() {
  process::Command probe("python3");
  probe.arg("--version");
  try {
    process::CapturedOutput out = process::run_with_capture(probe, process::kShortRunTimeout);
    // A nonzero exit and an Error from the probe both fall through to "python".
    if (out.status.success()) return "python3";
  } catch (const Error&) {
  }
  return "python";
}

process::Command python_record_command(std::string_view interpreter,
                                       const std::filesystem::path& driver,
                                       const std::filesystem::path& inputs,
                                       const std::filesystem::path& out,
                                       const PythonCoverage& coverage) {
  process::Command command{std::string(interpreter)};
  command.arg(driver).arg("record").arg(inputs).arg(out);
  command.set_env("ZELVANE_COVERAGE", coverage.folder);
  command.set_env("ZELVANE_COVERAGE_FILES", coverage.sources_file);
  if (!coverage.unreached.empty()) command.set_env("ZELVANE_UNREACHED", coverage.unreached);
  // Python salts string hashes per process by default; a fixed seed keeps set order the same from
  // run to run.
  command.set_env("PYTHONHASHSEED", "0");
  command.set_env("PYTHONDONTWRITEBYTECODE", "1");
  return command;
}

}  // namespace zelvane::harness
