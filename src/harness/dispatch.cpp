/*
 * Sends each harness step to the driver of the unit's language through a table with one row per
 * language. The public functions look up the row from the manifest and call its entry, adding the
 * rules that hold across languages: the sandbox check before a recording, and the treatment of
 * units bound through the C ABI. Besides these there are small stock functions with the shape of
 * row entries, which refuse a step, answer none or pass their input through. The row lookup is by
 * the language's numeric value, so the table and the language list must stay in step.
 */
#include "harness/dispatch.h"

#include <fmt/format.h>

#include "base/error.h"
#include "harness/build_port.h"
#include "harness/case_runner.h"
#include "harness/driver_row.h"
#include "process/sandbox.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The rows in value order; a language whose folder defines no row fails the link.
constexpr const DriverRow* kDriverRows[] = {
#define ZELVANE_DRIVER_ROW(value, folder) &languages::folder::kDriverRow,
    ZELVANE_LANGUAGES(ZELVANE_DRIVER_ROW)
#undef ZELVANE_DRIVER_ROW
};
// driver_row indexes without a range check, so a table shorter than the language list would be
// read past its end.
static_assert(std::size(kDriverRows) == std::size(kLanguages));

// None means an unconfined run; otherwise the unit's root is the folder handed to the driver as
// its sandbox.
std::optional<fs::path> sandbox_of(const RecordRequest& request, const model::Manifest& manifest) {
  return request.sandbox ? std::optional<fs::path>(manifest.root) : std::nullopt;
}

// The language whose own bridge is the C ABI, whose drivers serve units bound through it.
Language c_abi_language() {
  // The first match in table order wins, so a second language with this bridge would not be
  // chosen.
  for (const LanguageFacts& facts : kLanguageFacts)
    if (facts.bridge == model::BridgeKind::CAbi) return facts.language;
  // A mistake in the table rather than in the user's input: as a std::logic_error it is not caught
  // by the handlers for Error in this code.
  throw std::logic_error("no language is bridged through the C ABI");
}

}  // namespace

// The value must be one of the listed languages. The rows are static, so the reference stays valid
// for callers to keep.
const DriverRow& driver_row(Language language) {
  return *kDriverRows[static_cast<std::size_t>(language)];
}

// A null driver is what early_driver_feed and early_driver_list_feed take as no early start.
std::shared_ptr<EarlyDriver> no_early_start(const RecordRequest&, const model::Manifest&) {
  return nullptr;
}

CheckedLines no_early_feed(EarlyDriver*) {
  return {};
}

// Ends in bail, so no summary is ever returned; the optional result keeps the shape of a row's
// diff. language_driver_diff also calls it directly.
std::optional<DriverSummary> refuse_diff(const DiffRequest&, const fs::path&,
                                         const model::Manifest& manifest) {
  bail("diffing a {} unit needs its language's diff driver, which this build lacks",
       display_name(manifest.language));
}

fs::path cargo_build(const fs::path& crate_dir, const model::Manifest& manifest) {
  return cargo_build_release(crate_dir, manifest);
}

