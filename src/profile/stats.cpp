/*
 * Hashes function keys for the table and folds sampled call stacks into it, walking each stack
 * from the outermost caller inwards.
 */
#include "profile/stats.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace zelvane::profile {

size_t FunctionKeyHash::operator()(const FunctionKey& key) const noexcept {
  size_t seed = std::hash<std::string>{}(key.path);
  auto mix = [&seed](size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  mix(std::hash<std::string>{}(key.name));
  mix(std::hash<uint32_t>{}(key.line));
  return seed;
}

void aggregate_samples(const std::vector<Sample>& samples, FunctionTable& functions) {
  std::vector<const FunctionKey*> counted;
  for (const Sample& sample : samples) {
    counted.clear();
    const FunctionKey* previous = nullptr;
    for (const SampleFrame& frame : sample.frames) {
      if (!frame) continue;
      const FunctionKey& key = *frame;
      // For the stack f, g, f with 10 ms, f gets 10 ms of total time and not 20. The second f is
      // skipped whole, so g is not recorded as its caller.
      bool seen = std::any_of(counted.begin(), counted.end(),
                              [&key](const FunctionKey* other) { return *other == key; });
      if (!seen) {
        counted.push_back(&key);
        FunctionStats& stats = functions[key];
        stats.total_ms += sample.ms;
        if (previous && !(*previous == key)) stats.callers[*previous].ms += sample.ms;
      }
      // An anonymous frame leaves `previous` alone, so in main, (anonymous), f the caller of f is
      // main.
      if (!std::string_view(key.name).starts_with("(anonymous)")) previous = &key;
    }
    if (!sample.frames.empty() && sample.frames.back()) {
      functions[*sample.frames.back()].self_ms += sample.ms;
    }
  }
}

}  // namespace zelvane::profile
