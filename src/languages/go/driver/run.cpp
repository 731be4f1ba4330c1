#include "languages/go/driver/run.h"

#include <fmt/format.h>

#include <exception>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "harness/bench.h"
#include "harness/common/utilities.h"
#include "harness/watched_diff.h"
#include "json/read.h"
#include "languages/go/driver/build.h"
#include "languages/go/driver/coverage.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

void require_cases_and_library(const fs::path& crate_dir, const model::Manifest& manifest) {
  std::error_code ec;
  if (!fs::exists(paths::CrateLayout(crate_dir).cases(), ec))
    bail("no {} in {} (run `zelvane record` first)", paths::CrateLayout::kCasesFile,
         display_path(crate_dir));
  release_library_path(crate_dir, manifest);
}

// One side's timings. The cases left out on either side are left out on both.
json::Value bench_go_side(const fs::path& out, const fs::path& crate_dir, const fs::path& driver,
                          const fs::path& cases, std::uint64_t min_ms, BenchCount& count,
                          std::vector<std::size_t>& left_out) {
  std::error_code ignored;
  fs::remove(out, ignored);
  process::Command command = go_driver_command(crate_dir, driver);
  command.arg("bench").arg(cases).arg(out).arg(std::to_string(min_ms));
  run_bench_leaving_out({.command = std::move(command),
                         .program = "the Go driver",
                         .failure = "Go driver (bench)",
                         .announced = work_dir_of(crate_dir) / "bench-cases",
                         .cases = cases,
                         .case_limit = bench_case_limit(min_ms)},
                        count, left_out);
  const std::string text = with_context(
      [&] { return paths::read_whole_regular_file(out, paths::FinalLink::Follow); },
      [&] { return fmt::format("the bench driver wrote no timings to {}", display_path(out)); });
  return with_context([&] { return json::parse(text); },
                      [&] { return fmt::format("reading {}", display_path(out)); });
}

}  // namespace

fs::path record_go(const fs::path& crate_dir, const model::Manifest& manifest,
                   std::span<const json::Value> inputs, const std::optional<fs::path>& sandbox,
                   std::shared_ptr<EarlyDriver> early, std::string* recorded_out,
                   const std::optional<fs::path>& unreached) {
  if (early && early->start_error) std::rethrow_exception(early->start_error);
  // A driver started early holds the lock since its build: the record keeps it to its end, and
  // runs what that build made.
  std::optional<FileLock> lock;
  fs::path driver;
  if (early && early->lock) {
    lock.emplace(std::move(*early->lock));
    early->lock.reset();
    driver = early->built_program;
  } else {
    lock.emplace(lock_driver_dir(crate_dir));
    driver = build_go_drivers(crate_dir, manifest, GoSide::Measured);
    reset_go_coverage_counters(crate_dir);
  }
  std::optional<fs::path> named;
  if (unreached) named = go_unreached_file(*unreached, manifest);
  try {
    run_cases_go(inputs, work_dir_of(crate_dir), paths::CrateLayout(crate_dir).cases(), sandbox,
                 driver, std::move(early), recorded_out, go_coverage_counters(crate_dir), named);
  } catch (...) {
    std::error_code ignored;
    if (named) fs::remove(*named, ignored);
    throw;
  }
  std::error_code ignored;
  if (named) fs::remove(*named, ignored);
  write_go_line_report(crate_dir, manifest, driver, unreached.has_value());
  return paths::CrateLayout(crate_dir).cases();
}

DriverSummary go_driver_diff(const fs::path& crate_dir, const model::Manifest& manifest) {
  require_cases_and_library(crate_dir, manifest);
  const FileLock lock = lock_driver_dir(crate_dir);
  const fs::path driver = build_go_drivers(crate_dir, manifest, GoSide::Rust);
  // A case that loops or ends the driver fails on its own, and the cases after it run in a fresh
  // driver.
  const ListedScratchDir scratch("unit");
  return run_watched_diff(crate_dir, "Go driver (diff)", [&](const fs::path& output) {
    process::Command command = go_driver_command(crate_dir, driver);
    command.cwd = scratch.path();
    command.arg("diff").arg(paths::CrateLayout(crate_dir).cases()).arg(output);
    return command;
  });
}

