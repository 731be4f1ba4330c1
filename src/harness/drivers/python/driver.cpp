/*
 * Supplies the Python driver: its text, its copy in the crate's work folder, and the commands that
 * run it. python_driver_text fills the codec into the driver template, and write_python_driver
 * installs that text so that concurrent runs over one crate do not see a half-written file.
 * python_command picks an interpreter, and python_record_command turns it and the driver into a
 * recording run.
 */
#include "harness/drivers/python/driver.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "paths/crate_folder.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::harness {

namespace {

// Shared by all threads of the process, so each copy written gets its own number.
std::atomic<uint64_t> driver_copies{0};

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Error::last_os_error();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered output may fail no earlier than here, so the stream is checked again after the flush.
  out.flush();
  if (!out) throw Error::last_os_error();
}

}  // namespace

const std::string& python_driver_text() {
  // Filled in on the first call and kept for the life of the process, which is why a reference can
  // be returned.
  static const std::string text =
      fill_template(Template::kHarnessDriversPythonDriverPy,
                    {{"codec", template_text(Template::kHarnessDriversPythonCodecPy)}});
  return text;
}

std::filesystem::path write_python_driver(const std::filesystem::path& crate_dir) {
  std::filesystem::path work_dir = make_work_dir(crate_dir);
  // Comes before the first read or replacement of driver.py.
  paths::refuse_links_leaving_crate(crate_dir, ".zelvane/driver.py");
  std::error_code ec;
  std::filesystem::path target = work_dir / "driver.py";
  // An up-to-date driver is left alone; a missing file compares unequal and is written.
  if (paths::read_regular_file(target, paths::FinalLink::Follow) == python_driver_text())
    return target;
  // Process id and counter keep the names of parallel writers apart, for example
  // `driver-4711-0.py` and `driver-4711-1.py`.
  std::filesystem::path copy =
      work_dir / fmt::format("driver-{}-{}.py", ::getpid(), driver_copies.fetch_add(1));
  // Declared before the write, so a failed write or rename leaves no copy behind; after a
  // successful rename the name no longer exists.
  const RemoveOnExit remove_copy{copy};
  write_text(copy, python_driver_text());
  // Source and target share a folder, so the rename swaps the whole file at once and a running
  // reader keeps the old one.
  std::filesystem::rename(copy, target, ec);
  if (ec) throw Error::from_code(ec);
  return target;
}

// Prefers `python3` if it starts and exits cleanly in time; otherwise returns `python`, which is
// not probed.
std::string python_command() {
  process::Command probe("python3");
  probe.arg("--version");
  try {
    process::CapturedOutput out = process::run_with_capture(probe, process::kShortRunTimeout);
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
  // Fixes Python's string hashing, so the iteration order of sets repeats from run to run.
  command.set_env("PYTHONHASHSEED", "0");
  // Keeps the run from leaving `__pycache__` folders beside the unit's sources.
  command.set_env("PYTHONDONTWRITEBYTECODE", "1");
  return command;
}

}  // namespace zelvane::harness
