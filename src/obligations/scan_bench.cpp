// The obligations scan beside the analysis of the same tree, both on every core: the tree named
// by ZELVANE_BENCH_TREE (for example a copy of /usr/lib/python3.11 in a git repository), or a
// generated Python package. The scan should stay within 1.5 times the analysis.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "analyze/driver.h"
#include "base/scratch.h"
#include "obligations/scan.h"

namespace zelvane::obligations {
namespace {

namespace fs = std::filesystem;

// 10 packages of 30 modules, each with a command-line parser, public functions and raises.
fs::path generated_tree() {
  static const ScratchDir scratch("obligations-bench");
  const fs::path root = scratch.path() / "repo";
  if (fs::exists(root)) return root;
  fs::create_directories(root / ".git");
  for (int p = 0; p < 10; ++p) {
    const fs::path package = root / fmt::format("pkg{}", p);
    fs::create_directories(package);
    std::ofstream(package / "__init__.py") << "from .mod0 import *\n";
    for (int m = 0; m < 30; ++m) {
      std::ofstream out(package / fmt::format("mod{}.py", m));
      out << "import argparse\nimport os\n\n__all__ = ['run', 'check']\n\n";
      for (int f = 0; f < 20; ++f)
        out << fmt::format(
            "def helper{}(x):\n    if x < 0:\n        raise ValueError(x)\n"
            "    return os.environ.get('HOME{}', x)\n\n",
            f, f);
      out << "def check(x):\n    return helper0(x)\n\n"
             "def run():\n    parser = argparse.ArgumentParser()\n"
             "    parser.add_argument('--name')\n    parser.add_argument('-v', '--verbose')\n"
             "    return parser.parse_args()\n";
    }
  }
  return root;
}

fs::path bench_tree() {
  const char* tree = std::getenv("ZELVANE_BENCH_TREE");
  return tree != nullptr && *tree != '\0' ? fs::path(tree) : generated_tree();
}

void BM_ObligationsScan(benchmark::State& state) {
  const fs::path root = bench_tree();
  std::size_t obligations = 0;
  for (auto _ : state) {
    obligations = scan_obligations_default(root, Language::Python).obligations.size();
    benchmark::DoNotOptimize(obligations);
  }
  state.counters["obligations"] = static_cast<double>(obligations);
}
BENCHMARK(BM_ObligationsScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalyzeSameTree(benchmark::State& state) {
  const fs::path root = bench_tree();
  std::size_t units = 0;
  for (auto _ : state) {
    units = analyze::analyze_repository(root, Language::Python).units.size();
    benchmark::DoNotOptimize(units);
  }
  state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_AnalyzeSameTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelvane::obligations
