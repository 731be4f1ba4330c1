// Parsing and writing a large TOML document (about 20 MB of tables, arrays of tables, strings,
// numbers, dates and comments). Set ZELVANE_TOML_BENCH_OUT to a path to get the input written
// there, so that other parsers can be timed on the same text.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "toml/document.h"

namespace zelvane::toml {
namespace {

std::string generate(size_t records) {
  std::string text = "# Generated input for the TOML benchmark.\ntitle = \"zelvane bench\"\n";
  for (size_t i = 0; i < records; ++i) {
    text += fmt::format(
        R"(
# Package number {0}
[package_{0}]
name = "crate-{0}"
version = "1.{1}.{2}"
description = "A \"quoted\" text with escapes\t, a \u00e9 and more for {0}"
authors = ["Alice <alice@example.com>", 'Bob "the builder"']
count = {3}
ratio = {0}.5e-3
enabled = true
released = 2024-01-{4:02}T12:34:56Z
tags = [ "alpha", "beta",   # a comment inside
         "gamma" ]
deps = {{ serde = "1", rand = {{ version = "0.8", features = ["small_rng"] }} }}

[package_{0}.metadata]
notes = """
Several lines
of notes for {0}."""
path = 'C:\literal\path'
limits.max = 1_000_000
limits.min = 0o7_7

[[package_{0}.bin]]
name = "first"

[[package_{0}.bin]]
name = "second"
mask = 0xff_ff
)",
        i, i % 100, i % 7, i * 37, 1 + i % 28);
  }
  return text;
}

const std::string& input() {
  static const std::string text = [] {
    std::string generated = generate(33'000);
    if (const char* out = std::getenv("ZELVANE_TOML_BENCH_OUT")) {
      std::ofstream(out, std::ios::binary) << generated;
    }
    return generated;
  }();
  return text;
}

void BM_TomlParse(benchmark::State& state) {
  const std::string& text = input();
  for (auto _ : state)
    benchmark::DoNotOptimize(Document::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlParse)->Unit(benchmark::kMillisecond);

void BM_TomlWrite(benchmark::State& state) {
  const Document document = Document::parse(input());
  for (auto _ : state)
    benchmark::DoNotOptimize(document.to_string());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_TomlWrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::toml
