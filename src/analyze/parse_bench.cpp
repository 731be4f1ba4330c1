// The cost of `analyze` on a large Python tree beside its floor: parsing the same files with the
// same grammar and nothing else. Set ZELVANE_BENCH_PYTHON_ROOT to the tree (default: the
// machine's Python standard library).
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

std::filesystem::path bench_root() {
  if (const char* root = std::getenv("ZELVANE_BENCH_PYTHON_ROOT")) return root;
  return "/usr/lib/python3.11";
}

std::vector<std::string> python_sources(const std::filesystem::path& root) {
  std::vector<std::string> texts;
  for (const SourceFile& file : lang::list_project_sources(Language::Python, root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

void BM_ParseOnly(benchmark::State& state) {
  std::vector<std::string> texts = python_sources(bench_root());
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const std::string& text : texts) {
      lang::SyntaxTree tree = lang::parse_source(lang::Grammar::Python, text);
      nodes += ts_node_child_count(tree.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Analyze(benchmark::State& state) {
  for (auto _ : state) {
    Report report = analyze_repository(bench_root(), Language::Python);
    benchmark::DoNotOptimize(report.units.size());
  }
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::analyze
