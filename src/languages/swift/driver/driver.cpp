/*
 * Builds Swift driver programs around either the original sources or the Rust port's wrapper, and
 * uses them to record, compare and time cases. Recording runs the original through
 * `run_swift_cases` and saves one JSON line per outcome; the diff replays those lines against the
 * port and judges each with `swift_case_passes`. Both turn outcomes into JSON through `actual_of`,
 * so recorded and fresh results have the same shape. The bench skips the case loop and runs each
 * driver once over all usable cases. Diff and bench need a recorded cases file, and the Rust side
 * needs the wrapper and the built library.
 */
#include "languages/swift/driver/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

#include "base/error.h"
#include "base/line_splitter.h"
#include "base/text.h"
#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/drivers/shared_steps.h"
#include "harness/dropped.h"
#include "json/read.h"
#include "json/write.h"
#include "languages/swift/driver/case_loop.h"
#include "languages/swift/front/front_end.h"
#include "languages/swift/glue/bindings.h"
#include "languages/swift/glue/wrapper.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/crate_folder.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

/// Whether a source declares the program's entry, which the driver's main.swift replaces.
bool declares_main(const fs::path& path) {
  // The check goes by lines whose first text is `@main`; a file that cannot be read counts as
  // having none.
  const std::optional<std::string> text = paths::read_text_file(path);
  if (!text) return false;
  for (const std::string_view line : split_on(*text, '\n'))
    if (trim_start(line).starts_with("@main")) return true;
  return false;
}

// Collects the files to compile with the original driver: the non-test sources in the module
// folders of the unit's exports and kept functions. Whole folders are taken because Swift files of
// one module use each other without imports.
std::vector<fs::path> original_sources(const model::Manifest& manifest) {
  std::set<std::string> folders;
  for (const model::ExportedFn& fn : manifest.exports)
    folders.insert(swift_module_folder(fn.file));
  for (const model::JsOnly& kept : manifest.js_only)
    folders.insert(swift_module_folder(kept.file));
  std::vector<fs::path> sources;
  for (const model::SourceFile& file : front_end::swift_list_sources(manifest.root).files) {
    if (file.kind == model::FileKind::Test) continue;
    const bool inside = std::any_of(folders.begin(), folders.end(), [&](const std::string& f) {
      // An empty folder stands for the root and takes just files directly in it. Elsewhere the
      // added slash keeps `Sources/App` from matching `Sources/AppKit/x.swift`.
      return f.empty() ? file.path.find('/') == std::string::npos : file.path.starts_with(f + "/");
    });
    if (!inside) continue;
    const fs::path path = manifest.root / file.path;
    // A second entry point would clash with the generated main.swift.
    if (path.filename() == "main.swift" || declares_main(path)) continue;
    sources.push_back(path);
  }
  // Sorted so that the compiler gets the files in the same order on each run.
  std::sort(sources.begin(), sources.end());
  if (sources.empty()) bail("no Swift sources to compile for `{}`", manifest.unit);
  return sources;
}

// Gives an outcome the shape of a recorded case's result. A time-out gets an `error` without an
// `error_type`, which sets it apart from a trap.
json::Value actual_of(const SwiftCaseResult& result) {
  json::Object out;
  switch (result.kind) {
    case SwiftCaseResult::Kind::Result:
      // Already an object, since the case loop stores no other kind of value here.
      return result.value;
    case SwiftCaseResult::Kind::Skipped:
      out.insert_or_assign("error", json::Value("the recorded arguments do not convert any more"));
      out.insert_or_assign("error_type", json::Value("trap"));
      break;
    case SwiftCaseResult::Kind::Trap:
      out.insert_or_assign("error", result.value);
      out.insert_or_assign("error_type", json::Value("trap"));
      break;
    case SwiftCaseResult::Kind::TimedOut:
      out.insert_or_assign("error", json::Value("ran past the time limit"));
      break;
  }
  return json::Value(std::move(out));
}

// Null both for a missing key and for a value that is not an object, so callers need not test the
// type first. The pointer is into `value`, which must stay alive.
const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

/// Hands each recorded case of `cases_path` to `take`, blank lines skipped. The file is read a
/// block at a time, so only the parsed cases are held, never its text whole.
void each_recorded_case(const fs::path& cases_path, const std::function<void(json::Value)>& take) {
  LineSplitter lines([&](std::string_view line) {
    if (trim(line).empty()) return;
    // A line that does not parse fails the whole read, with the file's name added to the error.
    take(with_context([&] { return json::parse(line); },
                      [&] { return fmt::format("reading {}", display_path(cases_path)); }));
  });
  if (!paths::read_regular_file_blocks(cases_path, paths::FinalLink::Follow,
                                       [&](std::string_view block) { lines.feed(block); }))
    bail("reading {}", display_path(cases_path));
  // Must follow the last block, so that a final line without a newline is handed over too.
  lines.finish();
}