std::pair<json::Value, json::Value> bench_go_sides(const fs::path& crate_dir,
                                                   const model::Manifest& manifest,
                                                   std::uint64_t min_ms) {
  require_cases_and_library(crate_dir, manifest);
  const FileLock lock = lock_driver_dir(crate_dir);
  const fs::path cases = paths::CrateLayout(crate_dir).cases();
  const fs::path work = work_dir_of(crate_dir);
  const fs::path original_driver = build_go_drivers(crate_dir, manifest, GoSide::Original);
  BenchCount count(2);
  std::vector<std::size_t> left_out;
  json::Value original = bench_go_side(work / "bench-original.json", crate_dir, original_driver,
                                       cases, min_ms, count, left_out);
  const fs::path rust_driver = build_go_drivers(crate_dir, manifest, GoSide::Rust);
  const std::size_t left_out_before = left_out.size();
  json::Value rust = bench_go_side(work / "bench-rust.json", crate_dir, rust_driver, cases, min_ms,
                                   count, left_out);
  // A case left out on the port's side is timed again on neither.
  if (left_out.size() != left_out_before)
    original = bench_go_side(work / "bench-original.json", crate_dir, original_driver, cases,
                             min_ms, count, left_out);
  return {std::move(original), std::move(rust)};
}

namespace {

// The members of a checked input the Go driver never reads beside its "fn" and "args".
constexpr std::string_view kGoFeedOmits[] = {"module"};

// Whether `input` holds "fn" and then "args" beside its "module" alone: without its module it is
// what the batch holds of it.
bool fn_and_args_alone(const json::Object& input) {
  std::size_t seen = 0;
  for (const auto& member : input) {
    if (member.first == "module") continue;
    if (seen == 2 || member.first != (seen == 0 ? "fn" : "args")) return false;
    ++seen;
  }
  return seen == 2;
}

}  // namespace

void feed_go_record_inputs(EarlyDriver& driver, std::span<const json::Object> inputs) {
  try {
    // Runs of inputs the batch holds as they are go without a copy; the others as the batch's
    // objects made of them.
    for (std::size_t from = 0; from < inputs.size();) {
      const bool alone = fn_and_args_alone(inputs[from]);
      std::size_t to = from + 1;
      while (to < inputs.size() && fn_and_args_alone(inputs[to]) == alone)
        ++to;
      if (alone) {
        driver.feed(inputs.subspan(from, to - from), {}, kGoFeedOmits);
      } else {
        std::vector<json::Object> made;
        made.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
          const json::Value* fn = inputs[i].find("fn");
          const json::Value* args = inputs[i].find("args");
          json::Object object;
          object.reserve(2);
          object.insert_or_assign("fn", fn ? *fn : json::Value());
          object.insert_or_assign("args", args ? *args : json::Value());
          made.push_back(std::move(object));
        }
        driver.feed(made, {}, kGoFeedOmits);
      }
      from = to;
    }
  } catch (const std::exception&) {
    // The inputs not handed on leave the driver short of the batch: the record starts its own.
  }
}

std::shared_ptr<EarlyDriver> start_go_record_early(const fs::path& crate_dir,
                                                   const model::Manifest& manifest) {
  try {
    const fs::path work = work_dir_of(crate_dir);
    with_file_context(FileAction::Creating, work, [&] { fs::create_directories(work); });
    FileLock lock = lock_driver_dir(crate_dir);
    // A build that fails is not tried again by the record: it reports this failure.
    std::exception_ptr failure;
    fs::path driver;
    std::shared_ptr<EarlyDriver> early = start_driver_early(
        work, [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
          try {
            driver = build_go_drivers(crate_dir, manifest, GoSide::Measured);
          } catch (const Error&) {
            failure = std::current_exception();
            throw;
          }
          reset_go_coverage_counters(crate_dir);
          return go_record_command(driver, go_coverage_counters(crate_dir))(mode, inputs_file,
                                                                            output_file);
        });
    if (early) {
      early->lock.emplace(std::move(lock));
      early->built_program = std::move(driver);
    } else if (failure) {
      early = std::make_shared<EarlyDriver>();
      early->start_error = failure;
    }
    return early;
  } catch (const Error&) {
    return nullptr;
  }
}

}  // namespace zelvane::harness
