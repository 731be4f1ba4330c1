// The cost of `analyze` beside its floor, parsing the same files with the same grammar and
// nothing else, for a Python, a C and a C# tree. Set ZELVANE_BENCH_PYTHON_ROOT (default: the
// machine's Python standard library), ZELVANE_BENCH_C_ROOT (default: the tree-sitter runtime
// sources) and ZELVANE_BENCH_CSHARP_ROOT (default: the C# analysis fixture).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyze/driver.h"
#include "lang/grammar.h"
#include "lang/lang.h"

namespace zelvane::analyze {
namespace {

struct BenchTree {
  Language language;
  lang::Grammar grammar;
  const char* variable;
  std::filesystem::path fallback;
};

const BenchTree kPython{Language::Python, lang::Grammar::Python, "ZELVANE_BENCH_PYTHON_ROOT",
                        "/usr/lib/python3.11"};
const BenchTree kC{Language::C, lang::Grammar::C, "ZELVANE_BENCH_C_ROOT",
                   std::filesystem::path(ZELVANE_SOURCE_DIR) /
                       "deps/node_modules/tree-sitter/vendor/tree-sitter/lib"};
const BenchTree kCSharp{
    Language::CSharp, lang::Grammar::CSharp, "ZELVANE_BENCH_CSHARP_ROOT",
    std::filesystem::path(ZELVANE_SOURCE_DIR) / "src/analyze/testdata/fixtures/csharp-app"};

std::filesystem::path bench_root(const BenchTree& tree) {
  if (const char* root = std::getenv(tree.variable)) return root;
  return tree.fallback;
}

std::vector<std::string> sources_of(const BenchTree& tree) {
  std::filesystem::path root = bench_root(tree);
  std::vector<std::string> texts;
  for (const SourceFile& file : lang::list_project_sources(tree.language, root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

void parse_only(benchmark::State& state, const BenchTree& tree) {
  std::vector<std::string> texts = sources_of(tree);
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const std::string& text : texts) {
      lang::SyntaxTree parsed = lang::parse_source(tree.grammar, text);
      nodes += ts_node_child_count(parsed.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(texts.size());
}

void analyze(benchmark::State& state, const BenchTree& tree) {
  std::size_t units = 0;
  std::uint64_t exports = 0;
  for (auto _ : state) {
    Report report = analyze_repository(bench_root(tree), tree.language);
    units = report.units.size();
    exports = 0;
    for (const UnitReport& unit : report.units)
      exports += unit.exports;
    benchmark::DoNotOptimize(units);
  }
  state.counters["units"] = static_cast<double>(units);
  state.counters["exports"] = static_cast<double>(exports);
}

BENCHMARK_CAPTURE(parse_only, python, kPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(analyze, python, kPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(parse_only, c, kC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(analyze, c, kC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(parse_only, csharp, kCSharp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(analyze, csharp, kCSharp)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace zelvane::analyze