// Two missing members count as the same, and a missing one differs from one that is present.
bool same_member(const json::Value& a, const json::Value& b, std::string_view key) {
  const json::Value* x = member(a, key);
  const json::Value* y = member(b, key);
  // At least one pointer is null here, so comparing the pointers is true just when both are.
  if (x == nullptr || y == nullptr) return x == y;
  return *x == *y;
}

}  // namespace

// Finds the folder whose files are compiled together. `pkg/Sources/App/Util/x.swift` gives
// `pkg/Sources/App`; a path outside that layout gives its parent folder, and a bare file name
// gives empty text.
std::string swift_module_folder(std::string_view path) {
  const std::vector<std::string_view> parts = split_on(path, '/');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] != "Sources") continue;
    // A module needs a folder and a file after `Sources`. `Sources/x.swift` has just the file, so
    // it falls through to its parent, `Sources`.
    if (parts.size() - i - 1 < 2) break;
    std::vector<std::string_view> head(parts.begin(), parts.begin() + static_cast<long>(i) + 2);
    return fmt::format("{}", fmt::join(head, "/"));
  }
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::optional<fs::path> swift_built_library_path(const fs::path& crate_dir,
                                                 const model::Manifest& manifest) {
  return library_in(crate_dir / "swift", manifest);
}

fs::path build_swift_extension(const fs::path& crate_dir, const model::Manifest& manifest) {
  return install_port_library(crate_dir, manifest, "swift");
}

// Writes the generated main.swift, compiles it with one side's code and returns the program along
// with the folder it sits in. Callers must hold on to the returned build for as long as they run
// the program.
SwiftDriverBuild build_swift_driver(const fs::path& crate_dir, const model::Manifest& manifest,
                                    SwiftSide side) {
  const bool rust = side == SwiftSide::Rust;
  SwiftDriverBuild build;
  build.folder = std::make_unique<ScratchDir>(rust ? "swift-rust" : "swift-original");
  const fs::path main = build.folder->path() / "main.swift";
  paths::write_file_atomically(main, codegen::swift_driver_source(manifest, rust));
  // `SWIFTC` in the environment picks another compiler than the one on the path.
  const char* swiftc = std::getenv("SWIFTC");
  process::Command command(std::string(swiftc != nullptr ? swiftc : "swiftc"));
  command.args_from(std::vector<std::string>{"-O", "-module-name", "ZelvaneDriver"});
  if (rust) {
    const fs::path wrapper = crate_dir / codegen::swift_wrapper_path(manifest);
    fs::path resolved;
    try {
      // Resolved before compiling, so that a missing wrapper gives advice on what to run instead
      // of a compiler error.
      resolved = paths::canonical_path(wrapper);
    } catch (Error& e) {
      e.add_context("the Swift wrapper is missing (run `zelvane refresh`)");
      throw;
    }
    // The folder serves twice: `-I` for finding modules and `-L` for linking the library.
    const fs::path library = paths::canonical_path(crate_dir / "swift");
    command.arg(resolved).arg("-I").arg(library).arg("-L").arg(library);
    // Passes `-rpath` and the folder on to the linker, so the program finds the shared library at
    // run time without any environment setting.
    command.args_from(std::vector<std::string>{"-Xlinker", "-rpath", "-Xlinker"});
    command.arg(library);
  } else {
    for (const fs::path& source : original_sources(manifest))
      command.arg(source);
  }
  build.program = build.folder->path() / "driver.exe";
  command.arg(main).arg("-o").arg(build.program);
  // The compiler runs in an empty scratch folder, keeping stray files out of the caller's.
  // Relative paths would resolve against it, which is why the wrapper and library paths are made
  // canonical.
  const ScratchDir work("unit");
  command.current_dir(work.path());
  const std::string label =
      rust ? "swiftc (driver with the Rust wrapper)" : "swiftc (driver with the original)";
  // The label here covers a compiler that cannot be run; one that runs and reports errors is
  // handled by the status check below.
  const process::CapturedOutput out =
      with_context([&] { return process::run_with_capture(command, process::kNoTimeout); },
                   [&] { return label; });
  if (std::optional<Error> failure = swift_failure_error(label, out.status, out.stderr))
    throw std::move(*failure);
  return build;
}

