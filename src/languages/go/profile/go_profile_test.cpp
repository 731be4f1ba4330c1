/*
 * Checks the short names of Go functions and the reading of raw pprof dumps. Most dumps are small
 * texts written in place, while one is a captured file whose placeholders are filled in first and
 * whose samples are also passed through aggregate_samples. Stacks are compared as strings made by
 * show, so a single expected line covers order, names, paths, start lines and time.
 */
#include "languages/go/profile/go_profile.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "process/process.h"
#include "support/golden.h"

namespace zelvane::profile {
namespace {

// Repository root for the dumps below: frames under it appear with paths relative to it, others as
// "-".
const char* const kRoot = "/home/u/app";

// A sample as "outer > inner | ms", absent frames as "-".
std::string show(const Sample& sample) {
  std::vector<std::string> frames;
  for (const SampleFrame& frame : sample.frames)
    frames.push_back(frame ? fmt::format("{}@{}:{}", frame->name, frame->path, frame->line) : "-");
  return fmt::format("{} | {}", join(frames, " > "), sample.ms);
}

std::vector<std::string> show_all(const std::vector<Sample>& samples) {
  std::vector<std::string> shown;
  for (const Sample& sample : samples)
    shown.push_back(show(sample));
  return shown;
}

TEST(GoShortName, KeepsTheFunctionOrNamesTheClosure) {
  // `main.funcs` and `main.handle.func` look like closures but lack digits right after "func", so
  // they keep their own names. The bracketed cases have dots and slashes inside the type
  // arguments, which would mislead the cuts at the last slash and first dot if they were not
  // removed first.
  const std::pair<const char*, const char*> cases[] = {
      {"main.main", "main"},
      {"example.com/app/store.(*DB).Get", "Get"},
      {"main.handle.func2", "(anonymous) in handle"},
      {"github.com/arbovm/levenshtein.Distance", "Distance"},
      {"main.funcs", "funcs"},
      {"main.handle.func", "func"},
      {"nodot", "nodot"},
      {"github.com/agnivade/levenshtein.min[go.shape.uint16]", "min"},
      {"example.com/app.Map[...].func1", "(anonymous) in Map"},
      {"example.com/app.(*Set[example.com/x.T]).Add", "Add"},
  };
  for (const auto& [function, want] : cases)
    EXPECT_EQ(go_short_name(function), want) << function;
}

// A dump captured from `go test -cpuprofile` on a benchmark of the levenshtein fixture, trimmed
// to a few samples; the module's files and the Go root are placeholders.
TEST(ReadGoSamples, CapturedBenchmarkDump) {
  // Go is run only to learn its root directory, which replaces a placeholder in the dump; without
  // Go the test is skipped, not failed.
  process::CapturedOutput out;
  try {
    process::Command command("go");
    command.arg("env").arg("GOROOT");
    out = process::run_with_capture(command, process::kShortRunTimeout);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "go is not installed: " << e.what();
  }
  const std::string go_root(trim(out.stdout));
  std::string raw = testing::read_source_file("src/profile/testdata/go_pprof_raw.txt");
  raw = replace_all(replace_all(raw, "$GOROOT", go_root), "$ROOT", kRoot);

  const std::vector<Sample> samples = read_go_samples(kRoot, raw, "cpu.pprof");
  // The nine samples include those with no repository frame at all, such as the first, and their
  // time belongs to the 230 ms total.
  ASSERT_EQ(samples.size(), 9u);
  double total = 0;
  for (const Sample& sample : samples)
    total += sample.ms;
  EXPECT_EQ(total, 230);
  // Runtime frames are absent; the inlined min comes after Distance, which it was inlined into.
  EXPECT_EQ(show(samples[0]), "- > - | 10");
  EXPECT_EQ(show(samples[1]),
            "- > - > BenchmarkDistance@bench_test.go:15 > compareAll@bench_test.go:5 > "
            "Distance@levenshtein.go:16 > min@levenshtein.go:49 | 20");

  FunctionTable table;
  aggregate_samples(samples, table);
  // Functions are keyed by path, name and start line. Of the 230 ms, 210 have Distance somewhere
  // on the stack and 30 have it innermost; compareAll is its one caller and so accounts for the
  // full 210.
  const FunctionStats& distance = table.at({"levenshtein.go", "Distance", 16});
  EXPECT_EQ(distance.total_ms, 210);
  EXPECT_EQ(distance.self_ms, 30);
  // A sampled profile tells where time went, not how often a function was called, so the count
  // stays unset.
  EXPECT_FALSE(distance.calls);
  ASSERT_EQ(distance.callers.size(), 1u);
  EXPECT_EQ(distance.callers.at({"bench_test.go", "compareAll", 5}).ms, 210);
  EXPECT_EQ(table.at({"levenshtein.go", "min", 49}).self_ms, 20);
  // BenchmarkDistance, compareAll, Distance and min: absent frames get no entry in the table.
  EXPECT_EQ(table.size(), 4u);
}

// `what` is printed when a case fails, and `want` holds one show string per sample.
struct DumpCase {
  const char* what;
  std::string raw;
  std::vector<std::string> want;
};

TEST(ReadGoSamples, SectionsColumnsAndLocations) {
  // Location 7 holds two frames, innermost first: work from the numbered line and helper from the
  // continuation. They therefore print as helper > work.
  const std::string locations =
      "Locations\n"
      "     7: 0x1 M=1 main.work /home/u/app/main.go:40:0 s=38\n"
      "             main.helper /home/u/app/util.go:12:0 s=10\n";
  // Each case bends one rule of the format. With the nanoseconds column first, `20000000 2` must
  // give 20 ms and not read the 2. With one value and column 1 expected, the last value is used,
  // so 5000000 gives 5. In the CRLF case ids `3 7` print as `work > -`, because 3 lies in the
  // module cache and the order is reversed, and main.late is ignored since it comes after
  // Mappings. In the last case `lonely` has a single word and adds no frame.
  const DumpCase cases[] = {
      {"the nanoseconds column is picked; inlined frames come before their host",
       "Samples:\nsamples/count cpu/nanoseconds\n   1   10000000: 7 \n" + locations,
       {"helper@util.go:10 > work@main.go:38 | 10"}},
      {"a nanoseconds column first is column 0",
       "Samples:\ncpu/nanoseconds samples/count\n 20000000 2: 7\n" + locations,
       {"helper@util.go:10 > work@main.go:38 | 20"}},
      {"a single value is used whatever the column; unknown ids still give a sample",
       "Samples:\nsamples/count cpu/nanoseconds\n 5000000: 99\n" + locations,
       {" | 5"}},
      {"module cache and value-less lines; CRLF line ends",
       "Samples:\r\nsamples/count cpu/nanoseconds\r\n 1 10000000: 3 7\r\n key:[v]\r\nLocations\r\n"
       "  3: 0x2 M=1 golang.org/x/text.Do /home/u/go/pkg/mod/golang.org/x/text@v0.1/do.go:9:0 "
       "s=5\r\n"
       "  7: 0x1 M=1 main.work /home/u/app/main.go:40:0 s=+38\r\nMappings\r\n"
       "  7: 0x3 M=1 main.late /home/u/app/late.go:1:0 s=1\r\n",
       {"work@main.go:38 > - | 10"}},
      {"an empty or oversized id drops itself and its continuation lines",
       "Samples:\nsamples/count cpu/nanoseconds\n 1 10000000: 7\nLocations\n"
       "  7: 0x1 M=1 main.work /home/u/app/main.go:40:0 s=38\n"
       "  : 0x1 M=1 main.lost /home/u/app/a.go:1:0 s=1\n"
       "      main.lost2 /home/u/app/a.go:2:0 s=2\n"
       "  99999999999999999999: 0x1 M=1 main.big /home/u/app/a.go:3:0 s=3\n"
       "      main.lost3 /home/u/app/a.go:4:0 s=4\n",
       {"work@main.go:38 | 10"}},
      {"a line with other text before \": \" continues the location; a file without a column "
       "is used whole; a missing or bad start line is 0",
       "Samples:\nsamples/count cpu/nanoseconds\n 1 10000000: 7\nLocations\n"
       "  7: 0x1 M=1 main.work /home/u/app/main.go:12 s=x\n"
       "      main.outer /home/u/app/o.go:3:1 note: x\n"
       "      lonely\n",
       {"outer@o.go:0 > work@main.go:12:0 | 10"}},
  };
  for (const DumpCase& c : cases)
    EXPECT_EQ(show_all(read_go_samples(kRoot, c.raw, "cpu.pprof")), c.want) << c.what;
}

TEST(ReadGoSamples, EmptyOrCutOffDumpsNameTheProfile) {
  // One case per error, in the order the checks run. The last dump ends without a newline, and its
  // final line must still be read. It holds samples, so the complaint is about the missing
  // locations.
  const std::pair<std::string, std::string> cases[] = {
      {"",
       "`go tool pprof -raw /t/cpu.pprof` printed no \"Samples:\" section: is it a CPU profile?"},
      {"PeriodType: cpu nanoseconds\nSamples:\nsamples/count cpu/nanoseconds\nLocations\n",
       "/t/cpu.pprof holds no samples: run the benchmark longer (Go samples every 10 ms)"},
      {"Samples:\nsamples/count cpu/nanoseconds\n 1 10000000: 1 2\n 1 10000000: 3",
       "`go tool pprof -raw /t/cpu.pprof` stopped before its \"Locations\" section"},
  };
  for (const auto& [raw, want] : cases) {
    try {
      read_go_samples(kRoot, raw, "/t/cpu.pprof");
      // Reached only when nothing was thrown; without it, a dump that was wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << "no error for: " << raw;
    } catch (const Error& e) {
      // Compares the full message, which also proves that the profile's name is in it.
      EXPECT_EQ(e.render(), want);
    }
  }
}

}  // namespace
}  // namespace zelvane::profile
