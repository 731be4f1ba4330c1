// The table of the language drivers: one row per language, defined in the language's own folder
// (`languages/<language>/driver/row.cpp`), that `harness/dispatch.cpp` reads for each step
// (record, diff, build, bench). Every member must be given; a language without a row fails the
// link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness/bench.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "harness/inputs/case_inputs.h"
#include "harness/record_driver.h"
#include "json/value.h"
#include "model/language.h"
#include "model/manifest.h"
#include "model/required.h"
#include "process/process.h"

namespace zelvane::harness {

struct EarlyDriver;

/// Records the original of the unit on the inputs under the sandbox (none: unconfined) and
/// returns the file that holds the recorded lines.
using RecordFn = std::filesystem::path (*)(const RecordRequest&, const model::Manifest&,
                                           std::span<const json::Value>,
                                           const std::optional<std::filesystem::path>& sandbox);
/// The same on inputs the caller gives up, which the driver may change.
using RecordTakingFn = std::filesystem::path (*)(const RecordRequest&, const model::Manifest&,
                                                 std::span<json::Value>,
                                                 const std::optional<std::filesystem::path>&);
/// Starts the driver's first run before the inputs are read (unconfined); none when it cannot.
using EarlyStartFn = std::shared_ptr<EarlyDriver> (*)(const RecordRequest&, const model::Manifest&);
/// What hands the checked inputs to the driver started early.
using EarlyFeedFn = CheckedLines (*)(EarlyDriver*);
/// Replays the recorded cases through the language's diff driver; every row gives a summary or
/// throws.
using DiffFn = std::optional<DriverSummary> (*)(const DiffRequest&,
                                                const std::filesystem::path& crate_dir,
                                                const model::Manifest&);
/// Builds an ffi crate the way its language loads it; returns the built library.
using BuildFn = std::filesystem::path (*)(const std::filesystem::path& crate_dir,
                                          const model::Manifest&);
/// The built library of an ffi crate; none when nothing is built or the driver looks it up.
using BuiltLibraryFn = std::optional<std::filesystem::path> (*)(
    const std::filesystem::path& crate_dir, const model::Manifest&);
/// Times the original and the port on the recorded cases; one row per exported function.
using BenchFn = std::vector<BenchRow> (*)(const BenchRun&, const model::Manifest&);

/// `starting` widened to the local files they import, as a recording's fingerprint takes them.
using SourceClosureFn = std::vector<std::filesystem::path> (*)(
    const model::Manifest& manifest, std::span<const std::filesystem::path> starting);
/// The unit's files (those of its own path) widened to the files the gate reads as the original.
using CheckedSourcesFn = std::vector<std::filesystem::path> (*)(
    const model::Manifest& manifest, std::vector<std::filesystem::path> files);

/// A test suite that `record --from-tests` runs, as a language's capture sees it.
struct TestSuiteRun {
  const model::Manifest& manifest;
  process::Command& command;           // the test command, with the capture's environment so far
  std::span<const std::string> words;  // the test command as the user gave it
  std::filesystem::path hook_dir;      // where the language may put a capture hook
  std::optional<std::filesystem::path>& hook_made;  // `hook_dir` once made: removed at the end
  std::vector<std::string>& not_captured;           // exports the capture could not wrap
};
/// Runs the test suite with the language's capture in place; the tests' exit status.
using CaptureTestsFn = process::ExitStatus (*)(TestSuiteRun& run);
/// The program that runs or compiles the originals of `language`.
using ToolchainFn = std::string (*)(Language language);

/// Where `record` finds the line coverage of the original's runs in the crate's coverage folder.
enum class CoverageSource : std::uint8_t {
  /// The language's runs measure none.
  None,
  /// The V8 coverage documents Node writes.
  V8,
  /// Line reports the driver writes: JSON objects whose keys are the measured files and whose
  /// values hold `lines` (the code lines) and `reached` (the lines that ran).
  LineReports,
};

/// Why a unit's recording holds no line coverage of the original, as `record` and the gate's
/// coverage row say it. `fails`: the row fails on it, since the language's runs measure coverage
/// whenever they work as they should.
struct UnmeasuredCoverage {
  std::string text;
  bool fails = false;
};
/// The reason a unit's recording holds no coverage; none when there is nothing to say.
using UnmeasuredCoverageFn = std::optional<UnmeasuredCoverage> (*)(const model::Manifest&);

/// Which code a driver run on a device calls: the original, or the port.
enum class DeviceSide : std::uint8_t { Original, Port };
/// What a unit runs on an Android device: the compiled files of its driver, which are packed for
/// the device, and the text of the driver's targets file.
struct DeviceDriver {
  std::vector<std::filesystem::path> files;
  std::string targets;
};
/// Builds the driver of one side that a unit runs on a device; the caller holds the driver lock.
using DeviceDriverFn = DeviceDriver (*)(const std::filesystem::path& crate_dir,
                                        const model::Manifest&, DeviceSide side);

/// What the harness runs of one language.
struct DriverRow {
  Required<RecordFn> record;
  Required<RecordTakingFn> record_taking;
  Required<EarlyStartFn> start_early;
  Required<EarlyFeedFn> early_feed;
  Required<DiffFn> diff;
  Required<BuildFn> build;
  Required<BuiltLibraryFn> built_library;
  Required<BenchFn> bench;
  Required<SourceClosureFn> source_closure;
  Required<CheckedSourcesFn> checked_sources;
  Required<CaptureTestsFn> capture_tests;
  Required<ToolchainFn> toolchain;
  /// Its diff and bench drivers serve its units whatever their binding; otherwise a unit bound
  /// through the C ABI is diffed and benched by the drivers of the language whose bridge that is.
  Required<bool> drives_every_binding;
  /// Its record takes the `--inputs` lines as a list of texts (`RecordRequest::cases`) when they
  /// are the whole list, in place of their values.
  Required<bool> case_lists;
  /// Its strings are bytes: `record` also gives each text parameter bytes that are not UTF-8,
  /// which the original takes and only a port taking `Vec<u8>` can.
  Required<bool> byte_strings;
  /// Strings that are not UTF-8 text (JSON texts, in the forms its driver takes), which `record`
  /// gives a text parameter of the original that the port takes as bytes (`Vec<u8>`) or as any
  /// JSON value, since only such a port can hold them; empty where strings are text, or where
  /// every text parameter gets them (`byte_strings`).
  Required<std::span<const std::string_view>> byte_string_values;
  /// Its strings are UTF-16 code units, which may hold a lone surrogate: `record` and seeded runs
  /// also give each parameter the port takes as any JSON value strings holding one, which cross
  /// as their code units (a Rust `String` cannot hold one).
  Required<bool> lone_surrogates;
  /// Where its runs leave the original's line coverage.
  Required<CoverageSource> coverage;
  /// What `record` and the gate say when a recording holds no coverage.
  Required<UnmeasuredCoverageFn> unmeasured_coverage;
  /// The driver its units run on an Android device (`--profile android`); none when it has none.
  Required<std::optional<DeviceDriverFn>> device_driver;
  /// Its record runs guided ones (`RecordRequest::unreached`): `record`, `fuzz` and the held-out
  /// check then keep a generated input that reaches a line of the original no case reached.
  Required<bool> guided;
  /// How many of the inputs drawn past the count a guided run takes at most, in the order they
  /// are drawn; 0 for all. Bounds the runs whose cost per case is large.
  Required<std::size_t> guided_budget;
};

/// The row of `language`.
const DriverRow& driver_row(Language language);

/// `record_taking` of a driver that records taken inputs as it records given ones.
template <RecordFn Record>
std::filesystem::path record_as_given(const RecordRequest& request, const model::Manifest& manifest,
                                      std::span<json::Value> inputs,
                                      const std::optional<std::filesystem::path>& sandbox) {
  return Record(request, manifest, inputs, sandbox);
}

/// `start_early` of a driver that cannot be started before its inputs: none.
std::shared_ptr<EarlyDriver> no_early_start(const RecordRequest&, const model::Manifest&);

/// `early_feed` of a driver that is never started early: none.
CheckedLines no_early_feed(EarlyDriver*);

/// `diff` of a unit no diff driver serves: throws "diffing a {} unit needs its language's diff
/// driver, which this build lacks".
[[noreturn]] std::optional<DriverSummary> refuse_diff(const DiffRequest&,
                                                      const std::filesystem::path&,
                                                      const model::Manifest& manifest);

/// `build` of a crate that cargo builds as it is (`cargo_build_release`).
std::filesystem::path cargo_build(const std::filesystem::path& crate_dir,
                                  const model::Manifest& manifest);

/// `built_library` of a crate whose library is cargo's release one, when it exists.
std::optional<std::filesystem::path> release_library(const std::filesystem::path& crate_dir,
                                                     const model::Manifest& manifest);

/// `built_library` of a driver that looks its library up itself and reports it missing: none.
std::optional<std::filesystem::path> library_found_by_driver(const std::filesystem::path&,
                                                             const model::Manifest&);

/// `bench` of a unit no bench driver serves: throws "benching a {} unit needs its language's
/// bench driver, which this build lacks".
[[noreturn]] std::vector<BenchRow> refuse_bench(const BenchRun&, const model::Manifest& manifest);

/// `source_closure` of a language whose imports a recording does not follow: `starting`.
std::vector<std::filesystem::path> starting_files(const model::Manifest&,
                                                  std::span<const std::filesystem::path> starting);

/// `checked_sources` of a language whose gate reads the unit's own files: `files`.
std::vector<std::filesystem::path> unit_files_only(const model::Manifest&,
                                                   std::vector<std::filesystem::path> files);

/// `toolchain` of a language whose program is the one its facts name.
std::string facts_program(Language language);

/// `unmeasured_coverage` of a language whose runs measure no coverage: "line coverage of the
/// original is not measured for {} units, so nothing shows how much of it the recorded cases
/// ran", not failing the row.
std::optional<UnmeasuredCoverage> coverage_not_measured(const model::Manifest& manifest);

/// `unmeasured_coverage` of a language whose runs measure coverage whenever its tool works:
/// "line coverage of the original was not measured, so nothing shows how much of it the
/// recorded cases ran", failing the row.
std::optional<UnmeasuredCoverage> coverage_lost(const model::Manifest& manifest);

/// `capture_tests` of a language whose test suites are not captured: throws "--from-tests
/// captures TS/JS and Python test suites; this unit is {}".
[[noreturn]] process::ExitStatus no_test_capture(TestSuiteRun& run);

}  // namespace zelvane::harness

namespace zelvane::languages {
#define ZELVANE_DRIVER_ROW(value, folder)     \
  namespace folder {                          \
  extern const harness::DriverRow kDriverRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_DRIVER_ROW)
#undef ZELVANE_DRIVER_ROW
}  // namespace zelvane::languages