// Records what the original does for each input and replaces the cases file at the very end.
// Skipped and timed-out inputs go to files of their own, and traps are recorded as errors. An
// error on the way leaves the previous cases file in place.
fs::path record_swift(const fs::path& crate_dir, const model::Manifest& manifest,
                      std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox) {
  const SwiftDriverBuild driver = build_swift_driver(crate_dir, manifest, SwiftSide::Original);
  const fs::path work_dir = work_dir_of(crate_dir);
  with_file_context(FileAction::Creating, work_dir, [&] { fs::create_directories(work_dir); });
  const std::vector<SwiftCaseResult> results =
      run_swift_cases(driver.program, inputs, "Swift driver (record)", sandbox);
  std::string text;
  json::Array timed_out;
  std::vector<DroppedCase> dropped;
  std::set<std::string> recorded;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const SwiftCaseResult& result = results[i];
    // A skipped input never reaches the cases file, so the text `actual_of` has for that kind is
    // not recorded.
    if (result.kind == SwiftCaseResult::Kind::Skipped) {
      dropped.push_back(make_dropped_case(kDroppedSkipped, inputs[i]));
      continue;
    }
    if (result.kind == SwiftCaseResult::Kind::TimedOut) {
      timed_out.push_back(inputs[i]);
      continue;
    }
    const json::Value* fn = member(inputs[i], "fn");
    const json::Value* args = member(inputs[i], "args");
    json::Object line;
    line.insert_or_assign("fn", fn != nullptr ? *fn : json::Value());
    // Missing arguments are recorded as an empty list, and a missing function name as null.
    line.insert_or_assign("args", args != nullptr ? *args : json::Value(json::Array{}));
    // Held in a local so that the object outlives the loop over its members.
    const json::Value object = actual_of(result);
    for (const auto& [key, value] : object.as_object())
      line.insert_or_assign(key, value);
    text += json::to_string(json::Value(std::move(line)));
    text += '\n';
    if (fn != nullptr && fn->is_string()) recorded.insert(fn->as_string());
  }
  // Both reports are written before the check below, so they are there to explain a failed
  // recording.
  const paths::CrateFolder work(crate_dir, paths::CrateLayout::kWorkDir);
  work.write_file("timed-out.json", json::to_string(json::Value(std::move(timed_out))));
  write_dropped_cases(work, inputs.size(), dropped);
  std::set<std::string> names;
  for (const json::Value& input : inputs)
    if (const json::Value* fn = member(input, "fn"); fn != nullptr && fn->is_string())
      names.insert(fn->as_string());
  // Each function named in the inputs needs a recorded case. With two inputs for `f` and one
  // skipped input for `g`, the names are `f` and `g` but just `f` was recorded, so the run stops
  // on `g`.
  for (const std::string& name : names)
    if (!recorded.contains(name))
      bail(
          "no case of {} was recorded: none of its inputs converts to the parameter types (pass "
          "cases that fit with `--inputs`); kept the previous {}",
          name, paths::CrateLayout::kCasesFile);
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  // The new text replaces the old file in one step, so a reader does not see a half-written file.
  with_file_context(FileAction::Writing, cases, [&] { paths::write_file_atomically(cases, text); });
  return cases;
}

// Decides whether a replayed case matches its recording. A time-out has an `error` but no
// `error_type`, so it fails against every recording.
bool swift_case_passes(const json::Value& expected, const json::Value& actual) {
  const json::Value* type = member(expected, "error_type");
  if (type != nullptr && type->is_string()) {
    const json::Value* got = member(actual, "error_type");
    // Two traps match whatever their messages say, since the Rust port need not word a crash as
    // Swift does.
    if (type->as_string() == "trap")
      return got != nullptr && got->is_string() && got->as_string() == "trap";
    // Other errors must agree in both type and message.
    return got != nullptr && *got == *type && same_member(expected, actual, "error");
  }
  // Without a recorded error type the replay must be free of errors and give an equal `ok`; if
  // both lack `ok`, that counts as equal.
  return member(actual, "error") == nullptr && same_member(expected, actual, "ok");
}

