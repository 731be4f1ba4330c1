// The cost of `analyze` on a large tree beside its floor: parsing the same files with the same
// grammar and nothing else. The trees: ZELVANE_BENCH_PYTHON_ROOT (default: the machine's Python
// standard library), ZELVANE_BENCH_RUBY_ROOT (default: the machine's Ruby standard library),
// ZELVANE_BENCH_POWERSHELL_ROOT (default: the PowerShell module among the test fixtures),
// ZELVANE_BENCH_GO_ROOT (default: Debian's cobra sources), ZELVANE_BENCH_SWIFT_ROOT
// (default: the Swift fixture of the analysis tests), ZELVANE_BENCH_PHP_ROOT (default:
// /usr/share/php, where Debian's php-* packages install their sources), ZELVANE_BENCH_C_ROOT
// (default: the tree-sitter runtime sources), ZELVANE_BENCH_CSHARP_ROOT (default: the C#
// analysis fixture), ZELVANE_BENCH_JAVA_ROOT (default: the Java analysis fixture; point it at
// an unpacked module of the JDK's src.zip for a real tree) and ZELVANE_BENCH_TS_ROOT (default:
// the lodash package that scripts/install-deps installs; its files are parsed with the grammar
// each file name picks); relative defaults are taken from the source folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyze/driver.h"
#include "lang/lang.h"
#include "lang/ts/sources.h"
#include "lang/ts/syntax.h"
#include "syntax/grammar.h"

namespace zelvane::analyze {
namespace {

struct BenchTree {
  Language language;
  syntax::Grammar grammar;
  const char* variable;
  const char* fallback;
};

constexpr BenchTree kPython{Language::Python, syntax::Grammar::Python, "ZELVANE_BENCH_PYTHON_ROOT",
                            "/usr/lib/python3.11"};
constexpr BenchTree kRuby{Language::Ruby, syntax::Grammar::Ruby, "ZELVANE_BENCH_RUBY_ROOT",
                          "/usr/lib/ruby/3.1.0"};
constexpr BenchTree kPowerShell{Language::PowerShell, syntax::Grammar::PowerShell,
                                "ZELVANE_BENCH_POWERSHELL_ROOT",
                                "tests/fixtures/powershell-module"};
constexpr BenchTree kGo{Language::Go, syntax::Grammar::Go, "ZELVANE_BENCH_GO_ROOT",
                        "/usr/share/gocode/src/github.com/spf13/cobra"};
constexpr BenchTree kSwift{Language::Swift, syntax::Grammar::Swift, "ZELVANE_BENCH_SWIFT_ROOT",
                           "src/analyze/testdata/fixtures/swift-app"};
constexpr BenchTree kTs{Language::Ts, syntax::Grammar::JavaScript, "ZELVANE_BENCH_TS_ROOT",
                        "deps/npm-samples/node_modules/lodash"};
constexpr BenchTree kPhp{Language::Php, syntax::Grammar::Php, "ZELVANE_BENCH_PHP_ROOT",
                         "/usr/share/php"};
constexpr BenchTree kC{Language::C, syntax::Grammar::C, "ZELVANE_BENCH_C_ROOT",
                       "deps/node_modules/tree-sitter/vendor/tree-sitter/lib"};
constexpr BenchTree kCSharp{Language::CSharp, syntax::Grammar::CSharp, "ZELVANE_BENCH_CSHARP_ROOT",
                            "src/analyze/testdata/fixtures/csharp-app"};
constexpr BenchTree kJava{Language::Java, syntax::Grammar::Java, "ZELVANE_BENCH_JAVA_ROOT",
                          "src/analyze/testdata/fixtures/java-shop"};

std::filesystem::path bench_root(const BenchTree& tree) {
  if (const char* root = std::getenv(tree.variable)) return root;
  const std::filesystem::path fallback(tree.fallback);
  return fallback.is_relative() ? std::filesystem::path(ZELVANE_SOURCE_DIR) / fallback : fallback;
}

std::vector<std::string> source_texts(const BenchTree& tree) {
  std::filesystem::path root = bench_root(tree);
  std::vector<std::string> texts;
  for (const model::SourceFile& file : lang::list_project_sources(tree.language, root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  return texts;
}

void BM_ParseOnly(benchmark::State& state, const BenchTree& tree) {
  std::vector<std::string> texts = source_texts(tree);
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const std::string& text : texts) {
      syntax::SyntaxTree parsed = syntax::parse_source(tree.grammar, text);
      nodes += ts_node_child_count(parsed.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(texts.size());
}

void BM_TsParseOnly(benchmark::State& state) {
  std::filesystem::path root = bench_root(kTs);
  std::vector<std::pair<std::string, std::string>> files;
  for (const model::SourceFile& file : ts::list_ts_sources(root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.emplace_back(file.path, text.str());
  }
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const auto& [path, text] : files) {
      ts::TsTree parsed = ts::parse_ts(ts::source_kind_or_default(path), text);
      nodes += ts_node_child_count(parsed.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(files.size());
}

void BM_Analyze(benchmark::State& state, const BenchTree& tree) {
  for (auto _ : state) {
    model::Report report = analyze_repository(bench_root(tree), tree.language);
    benchmark::DoNotOptimize(report.units.size());
  }
}

BENCHMARK_CAPTURE(BM_ParseOnly, python, kPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, python, kPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, ruby, kRuby)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, ruby, kRuby)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, powershell, kPowerShell)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, powershell, kPowerShell)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, go, kGo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, go, kGo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, swift, kSwift)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, swift, kSwift)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, php, kPhp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, php, kPhp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, c, kC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, c, kC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, csharp, kCSharp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Analyze, csharp, kCSharp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_ParseOnly, java, kJava)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, java, kJava)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_TsParseOnly)->Name("BM_ParseOnly/ts")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, ts, kTs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::analyze
