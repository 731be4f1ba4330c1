/*
 * Generates, builds and runs a .NET program that calls a C# unit, either in its original form or
 * through the wrapper over the Rust port. `build_csharp_driver` writes the program and project
 * into a work folder and compiles them; `csharp_driver_command` prepares a run in a given mode;
 * recording, diffing and benchmarking combine the two. Those three take the driver lock before
 * they build and hold it until they return, because the work folder, with its `targets.json`,
 * build output and result files, is shared between runs on the same crate.
 */
#include "languages/csharp/driver/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/drivers/shared_steps.h"
#include "json/write.h"
#include "languages/csharp/front/front_end.h"
#include "languages/csharp/glue/driver.h"
#include "languages/csharp/glue/wrapper.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/probes.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTailLines = 30;

// The driver receives the name with underscores, as Rust names a library: `my-crate` gives
// `my_crate`.
std::string library_name(const model::Manifest& manifest) {
  std::string name = manifest.crate_name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

void write_work_file(const fs::path& path, std::string_view text) {
  paths::write_file_atomically(path, text);
}

// These settings silence telemetry and first-run messages, which could otherwise mix with output
// that is parsed or shown in an error.
void set_dotnet_env(process::Command& command) {
  for (const char* name :
       {"DOTNET_CLI_TELEMETRY_OPTOUT", "DOTNET_NOLOGO", "DOTNET_SKIP_FIRST_TIME_EXPERIENCE"})
    command.set_env(name, "1");
}

/// The unit's sources and the text of its first project file.
std::pair<std::vector<std::string>, std::optional<std::string>> unit_sources(
    const model::Manifest& manifest) {
  const model::ProjectSources layout = front_end::csharp_list_sources(manifest.root);
  // Holds package indexes without duplicates, in the order the exports lead to them, so the front
  // one belongs to the first export whose file is in the listing.
  std::vector<std::size_t> projects;
  for (const model::ExportedFn& fn : manifest.exports)
    for (const model::SourceFile& file : layout.files)
      if (file.path == fn.file &&
          std::find(projects.begin(), projects.end(), file.package) == projects.end())
        projects.push_back(file.package);
  // Takes the non-test files of those projects, not just the files with exports, since exported
  // code may use types declared elsewhere in its project. Sorting makes the result independent of
  // the listing order.
  std::vector<fs::path> sources;
  for (const model::SourceFile& file : layout.files)
    if (file.kind != model::FileKind::Test &&
        std::find(projects.begin(), projects.end(), file.package) != projects.end())
      sources.push_back(manifest.root / file.path);
  std::sort(sources.begin(), sources.end());
  std::vector<std::string> out;
  for (const fs::path& source : sources)
    out.push_back(source.string());
  std::optional<std::string> project;
  if (!projects.empty() && projects.front() < layout.packages.size()) {
    std::error_code ec;
    const fs::path folder = manifest.root / layout.packages[projects.front()].dir;
    // With `ec`, a folder that cannot be opened gives an empty range instead of an exception, and
    // `project` stays unset.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".csproj") continue;
      project = paths::read_text_file(entry.path());
      break;
    }
  }
  return {out, project};
}

}  // namespace

// Maps each export to the class names the driver looks up on either side. Namespace `A.B` with
// class `C` gives `A.B.C` and `A.B.Rust.C`; without a namespace the names are `C` and `Rust.C`.
// The keys are function names, so a repeated name keeps the last entry.
json::Value csharp_driver_targets(std::span<const model::ExportedFn> exports) {
  json::Object targets;
  for (const model::ExportedFn& fn : exports) {
    const codegen::CSharpMemberPath path = codegen::csharp_member_path(fn);
    json::Object target;
    target.insert_or_assign("original",
                            json::Value(path.ns.empty() ? path.cls : path.ns + "." + path.cls));
    target.insert_or_assign(
        "rust", json::Value(path.ns.empty() ? "Rust." + path.cls : path.ns + ".Rust." + path.cls));
    target.insert_or_assign("method", json::Value(path.method));
    targets.insert_or_assign(fn.name, json::Value(std::move(target)));
  }
  return json::Value(std::move(targets));
}

