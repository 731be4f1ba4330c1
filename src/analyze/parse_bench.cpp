// The cost of `analyze` on large Python and PHP trees beside their floor: parsing the same files
// with the same grammar and nothing else. Set ZELVANE_BENCH_PYTHON_ROOT and
// ZELVANE_BENCH_PHP_ROOT to the trees (defaults: the machine's Python standard library and
// /usr/share/php, where Debian's php-* packages install their sources).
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

std::filesystem::path bench_root(Language language) {
  if (language == Language::Php) {
    if (const char* root = std::getenv("ZELVANE_BENCH_PHP_ROOT")) return root;
    return "/usr/share/php";
  }
  if (const char* root = std::getenv("ZELVANE_BENCH_PYTHON_ROOT")) return root;
  return "/usr/lib/python3.11";
}

std::vector<std::string> sources_of(Language language, const std::filesystem::path& root) {
  std::vector<std::string> texts;
  for (const SourceFile& file : lang::list_project_sources(language, root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

void parse_only(benchmark::State& state, Language language, lang::Grammar grammar) {
  std::vector<std::string> texts = sources_of(language, bench_root(language));
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const std::string& text : texts) {
      lang::SyntaxTree tree = lang::parse_source(grammar, text);
      nodes += ts_node_child_count(tree.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(texts.size());
}

void analyze(benchmark::State& state, Language language) {
  for (auto _ : state) {
    Report report = analyze_repository(bench_root(language), language);
    benchmark::DoNotOptimize(report.units.size());
  }
}

void BM_ParseOnly(benchmark::State& state) {
  parse_only(state, Language::Python, lang::Grammar::Python);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Analyze(benchmark::State& state) {
  analyze(state, Language::Python);
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PhpParseOnly(benchmark::State& state) {
  parse_only(state, Language::Php, lang::Grammar::Php);
}
BENCHMARK(BM_PhpParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PhpAnalyze(benchmark::State& state) {
  analyze(state, Language::Php);
}
BENCHMARK(BM_PhpAnalyze)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::analyze