// Turns the lookup's Error into none, so that the staleness check sees a crate with nothing built
// instead of failing.
std::optional<fs::path> release_library(const fs::path& crate_dir,
                                        const model::Manifest& manifest) {
  try {
    return release_library_path(crate_dir, manifest);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// With this answer built_library_of finds nothing for an ffi crate, so the staleness check before
// a diff does not refuse it.
std::optional<fs::path> library_found_by_driver(const fs::path&, const model::Manifest&) {
  return std::nullopt;
}

std::vector<BenchRow> refuse_bench(const BenchRun&, const model::Manifest& manifest) {
  bail("benching a {} unit needs its language's bench driver, which this build lacks",
       display_name(manifest.language));
}

// Copies the span into a vector of its own, so the result does not depend on the caller's storage.
std::vector<fs::path> starting_files(const model::Manifest&, std::span<const fs::path> starting) {
  return {starting.begin(), starting.end()};
}

std::vector<fs::path> unit_files_only(const model::Manifest&, std::vector<fs::path> files) {
  return files;
}

std::string facts_program(Language language) {
  return std::string(facts_of(language).program);
}

// Sets `fails` to false, unlike coverage_lost: here the language as a whole has no measurement, so
// the text names the language.
std::optional<UnmeasuredCoverage> coverage_not_measured(const model::Manifest& manifest) {
  return UnmeasuredCoverage{
      .text = fmt::format("line coverage of the original is not measured for {} units, so "
                          "nothing shows how much of it the recorded cases ran",
                          display_name(manifest.language)),
      .fails = false};
}

// Sets `fails` to true, and its text speaks of a measurement that did not happen for this unit.
std::optional<UnmeasuredCoverage> coverage_lost(const model::Manifest&) {
  return UnmeasuredCoverage{
      .text =
          "line coverage of the original was not measured, so nothing shows how much of it "
          "the recorded cases ran",
      .fails = true};
}

process::ExitStatus no_test_capture(TestSuiteRun& run) {
  bail("--from-tests captures TS/JS and Python test suites; this unit is {}",
       display_name(run.manifest.language));
}

fs::path record_with_driver(const RecordRequest& request, const model::Manifest& manifest,
                            std::span<const json::Value> inputs) {
  const std::optional<fs::path> sandbox = sandbox_of(request, manifest);
  // Refused before any driver is built: nothing runs unconfined instead.
  if (sandbox) process::require_sandbox();
  return driver_row(manifest.language).record(request, manifest, inputs, sandbox);
}

std::shared_ptr<EarlyDriver> start_record_driver_early(const RecordRequest& request,
                                                       const model::Manifest& manifest) {
  // An early start takes no sandbox argument and happens before require_sandbox is called, so a
  // confined recording has to wait for the normal start.
  if (request.sandbox) return nullptr;
  return driver_row(manifest.language).start_early(request, manifest);
}

CheckedLines early_driver_feed(const RecordRequest& request, const model::Manifest& manifest) {
  // A plain pointer is passed on, so the request's shared pointer, or another owner, must keep the
  // driver alive while the feed is in use.
  EarlyDriver* const driver = request.early_driver.get();
  if (driver == nullptr) return {};
  return driver_row(manifest.language).early_feed(driver);
}

CheckedList early_driver_list_feed(const RecordRequest& request) {
  EarlyDriver* const driver = request.early_driver.get();
  if (driver == nullptr) return {};
  // Captures the plain pointer, not the shared one, so the callback must not outlive the driver.
  return [driver](const CaseList& piece) { driver->feed_list(piece); };
}

bool record_takes_case_lists(const model::Manifest& manifest) {
  return driver_row(manifest.language).case_lists;
}

fs::path record_with_driver_taking(const RecordRequest& request, const model::Manifest& manifest,
                                   std::span<json::Value> inputs) {
  const std::optional<fs::path> sandbox = sandbox_of(request, manifest);
  // Same order as in record_with_driver: the check comes before the driver can touch the inputs,
  // so a refusal here leaves them unchanged.
  if (sandbox) process::require_sandbox();
  return driver_row(manifest.language).record_taking(request, manifest, inputs, sandbox);
}

std::optional<DriverSummary> language_driver_diff(const DiffRequest& request,
                                                  const fs::path& crate_dir,
                                                  const model::Manifest& manifest) {
  const DriverRow& row = driver_row(manifest.language);
  // A C ABI unit goes on if its row drives every binding or its language is the C ABI one.
  // Otherwise refuse_diff throws, and the row's own diff below is not reached. Units of other
  // kinds skip the check.
  if (manifest.kind == model::BindingKind::CAbi && !row.drives_every_binding &&
      manifest.language != c_abi_language())
    refuse_diff(request, crate_dir, manifest);
  return row.diff(request, crate_dir, manifest);
}

fs::path build_ffi(const fs::path& crate_dir, const model::Manifest& manifest) {
  return driver_row(manifest.language).build(crate_dir, manifest);
}

std::optional<fs::path> ffi_built_library(const fs::path& crate_dir,
                                          const model::Manifest& manifest) {
  return driver_row(manifest.language).built_library(crate_dir, manifest);
}

std::vector<BenchRow> run_bench_driver(const BenchRun& run, const model::Manifest& manifest) {
  const DriverRow* row = &driver_row(manifest.language);
  // Where the diff refuses, the bench switches rows: a C ABI unit whose language does not drive
  // every binding is benched by the C ABI language's driver. A pointer is used because a reference
  // could not be pointed at another row.
  if (manifest.kind == model::BindingKind::CAbi && !row->drives_every_binding)
    row = &driver_row(c_abi_language());
  return row->bench(run, manifest);
}

}  // namespace zelvane::harness