namespace {

/// The SDK's answer, or why there is none: asked once per process.
struct DotnetProbe {
  // Both fields stay empty when the command succeeds but its output holds no version;
  // `build_csharp_driver` has its own text for that case.
  std::optional<std::string> framework;
  std::optional<std::string> failure;
};

const DotnetProbe& dotnet_probe() {
  static std::once_flag once;
  static DotnetProbe probe;
  // Concurrent callers wait here for the first one to finish. An Error is caught and stored
  // instead of leaving the lambda, because call_once would run the probe again after an exception.
  std::call_once(once, [] {
    try {
      process::Command command("dotnet");
      command.arg("--version");
      set_dotnet_env(command);
      // `dotnet` chooses its SDK by a global.json in the current directory or above it, so the
      // probe runs in a scratch directory and not in the caller's.
      const ScratchDir work("unit");
      command.current_dir(work.path());
      const process::CapturedOutput out =
          process::run_with_capture(command, process::kShortRunTimeout);
      if (!out.status.success()) {
        probe.failure = fmt::format("`dotnet --version` failed ({})", out.status.to_string());
        return;
      }
      const std::optional<process::ToolVersion> version =
          process::probe_swift_version(trim(utf8_lossy(out.stdout)));
      // Only the major number counts: an answer of 8.0.100 gives `net8.0`.
      if (version) probe.framework = fmt::format("net{}.0", version->major);
    } catch (const Error& e) {
      probe.failure = e.render();
    }
  });
  return probe;
}

}  // namespace

std::optional<std::string> dotnet_target_framework() {
  return dotnet_probe().framework;
}

std::optional<fs::path> csharp_built_library_path(const fs::path& crate_dir,
                                                  const model::Manifest& manifest) {
  return library_in(crate_dir / "cs", manifest);
}

fs::path build_csharp_extension(const fs::path& crate_dir, const model::Manifest& manifest) {
  return install_port_library(crate_dir, manifest, "cs");
}

CSharpDriverBuild build_csharp_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                                      CSharpSide side) {
  const bool rust = side == CSharpSide::Rust;
  // Each side has its own folder, so a benchmark, which builds both, does not overwrite one driver
  // with the other.
  const fs::path folder = work_dir_of(crate_dir) / (rust ? "cs-rust" : "cs-original");
  fs::create_directories(folder);
  // The original sources are compiled for the Rust side too; the wrapper is added to them, and its
  // classes are told apart by the `Rust` namespace part.
  auto [sources, project] = unit_sources(manifest);
  if (rust) {
    const fs::path wrapper = crate_dir / codegen::csharp_wrapper_path(manifest);
    try {
      sources.push_back(paths::canonical_path(wrapper).string());
    } catch (Error& e) {
      e.add_context("the C# wrapper is missing (run `zelvane refresh`)");
      throw;
    }
  }
  write_work_file(folder / "Driver.cs", codegen::csharp_driver_source());
  // The project file needs the framework name, so a missing SDK has to end the build here.
  const std::optional<std::string> framework = dotnet_target_framework();
  if (!framework) {
    // The start failure (a missing `dotnet`, with its install hint) is kept as the cause.
    Error error(dotnet_probe().failure.value_or("no version in its answer"));
    error.add_context(
        "`dotnet --version` did not answer: the .NET SDK is needed to record and diff C#");
    throw error;
  }
  write_work_file(folder / "Driver.csproj",
                  codegen::csharp_driver_project(*framework, sources, project));
  process::Command command("dotnet");
  command.arg("build").arg(folder / "Driver.csproj");
  // The closing `-o` takes the next argument as its value. A fixed output folder lets the DLL path
  // be returned without knowing the framework's own output layout.
  command.args_from(
      std::vector<std::string>{"-c", "Release", "--nologo", "-v", "q", "-clp:ErrorsOnly", "-o"});
  command.arg(folder / "bin");
  run_dotnet_command(std::move(command), rust ? "dotnet build (driver with the Rust wrapper)"
                                              : "dotnet build (driver with the original)");
  return {folder / "bin" / "ZelvaneDriver.dll", side};
}

// Prepares the command without running it. The driver reads its arguments by position: mode,
// targets, cases, output and minimum milliseconds, then library name and path for the Rust side.
// `targets.json` is rewritten on each call, so it matches the manifest given.
process::Command csharp_driver_command(const fs::path& crate_dir, const model::Manifest& manifest,
                                       const CSharpDriverBuild& driver, std::string_view mode,
                                       const fs::path& cases, const fs::path& output,
                                       std::uint64_t min_ms) {
  const fs::path work_dir = work_dir_of(crate_dir);
  fs::create_directories(work_dir);
  const fs::path targets = work_dir / "targets.json";
  write_work_file(targets, json::to_string(csharp_driver_targets(manifest.exports)));
  process::Command command("dotnet");
  set_dotnet_env(command);
  command.arg(driver.dll).arg(mode).arg(targets).arg(cases).arg(output).arg(std::to_string(min_ms));
  if (driver.side == CSharpSide::Rust) {
    const fs::path library = require_built_library(csharp_built_library_path(crate_dir, manifest),
                                                   crate_dir / "cs", crate_dir);
    command.arg(library_name(manifest)).arg(paths::canonical_path(library));
  }
  return command;
}

