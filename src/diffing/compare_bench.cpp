// The cost of a diff outside its driver, beside its floor. A crate holds 100,000 recorded cases;
// the driver's summary fails 1% of them. `DiffOutsideDriver` is what zelvane does once the driver
// has written its summary: check the verdict against cases.jsonl, loosen, locate and group the
// mismatches, append to the history and write last-diff.json. `ReadAndParseCases`, the floor,
// only reads cases.jsonl and parses each line. `PassingCasesOnly` holds the failures at 1,000
// and the cases at 400,000 to show that passing cases cost no memory of their own: run each alone
// (`--benchmark_filter`) and compare the peak resident sizes they report.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/scratch.h"
#include "bridge/manifest.h"
#include "diffing/compare.h"
#include "harness/common/protocol.h"
#include "harness/diff_driver.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "model/manifest.h"
#include "paths/crate_layout.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;

// 1% of the 100,000 cases.
constexpr std::uint64_t kFailures = 1000;

json::Value case_args(std::mt19937_64& random, std::uint64_t n) {
  std::uniform_real_distribution<double> amount(0, 10000);
  return json::Array{
      json::Value(amount(random)),
      json::Value(json::Object{{"code", json::Value("SAVE" + std::to_string(n % 97))},
                               {"percent", json::Value(n % 50)}}),
      json::Value("customer-" + std::to_string(n))};
}

json::Value case_result(std::mt19937_64& random) {
  std::uniform_real_distribution<double> amount(0, 10000);
  return json::Object{{"total", json::Value(amount(random))},
                      {"lines", json::Array{json::Value("net"), json::Value("tax")}}};
}

// A crate with `cases` recorded lines and a driver summary failing `failures` of them.
struct BenchCrate {
  explicit BenchCrate(std::uint64_t cases, std::uint64_t failures) {
    model::Manifest manifest;
    manifest.root = folder.path();
    manifest.unit = "pricing.ts";
    manifest.crate_name = "pricing-rs";
    bridge::save_unit_manifest(manifest, folder.path());
    fs::create_directories(folder.path() / "src");
    std::ofstream(folder.path() / "src" / "port.rs") << "pub fn apply() {}\n";

    std::mt19937_64 random(20261217);
    std::ofstream out(paths::CrateLayout(folder.path()).cases(), std::ios::binary);
    json::Array mismatches;
    const std::uint64_t every = failures == 0 ? 0 : cases / failures;
    for (std::uint64_t n = 0; n < cases; ++n) {
      const json::Value args = case_args(random, n);
      const json::Value result = case_result(random);
      out << json::to_string(
                 json::Object{{"fn", json::Value(n % 3 == 0 ? "applyDiscount" : "total")},
                              {"args", args},
                              {"ok", result}})
          << '\n';
      if (every != 0 && n % every == 0 && mismatches.size() < failures) {
        json::Object actual = result.as_object();
        actual.insert_or_assign("total", json::Value(static_cast<double>(n)));
        mismatches.push_back(json::Object{{"fn", json::Value("total")},
                                          {"args", args},
                                          {"expected", json::Object{{"ok", result}}},
                                          {"actual", json::Object{{"ok", json::Value(actual)}}}});
      }
    }
    summary = json::to_string(
        json::Object{{"total", json::Value(cases)},
                     {"passed", json::Value(cases - mismatches.size())},
                     {"failed", json::Value(static_cast<std::uint64_t>(mismatches.size()))},
                     {"mismatches", json::Value(std::move(mismatches))}});
  }

  ScratchDir folder{"zelvane-diff-bench"};
  std::string summary;
};

void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void diff_outside_driver(benchmark::State& state, std::uint64_t cases) {
  const BenchCrate crate(cases, kFailures);
  const DiffRequest request{.crate_dir = crate.folder.path()};
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path output = harness::driver_output_file(crate.folder.path(), "diff");
    std::ofstream(output, std::ios::binary) << crate.summary;
    state.ResumeTiming();
    DiffOutcome outcome = harness::outcome_of_summary(
        harness::check_driver_verdict(request.crate_dir, output, "node"));
    outcome = finish_comparison(request, std::move(outcome), "fingerprint");
    cut_mismatch_examples(outcome);
    benchmark::DoNotOptimize(outcome);
  }
  report_peak_memory(state);
}

void BM_DiffOutsideDriver(benchmark::State& state) {
  diff_outside_driver(state, 100'000);
}
BENCHMARK(BM_DiffOutsideDriver)->Unit(benchmark::kMillisecond);

void BM_PassingCasesOnly(benchmark::State& state) {
  diff_outside_driver(state, 400'000);
}
BENCHMARK(BM_PassingCasesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadAndParseCases(benchmark::State& state) {
  const BenchCrate crate(100'000, kFailures);
  for (auto _ : state) {
    std::ifstream in(paths::CrateLayout(crate.folder.path()).cases(), std::ios::binary);
    std::string line;
    std::uint64_t parsed = 0;
    while (std::getline(in, line)) {
      benchmark::DoNotOptimize(json::parse(line));
      ++parsed;
    }
    benchmark::DoNotOptimize(parsed);
  }
  report_peak_memory(state);
}
BENCHMARK(BM_ReadAndParseCases)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::diffing
