// The cost of `analyze` on files of awkward shapes, each at growing sizes, beside the floor of
// parsing them: random bytes (syntax trees full of wide error nodes), a one-line list (one node
// with a child per element), hashes nested thousands deep, and long chains of calls. The fitted
// complexity (the `BigO` line) shows whether the readers stay linear in the file's size; the
// parser's own cost is in the parse-only rows.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "analyze/driver.h"
#include "base/scratch.h"
#include "front_end/front_end.h"

namespace zelvane::analyze {
namespace {

struct Shape {
  Language language;
  const char* file_name;
  // The text of the shape at size `n`.
  std::string (*text)(std::int64_t n);
};

std::string random_bytes(std::int64_t kilobytes) {
  std::mt19937 random(3);
  std::string text(static_cast<std::size_t>(kilobytes) * 1024, '\0');
  for (char& c : text)
    c = static_cast<char>(random() & 0xFF);
  return text;
}

std::string one_line_list(std::int64_t kilobytes) {
  std::string text = "x = [";
  for (int i = 0; text.size() < static_cast<std::size_t>(kilobytes) * 1024; ++i)
    text += std::to_string(i) + ", ";
  return text + "0]\n";
}

std::string nested_hashes(std::int64_t depth) {
  std::string text = "$x = ";
  for (std::int64_t i = 0; i < depth; ++i)
    text += "@{a=1; b=";
  text += "1";
  text.append(static_cast<std::size_t>(depth), '}');
  return text + "\n";
}

std::string chained_calls(std::int64_t length) {
  std::string text = "val x = a";
  for (std::int64_t i = 0; i < length; ++i)
    text += ".b(substring(1))";
  return text + "\n";
}

constexpr Shape kRandomPython{Language::Python, "noise.py", random_bytes};
constexpr Shape kListPython{Language::Python, "list.py", one_line_list};
constexpr Shape kNestedPowerShell{Language::PowerShell, "nested.ps1", nested_hashes};
constexpr Shape kChainedKotlin{Language::Kotlin, "chain.kt", chained_calls};

void BM_ShapeParseOnly(benchmark::State& state, const Shape& shape) {
  std::string text = shape.text(state.range(0));
  for (auto _ : state) {
    front_end::ParsedFile parsed =
        front_end::parse_file(shape.language, shape.file_name, text, true);
    benchmark::DoNotOptimize(ts_node_child_count(parsed.tree.root()));
  }
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

void BM_ShapeAnalyze(benchmark::State& state, const Shape& shape) {
  ScratchDir scratch("bench");
  std::string text = shape.text(state.range(0));
  std::ofstream(scratch.path() / shape.file_name, std::ios::binary) << text;
  for (auto _ : state) {
    model::Report report = analyze_repository(scratch.path(), shape.language);
    benchmark::DoNotOptimize(report.units.size());
  }
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

#define ZELVANE_SHAPE(name, shape, low, high)       \
  BENCHMARK_CAPTURE(BM_ShapeParseOnly, name, shape) \
      ->RangeMultiplier(2)                          \
      ->Range(low, high)                            \
      ->Unit(benchmark::kMillisecond)               \
      ->Complexity();                               \
  BENCHMARK_CAPTURE(BM_ShapeAnalyze, name, shape)   \
      ->RangeMultiplier(2)                          \
      ->Range(low, high)                            \
      ->Unit(benchmark::kMillisecond)               \
      ->Complexity()

ZELVANE_SHAPE(random_py_kb, kRandomPython, 32, 256);
ZELVANE_SHAPE(list_py_kb, kListPython, 1024, 8192);
ZELVANE_SHAPE(nested_ps1_depth, kNestedPowerShell, 2048, 16384);
ZELVANE_SHAPE(chained_kt_calls, kChainedKotlin, 2048, 16384);

}  // namespace
}  // namespace zelvane::analyze
