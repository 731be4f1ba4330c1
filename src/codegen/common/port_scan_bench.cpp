// Time of scanning the stubs of a unit with n exports and n/10 classes of ten methods each, and
// of a port with one class of n methods; both should grow linearly with n.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "codegen/common/port_scan.h"
#include "codegen/common/port_stubs.h"

namespace zelvane::codegen {
namespace {

// Fields other than the name and type keep their defaults. Both strings are taken by value so they
// can be moved in.
model::Param param(std::string name, std::string ts_type) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  return p;
}

// Builds the text with the stub generator itself, so the timing covers text in the form that
// generator writes. For n = 1000 the manifest holds 1000 exports and 100 classes with 1000 methods
// in all; n below 10 gives no class, because n / 10 is an integer division.
std::string stubs_of_size(int64_t n) {
  model::Manifest manifest;
  manifest.unit = "src/big.ts";
  for (int64_t i = 0; i < n; ++i) {
    model::ExportedFn fn;
    fn.name = fmt::format("parseThing{}", i);
    fn.file = "src/big.ts";
    fn.line = static_cast<uint32_t>(i + 1);
    fn.params = {param("text", "string"), param("options", "Record<string, number>")};
    fn.returns = "number[]";
    fn.mutates = {"options"};
    manifest.exports.push_back(std::move(fn));
  }
  for (int64_t c = 0; c < n / 10; ++c) {
    model::ExportedClass shape;
    shape.name = fmt::format("Shape{}", c);
    shape.file = "src/shapes.ts";
    shape.constructor = {param("sides", "int")};
    for (int m = 0; m < 10; ++m) {
      model::ExportedFn method;
      method.name = fmt::format("measure{}", m);
      method.params = {param("scale", "number")};
      method.returns = "number";
      shape.methods.push_back(std::move(method));
    }
    manifest.classes.push_back(std::move(shape));
  }
  return port_stub_source(manifest);
}

// The marker line and the `new` are what make `Wide` count as a class, so they must stay for the
// methods to be scanned as its own. Doubled braces in the format string come out as single ones;
// the opening literal is not a format string and has them single.
std::string one_wide_class(int64_t n) {
  std::string text =
      "/// Port of class `Wide` (`w.ts:1`).\npub struct Wide {}\n\nimpl Wide {\n"
      "    pub fn new() -> Result<Self, String> {\n        todo!()\n    }\n";
  for (int64_t i = 0; i < n; ++i) {
    text += fmt::format(
        "\n    pub fn method_{}(\n        &mut self,\n        x: i64,\n    ) -> Result<i64, "
        "String> "
        "{{\n        todo!()\n    }}\n",
        i);
  }
  return text + "}\n";
}

// The text is built before the loop, so only the scan is timed.
void BM_ScanStubs(benchmark::State& state) {
  const std::string text = stubs_of_size(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(scan_port_source(text));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanStubs)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity();

void BM_ScanWideClass(benchmark::State& state) {
  const std::string text = one_wide_class(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(scan_port_source(text));
  state.SetComplexityN(state.range(0));
}
// Each size is four times the one before, so a linear scan should take about four times as long at
// each step.
BENCHMARK(BM_ScanWideClass)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Complexity();

}  // namespace
}  // namespace zelvane::codegen
