// Reading a 100 MB profile: the Python rows file that the cProfile converter writes, parsed and
// folded into the function table as `profile` does after the run. The file lives in memory so
// that only the reading is timed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "json/read.h"
#include "profile/python_rows.h"

namespace zelvane::profile {
namespace {

constexpr size_t kProfileBytes = 100 * 1000 * 1000;
const char* const kRoot = "/home/u/app";

// Rows of 2,000 files with many functions each, every function called from three others, some
// of them library or built-in frames, as a long benchmark run gives.
std::string python_rows_text() {
  std::string out = "[";
  for (size_t i = 0; out.size() < kProfileBytes; ++i) {
    if (i > 0) out += ",\n";
    const size_t file = i % 2000;
    out += fmt::format(
        R"({{"file": "/home/u/app/pkg/mod_{}.py", "line": {}, "name": "fn_{}", "calls": {}, )"
        R"("self": {}.25, "total": {}.5, "callers": [)",
        file, 10 + i % 500, i, 1 + i % 97, i % 13, i % 29);
    for (size_t k = 1; k <= 3; ++k) {
      if (k > 1) out += ", ";
      const size_t caller = (i + k * 7919) % (i + 1);
      out += fmt::format(
          R"({{"file": "{}", "line": {}, "name": "fn_{}", "calls": {}, "total": {}.5}})",
          k == 3 ? "~" : fmt::format("/home/u/app/pkg/mod_{}.py", caller % 2000), caller % 500,
          caller, k, k);
    }
    out += "]}";
  }
  out += "]";
  return out;
}

void BM_ReadPythonRows(benchmark::State& state) {
  const std::string text = python_rows_text();
  for (auto _ : state) {
    const json::Value rows = json::parse(text);
    ProfileData data = read_profile_rows(kRoot, rows.as_array());
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadPythonRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// The JSON parse alone, to tell the reader's share from the parser's.
void BM_ParsePythonRows(benchmark::State& state) {
  const std::string text = python_rows_text();
  for (auto _ : state) {
    const json::Value rows = json::parse(text);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePythonRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::profile
