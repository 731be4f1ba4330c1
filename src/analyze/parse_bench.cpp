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
// the lodash package that scripts/install-deps installs). Each file is parsed as the analysis
// parses it (for TS/JS with the grammar its name picks); relative defaults are taken from the
// source folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analyze/driver.h"
#include "front_end/front_end.h"

namespace zelvane::analyze {
namespace {

struct BenchTree {
  Language language;
  const char* variable;
  const char* fallback;
};

constexpr BenchTree kPython{Language::Python, "ZELVANE_BENCH_PYTHON_ROOT", "/usr/lib/python3.11"};
constexpr BenchTree kRuby{Language::Ruby, "ZELVANE_BENCH_RUBY_ROOT", "/usr/lib/ruby/3.1.0"};
constexpr BenchTree kPowerShell{Language::PowerShell, "ZELVANE_BENCH_POWERSHELL_ROOT",
                                "tests/fixtures/powershell-module"};
constexpr BenchTree kGo{Language::Go, "ZELVANE_BENCH_GO_ROOT",
                        "/usr/share/gocode/src/github.com/spf13/cobra"};
constexpr BenchTree kSwift{Language::Swift, "ZELVANE_BENCH_SWIFT_ROOT",
                           "src/analyze/testdata/fixtures/swift-app"};
constexpr BenchTree kTs{Language::Ts, "ZELVANE_BENCH_TS_ROOT",
                        "deps/npm-samples/node_modules/lodash"};
constexpr BenchTree kPhp{Language::Php, "ZELVANE_BENCH_PHP_ROOT", "/usr/share/php"};
constexpr BenchTree kC{Language::C, "ZELVANE_BENCH_C_ROOT",
                       "deps/node_modules/tree-sitter/vendor/tree-sitter/lib"};
constexpr BenchTree kCSharp{Language::CSharp, "ZELVANE_BENCH_CSHARP_ROOT",
                            "src/analyze/testdata/fixtures/csharp-app"};
constexpr BenchTree kJava{Language::Java, "ZELVANE_BENCH_JAVA_ROOT",
                          "src/analyze/testdata/fixtures/java-shop"};

std::filesystem::path bench_root(const BenchTree& tree) {
  if (const char* root = std::getenv(tree.variable)) return root;
  const std::filesystem::path fallback(tree.fallback);
  return fallback.is_relative() ? std::filesystem::path(ZELVANE_SOURCE_DIR) / fallback : fallback;
}

// The listed files of the tree, path and text.
std::vector<std::pair<std::string, std::string>> source_files(const BenchTree& tree) {
  std::filesystem::path root = bench_root(tree);
  std::vector<std::pair<std::string, std::string>> files;
  for (const model::SourceFile& file : front_end::list_project_sources(tree.language, root).files) {
    std::ifstream in(root / file.path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files.emplace_back(file.path, text.str());
  }
  return files;
}

void BM_ParseOnly(benchmark::State& state, const BenchTree& tree) {
  std::vector<std::pair<std::string, std::string>> files = source_files(tree);
  for (auto _ : state) {
    std::size_t nodes = 0;
    for (const auto& [path, text] : files) {
      front_end::ParsedFile parsed = front_end::parse_file(tree.language, path, text, true);
      nodes += ts_node_child_count(parsed.tree.root());
    }
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["files"] = static_cast<double>(files.size());
}

// The analysis on `state.range(0)` threads: 1, and one per core.
void BM_Analyze(benchmark::State& state, const BenchTree& tree) {
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    model::Report report = analyze_repository(bench_root(tree), tree.language, threads);
    benchmark::DoNotOptimize(report.units.size());
  }
}

BENCHMARK_CAPTURE(BM_ParseOnly, python, kPython)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, python, kPython)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, ruby, kRuby)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, ruby, kRuby)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, powershell, kPowerShell)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, powershell, kPowerShell)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, go, kGo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, go, kGo)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, swift, kSwift)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, swift, kSwift)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, php, kPhp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, php, kPhp)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, c, kC)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, c, kC)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ParseOnly, csharp, kCSharp)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_Analyze, csharp, kCSharp)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_ParseOnly, java, kJava)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, java, kJava)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_CAPTURE(BM_ParseOnly, ts, kTs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Analyze, ts, kTs)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace zelvane::analyze
