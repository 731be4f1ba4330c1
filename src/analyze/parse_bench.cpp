// The cost of `analyze` on a large Python tree and a large TypeScript/JavaScript tree beside its
// floor: parsing the same files with the same grammar and nothing else. Set
// ZELVANE_BENCH_PYTHON_ROOT (default: the machine's Python standard library) and
// ZELVANE_BENCH_TS_ROOT (default: the lodash package that scripts/install-deps installs).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyze/driver.h"
#include "lang/grammar.h"
#include "lang/lang.h"
#include "ts/sources.h"
#include "ts/syntax.h"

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

std::filesystem::path ts_bench_root() {
  if (const char* root = std::getenv("ZELVANE_BENCH_TS_ROOT")) return root;
  return std::filesystem::path(ZELVANE_SOURCE_DIR) / "deps/npm-samples/node_modules/lodash";
}

void BM_TsParseOnly(benchmark::State& state) {
  std::filesystem::path root = ts_bench_root();
  std::vector<std::pair<std::string, std::string>> files;
  for (const SourceFile& file : ts::list_ts_sources(root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.emplace_back(file.path, text.str());
  }
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const auto& [path, text] : files) {
      ts::TsTree tree = ts::parse_ts(ts::source_kind_or_default(path), text);
      nodes += ts_node_child_count(tree.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_TsParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TsAnalyze(benchmark::State& state) {
  for (auto _ : state) {
    Report report = analyze_repository(ts_bench_root(), Language::Ts);
    benchmark::DoNotOptimize(report.units.size());
  }
}
BENCHMARK(BM_TsAnalyze)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::analyze