void run_dotnet_command(process::Command command, std::string_view label) {
  // Declared outside the `if` so that the directory object lives until the process has finished.
  std::optional<ScratchDir> work;
  if (!command.cwd) {
    work.emplace("unit");
    command.current_dir(work->path());
  }
  set_dotnet_env(command);
  const process::CapturedOutput out =
      with_context([&] { return process::run_with_capture(command, process::kNoTimeout); },
                   [&] { return fmt::format("running {} (is `dotnet` on PATH?)", label); });
  if (out.status.success()) return;
  std::vector<std::string> lines;
  // Stderr is gathered before stdout, and the cut below keeps the end of the list: 10 lines of
  // stderr and 40 of stdout leave the last 30 of stdout. Lines are stored as strings because
  // `text` ends with each pass.
  for (const std::string_view stream :
       {std::string_view(out.stderr), std::string_view(out.stdout)}) {
    const std::string text = utf8_lossy(stream);
    for (const std::string_view line : text_lines(text))
      if (!trim(line).empty()) lines.emplace_back(line);
  }
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  bail("{} failed ({}):\n{}", label, out.status.to_string(), fmt::join(lines, "\n"));
}

fs::path record_csharp(const fs::path& crate_dir, const model::Manifest& manifest,
                       std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                       const RunDriverCases& run_cases) {
  const FileLock lock = lock_driver_dir(crate_dir);
  const CSharpDriverBuild driver = build_csharp_driver(crate_dir, manifest, CSharpSide::Original);
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path recording = work_dir / "recording.jsonl";
  // The callback lets `run_cases` choose the mode and files of each run while the driver built
  // above is reused. The minimum time of 0 is what diffing passes too; benchmarking passes the
  // caller's value.
  run_cases(inputs, work_dir, recording, sandbox,
            [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
              return csharp_driver_command(crate_dir, manifest, driver, mode, inputs_file,
                                           output_file, 0);
            });
  return publish_recording(
      crate_dir, inputs, recording,
      "no case of {} was recorded: none of its inputs converts to the parameter types (pass "
      "cases that fit with `--inputs`); kept the previous {}");
}

DriverSummary csharp_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases = recorded_cases_path(crate_dir);
  // Checked before the lock and the build, so a failure here does not cost a `dotnet build` first.
  require_built_library(csharp_built_library_path(crate_dir, manifest), crate_dir / "cs",
                        crate_dir);
  const FileLock lock = lock_driver_dir(crate_dir);
  const CSharpDriverBuild driver = build_csharp_driver(crate_dir, manifest, CSharpSide::Rust);
  const fs::path output = driver_output_file(crate_dir, "diff");
  process::Command command =
      csharp_driver_command(crate_dir, manifest, driver, "diff", cases, output, 0);
  // A child process inherits the environment, so the variable is removed explicitly; otherwise a
  // value set in the caller's shell would reach a unit whose manifest has messages off.
  if (manifest.messages)
    command.set_env("ZELVANE_MESSAGES", "1");
  else
    command.remove_env("ZELVANE_MESSAGES");
  run_dotnet_command(std::move(command), "C# driver (diff)");
  return check_driver_verdict(crate_dir, output, "C# driver (diff)");
}

std::vector<BenchRow> bench_csharp(const fs::path& crate_dir, const model::Manifest& manifest,
                                   std::uint64_t min_ms) {
  const fs::path cases = recorded_cases_path(crate_dir);
  const FileLock lock = lock_driver_dir(crate_dir);
  // Index 0 is the original and 1 the port, the order in which they are handed to
  // `bench_rows_from_sides`.
  json::Value sides[2];
  for (const CSharpSide side : {CSharpSide::Original, CSharpSide::Rust}) {
    const CSharpDriverBuild driver = build_csharp_driver(crate_dir, manifest, side);
    const fs::path output = work_dir_of(crate_dir) /
                            (side == CSharpSide::Rust ? "bench-rust.json" : "bench-original.json");
    std::error_code ignored;
    // Removing the previous result keeps old timings from being read as new ones. The error is
    // ignored because on a first run there is no file to remove.
    fs::remove(output, ignored);
    run_dotnet_command(
        csharp_driver_command(crate_dir, manifest, driver, "bench", cases, output, min_ms),
        "C# driver (bench)");
    sides[side == CSharpSide::Rust ? 1 : 0] = read_bench_timings(output);
  }
  return bench_rows_from_sides(manifest, sides[0], sides[1]);
}

}  // namespace zelvane::harness