// Replays the recorded cases against the port and collects the ones that differ. Results come back
// one per case in the same order, so index `i` pairs them up.
DriverSummary swift_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path cases_path = recorded_cases_path(crate_dir);
  // Checked ahead of the slow compile, so a library that was not built is reported at once.
  require_built_library(swift_built_library_path(crate_dir, manifest), crate_dir / "swift",
                        crate_dir);
  std::vector<json::Value> cases;
  each_recorded_case(cases_path, [&](json::Value value) { cases.push_back(std::move(value)); });
  const SwiftDriverBuild driver = build_swift_driver(crate_dir, manifest, SwiftSide::Rust);
  const std::vector<SwiftCaseResult> results =
      run_swift_cases(driver.program, cases, "Swift driver (diff)", std::nullopt);
  DriverSummary summary;
  summary.total = cases.size();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    json::Object expected;
    // Takes just the outcome out of the recorded line, leaving `fn` and `args` aside, so that a
    // mismatch shows expected and actual in the same form.
    for (const std::string_view key : {"ok", "error", "error_type"})
      if (const json::Value* value = member(cases[i], key))
        expected.insert_or_assign(std::string(key), *value);
    const json::Value actual = actual_of(results[i]);
    const json::Value want(std::move(expected));
    if (swift_case_passes(want, actual)) {
      ++summary.passed;
      continue;
    }
    ++summary.failed;
    json::Object mismatch;
    const json::Value* fn = member(cases[i], "fn");
    const json::Value* args = member(cases[i], "args");
    mismatch.insert_or_assign("fn", fn != nullptr ? *fn : json::Value());
    mismatch.insert_or_assign("args", args != nullptr ? *args : json::Value());
    mismatch.insert_or_assign("expected", want);
    mismatch.insert_or_assign("actual", actual);
    summary.mismatches.emplace_back(std::move(mismatch));
  }
  return summary;
}

// Times both sides on the same cases file and merges the two reports into rows. The drivers run
// one after the other, so they do not compete for the processor.
std::vector<BenchRow> bench_swift(const fs::path& crate_dir, const model::Manifest& manifest,
                                  std::uint64_t min_ms) {
  const fs::path cases_path = recorded_cases_path(crate_dir);
  json::Array cases;
  std::set<std::string> functions;
  each_recorded_case(cases_path, [&](json::Value value) {
    const json::Value* type = member(value, "error_type");
    // A trap ends the process, and the bench has no loop to restart it, so a single such case
    // would lose all timings.
    if (type != nullptr && type->is_string() && type->as_string() == "trap") return;
    // A set, so a function with many cases counts once towards the time limit.
    if (const json::Value* fn = member(value, "fn"); fn != nullptr && fn->is_string())
      functions.insert(fn->as_string());
    cases.push_back(std::move(value));
  });
  const fs::path work_dir = work_dir_of(crate_dir);
  fs::create_directories(work_dir);
  const fs::path bench_cases = work_dir / "bench-cases.json";
  paths::write_file_atomically(bench_cases, json::to_string(json::Value(std::move(cases))));
  // Each function is timed for at least the minimum, so the limit grows with their number.
  const std::uint64_t per_side = min_ms;
  // The extra share and the 30 seconds leave room for starting up. With a minimum of 500 ms and 3
  // functions the limit is 500 * 4 + 30000 = 32000 ms.
  std::uint64_t limit_ms = 0;
  if (__builtin_mul_overflow(per_side, functions.size() + 1, &limit_ms) ||
      __builtin_add_overflow(limit_ms, 30000u, &limit_ms))
    limit_ms = UINT64_MAX;
  // Compared in milliseconds before converting, so a huge limit turns into `kNoTimeout` instead of
  // overflowing the conversion.
  const auto limit =
      limit_ms >= static_cast<std::uint64_t>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(process::kNoTimeout)
                          .count())
          ? process::kNoTimeout
          : std::chrono::duration_cast<process::Timeout>(std::chrono::milliseconds(limit_ms));
  // Index 0 holds the original's report and index 1 the Rust port's, the order
  // `bench_rows_from_sides` is given them in.
  json::Value sides[2];
  for (const SwiftSide side : {SwiftSide::Original, SwiftSide::Rust}) {
    // Lives for one turn of the loop, which covers both the run and the reading of its output.
    const SwiftDriverBuild driver = build_swift_driver(crate_dir, manifest, side);
    const fs::path output =
        work_dir / (side == SwiftSide::Rust ? "bench-rust.json" : "bench-original.json");
    process::Command command(driver.program);
    command.arg(bench_cases).arg(output).arg(std::to_string(min_ms));
    const ScratchDir work("unit");
    command.current_dir(work.path());
    const process::CapturedOutput out = process::run_with_capture(command, limit);
    // A failed run on either side ends the bench, as one side's times alone give nothing to
    // compare.
    if (std::optional<Error> failure =
            swift_failure_error("Swift driver (bench)", out.status, out.stderr))
      throw std::move(*failure);
    const std::optional<std::string> result = paths::read_text_file(output);
    if (!result) bail("reading {}", display_path(output));
    sides[side == SwiftSide::Rust ? 1 : 0] = json::parse(*result);
  }
  // Checked after both runs, so the rows are built from two objects or not at all.
  if (!sides[0].is_object() || !sides[1].is_object())
    bail("the Swift bench wrote something that is not a JSON object");
  return bench_rows_from_sides(manifest, sides[0], sides[1]);
}

}  // namespace zelvane::harness
