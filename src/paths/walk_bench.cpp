// Walking a large tree: the tree named by ZELVANE_BENCH_TREE (for example a copy of a language's
// standard library in a git repository), or a generated one with nested ignore files.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "base/parallel.h"
#include "base/scratch.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;

// 20 packages of 20 modules in 5 folders each, with ignore files and ignored build output.
fs::path generated_tree() {
  static const ScratchDir scratch("walk-bench");
  const fs::path root = scratch.path() / "repo";
  if (fs::exists(root)) return root;
  fs::create_directories(root / ".git");
  std::ofstream(root / ".gitignore") << "*.pyc\n/build/\n__pycache__/\n!keep.pyc\n";
  for (int p = 0; p < 20; ++p) {
    for (int f = 0; f < 5; ++f) {
      const fs::path folder = root / fmt::format("pkg{}/sub{}", p, f);
      fs::create_directories(folder / "__pycache__");
      std::ofstream(folder / ".gitignore") << "*.tmp\n";
      for (int m = 0; m < 20; ++m) {
        std::ofstream(folder / fmt::format("mod{}.py", m)) << "x = 1\n";
        std::ofstream(folder / "__pycache__" / fmt::format("mod{}.pyc", m)) << "";
      }
    }
  }
  return root;
}

fs::path bench_tree() {
  const char* tree = std::getenv("ZELVANE_BENCH_TREE");
  return tree != nullptr && *tree != '\0' ? fs::path(tree) : generated_tree();
}

void BM_WalkDefault(benchmark::State& state) {
  const fs::path root = bench_tree();
  size_t files = 0;
  for (auto _ : state) {
    files = walk_files(repo_walk_default(root)).size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkDefault)->Unit(benchmark::kMillisecond);

void BM_WalkPythonSources(benchmark::State& state) {
  const fs::path root = bench_tree();
  size_t sources = 0;
  for (auto _ : state) {
    sources = 0;
    for (const fs::path& file : walk_files(walk_repo_files_for_python(root))) {
      sources += file.extension() == ".py";
    }
    benchmark::DoNotOptimize(sources);
  }
  state.counters["py"] = static_cast<double>(sources);
}
BENCHMARK(BM_WalkPythonSources)->Unit(benchmark::kMillisecond);

// The TS/JS site's walk on the given threads: 1 walks folder by folder, more list the folders
// ahead side by side.
void BM_WalkTypescriptSources(benchmark::State& state) {
  const fs::path root = bench_tree();
  size_t files = 0;
  for (auto _ : state) {
    WalkBuilder builder = walk_repo_files_for_typescript(root);
    builder.require_git = false;
    builder.threads = static_cast<unsigned>(state.range(0));
    files = walk_files(std::move(builder)).size();
    benchmark::DoNotOptimize(files);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkTypescriptSources)
    ->Arg(1)
    ->Arg(machine_threads())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zelvane::paths
