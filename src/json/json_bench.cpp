// Throughput of the JSON reader and writer on a large JSON Lines text shaped like recorded
// cases: nested arguments, strings with escapes and non-ASCII text, floats and integers.
// Set ZELVANE_JSON_BENCH_FILE to a path to also write the generated text there.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"

namespace zelvane::json {
namespace {

// A lower bound: generation stops after the line that reaches it, so the text can run slightly
// over.
constexpr std::size_t kTextBytes = 50'000'000;

class CaseMaker {
 public:
  // Draws happen in a fixed sequence from one generator, so adding, removing or moving a draw
  // changes all the text after it and makes results hard to compare with earlier ones. The deepest
  // nesting is five containers: the line object, the `args` array and three levels from
  // make_value(3).
  Value make_case() {
    Object line;
    line.insert_or_assign("fn", pick(kFunctions));
    Array args;
    const int arg_count = uniform(1, 4);
    for (int i = 0; i < arg_count; ++i)
      args.push_back(make_value(3));
    line.insert_or_assign("args", std::move(args));
    if (chance(0.4)) line.insert_or_assign("kwargs", make_object(2));
    if (chance(0.15)) {
      line.insert_or_assign("error", "ValueError: " + make_text());
      line.insert_or_assign("error_type", "ValueError");
    } else {
      line.insert_or_assign("ok", make_value(3));
    }
    if (chance(0.1)) line.insert_or_assign("stdout", make_text() + "\n" + make_text() + "\n");
    return line;
  }

 private:
  static constexpr const char* kFunctions[] = {"parse_date",     "normalize_address", "tokenize",
                                               "price_with_tax", "merge_settings",    "slugify"};
  static constexpr const char* kWords[] = {"alpha",
                                           "beta",
                                           "Zürich",
                                           "naïve café",
                                           "日本語",
                                           "emoji 😀",
                                           "tab\there",
                                           "quote \"q\"",
                                           "back\\slash",
                                           "line\nbreak",
                                           "ctl\x01",
                                           "price",
                                           "2024-03-01T12:00:00Z",
                                           "path/to/file.txt",
                                           "Ünïcödé",
                                           "The quick brown fox"};
  static constexpr const char* kKeys[] = {"id",   "name",  "street", "city", "zip",
                                          "tags", "score", "ratio",  "lat",  "lon",
                                          "when", "items", "flags",  "meta", "count"};

  // Both bounds are included, which is why `pick` passes N - 1.
  int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <std::size_t N>
  const char* pick(const char* const (&items)[N]) {
    return items[uniform(0, static_cast<int>(N) - 1)];
  }

  std::string make_text() {
    std::string text = pick(kWords);
    const int more = uniform(0, 4);
    for (int i = 0; i < more; ++i) {
      text += ' ';
      text += pick(kWords);
    }
    return text;
  }

  Value make_scalar() {
    // Eight equally likely draws, of which 6 and 7 both fall to the default, so a quarter of the
    // scalars are texts.
    switch (uniform(0, 7)) {
      case 0:
        return Value();
      case 1:
        return Value(chance(0.5));
      case 2:
        return Value(uniform(-1000, 100000));
      case 3:
        // Without arguments the distribution runs from 0 to the largest int64, so most of these
        // integers have 18 or 19 digits.
        return Value(std::uniform_int_distribution<std::int64_t>()(random_));
      case 4:
        return Value(std::uniform_real_distribution<double>(-1e6, 1e6)(random_));
      case 5:
        // Scales by 10^-12 up to 10^20, so values fall on both sides of 1e-5 and 1e16, where
        // append_float changes between plain and exponent form.
        return Value(std::uniform_real_distribution<double>(0, 1)(random_) *
                     std::pow(10.0, uniform(-12, 20)));
      default:
        return Value(make_text());
    }
  }

  Object make_object(int depth) {
    Object object;
    const int count = uniform(1, 6);
    // Keys are drawn with repeats and a repeated key replaces the earlier value, so an object can
    // end up with fewer than `count` members.
    for (int i = 0; i < count; ++i)
      object.insert_or_assign(pick(kKeys), make_value(depth - 1));
    return object;
  }

  Value make_value(int depth) {
    // Depth falls by one per container and 0 forces a scalar, which ends the recursion. Above 0,
    // half of the values are scalars, a quarter objects and a quarter arrays.
    if (depth <= 0 || chance(0.5)) return make_scalar();
    if (chance(0.5)) return make_object(depth);
    Array array;
    const int count = uniform(0, 5);
    for (int i = 0; i < count; ++i)
      array.push_back(make_value(depth - 1));
    return array;
  }

  // The fixed seed gives the same text on each run with the same standard library. Another library
  // may give different text, because the standard fixes the engine's output but not the
  // distributions' algorithms.
  std::mt19937_64 random_{20240601};
};

const std::string& case_lines() {
  // Built once, on the first call, and shared by the benchmarks; they call this before their timed
  // loops, so generation is not measured.
  static const std::string text = [] {
    CaseMaker maker;
    std::string out;
    // The extra 4096 bytes leave room for the last line to pass the limit without the whole buffer
    // being moved.
    out.reserve(kTextBytes + 4096);
    while (out.size() < kTextBytes) {
      append_json(out, maker.make_case());
      out += '\n';
    }
    if (const char* path = std::getenv("ZELVANE_JSON_BENCH_FILE")) {
      std::ofstream(path, std::ios::binary) << out;
    }
    return out;
  }();
  return text;
}

// `bytes` is the amount for one iteration; the counter flag multiplies it by the iterations and
// divides by the time. With 50,000,000 bytes and 0.1 s an iteration, it shows 500 MB/s.
void set_megabytes_per_second(benchmark::State& state, std::size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ParseCaseLines(benchmark::State& state) {
  const std::string& text = case_lines();
  for (auto _ : state) {
    std::vector<Line> lines = parse_lines(text);
    benchmark::DoNotOptimize(lines.data());
    // Freeing the values is not part of reading them.
    state.PauseTiming();
    lines = {};
    state.ResumeTiming();
  }
  set_megabytes_per_second(state, text.size());
}
BENCHMARK(BM_ParseCaseLines)->Unit(benchmark::kMillisecond);

void BM_WriteCaseLines(benchmark::State& state, Layout layout) {
  // Parsed ahead of the loop, so only writing is timed.
  const std::vector<Line> lines = parse_lines(case_lines());
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the buffer in practice, so later iterations write into memory that is already
    // large enough.
    out.clear();
    for (const Line& line : lines) {
      append_json(out, line.value, layout);
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the bytes written, not those parsed. Pretty output is longer for the same values, so
  // its rate is not directly comparable with the compact one; the times are.
  set_megabytes_per_second(state, out.size());
}
BENCHMARK_CAPTURE(BM_WriteCaseLines, compact, Layout::Compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteCaseLines, pretty, Layout::Pretty)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvane::json
