// Reading a 100 MB Node CPU profile, parsed and folded into the function table as `profile` does
// after the run. The file lives in memory so that only the reading is timed.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "json/read.h"
#include "languages/ts/profile/node_profile.h"

namespace zelvane::profile {
namespace {

constexpr size_t kProfileBytes = 100 * 1000 * 1000;
const char* const kRoot = "/home/u/app";

// A tree of nodes as V8 writes it: a root whose children start call chains 64 deep, a node per
// call path with its children by id, and the sample ids with their time deltas.
std::string node_profile_text() {
  std::string nodes;
  std::string heads;
  std::string samples;
  std::string deltas;
  size_t id = 2;
  while (nodes.size() + samples.size() + deltas.size() < kProfileBytes) {
    const bool head = id % 64 == 2;
    const bool leaf = id % 64 == 1;
    if (head) heads += (heads.empty() ? "" : ",") + std::to_string(id);
    nodes += fmt::format(
        R"(,{{"id": {}, "callFrame": {{"functionName": "fn_{}", "scriptId": "1", )"
        R"("url": "file:///home/u/app/lib/mod_{}.js", "lineNumber": {}, "columnNumber": 4}}, )"
        R"("hitCount": {}, "children": [{}]}})",
        id, id % 5000, id % 300, id % 700, id % 3, leaf ? "" : std::to_string(id + 1));
    if (!samples.empty()) {
      samples += ",";
      deltas += ",";
    }
    samples += std::to_string(id);
    deltas += "1000";
    ++id;
  }
  return fmt::format(
      R"j({{"nodes": [{{"id": 1, "callFrame": {{"functionName": "(root)", "scriptId": "0", )j"
      R"j("url": "", "lineNumber": -1, "columnNumber": -1}}, "hitCount": 0, "children": [{}]}}{}], )j"
      R"j("startTime": 0, "endTime": {}, "samples": [{}], "timeDeltas": [{}]}})j",
      heads, nodes, id * 1000, samples, deltas);
}

void BM_ReadNodeProfile(benchmark::State& state) {
  const std::string text = node_profile_text();
  for (auto _ : state) {
    const json::Value profile = json::parse(text);
    ProfileData data;
    fold_node_profile(kRoot, profile, data);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadNodeProfile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zelvane::profile
