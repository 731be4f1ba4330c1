// Times `analyze` of one tree beside its floor, parsing the same files with the same grammars
// and nothing else, in one process so both see the same machine:
//
//   zelvane_analyze_floor LANGUAGE ROOT [THREADS] [RUNS]
//   zelvane_analyze_floor --parse-only LANGUAGE ROOT THREADS
//
// LANGUAGE is a language name as `--lang` takes it (ts, c, python, ...); THREADS the threads the
// analysis and the floor run on (default 1); RUNS how often each is timed (default 5). Prints
// the best time of each in milliseconds and their ratio, in wall time and in the processor
// time the process took (steadier on a busy machine). The files are read before the floor is timed.
//
// With --parse-only it only parses each file once on THREADS threads, reading it as its parse
// starts and freeing its tree when it is parsed, in memory that goes back to the system as the
// analysis's does: the floor of the analysis's peak memory on that many threads, which the
// caller measures (`/usr/bin/time`).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analyze/driver.h"
#include "base/error.h"
#include "base/parallel.h"
#include "front_end/front_end.h"
#include "model/language.h"
#include "syntax/grammar.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of source parsed at once, as the analysis bounds them.
constexpr std::uint64_t kBytesInFlight = 16ull << 20;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of the whole process so far, in milliseconds.
double cpu_millis() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::optional<zelvane::Language> language_named(std::string_view name) {
  for (zelvane::Language language : zelvane::kLanguages) {
    if (zelvane::language_name(language) == name) return language;
  }
  return std::nullopt;
}

// Parses every listed file once on `threads` threads and prints the files and the root nodes'
// children parsed.
void parse_only(zelvane::Language language, const std::filesystem::path& root, unsigned threads) {
  const std::vector<zelvane::model::SourceFile> files =
      zelvane::front_end::list_project_sources(language, root).files;
  std::atomic<std::size_t> nodes = 0;
  zelvane::for_each_index(
      files.size(), {.threads = threads, .byte_budget = kBytesInFlight},
      [&](std::size_t i) -> std::uint64_t {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(root / files[i].path, ec);
        return ec ? 0 : size;
      },
      [&](std::size_t i) {
        std::ifstream in(root / files[i].path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const zelvane::syntax::ParseArena arena;
        const zelvane::front_end::ParsedFile parsed =
            zelvane::front_end::parse_file(language, files[i].path, std::move(text).str(), true);
        nodes += ts_node_child_count(parsed.tree.root());
      });
  fmt::print("{} files parsed on {} thread{}, {} children of their roots\n", files.size(), threads,
             threads == 1 ? "" : "s", nodes.load());
}

}  // namespace

int main(int argc, char** argv) {
  const bool only_parse = argc > 1 && std::string_view(argv[1]) == "--parse-only";
  if (only_parse ? argc != 5 : argc < 3 || argc > 5) {
    fmt::print(stderr,
               "usage: zelvane_analyze_floor LANGUAGE ROOT [THREADS] [RUNS]\n"
               "       zelvane_analyze_floor --parse-only LANGUAGE ROOT THREADS\n");
    return 2;
  }
  if (only_parse) {
    ++argv;
    --argc;
  }
  std::optional<zelvane::Language> language = language_named(argv[1]);
  if (!language) {
    fmt::print(stderr, "zelvane_analyze_floor: no language {}\n", argv[1]);
    return 2;
  }
  const std::filesystem::path root(argv[2]);
  const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  try {
    if (only_parse) {
      parse_only(*language, root, std::max(1u, threads));
      return 0;
    }
    std::vector<std::pair<std::string, std::string>> files;
    for (const zelvane::model::SourceFile& file :
         zelvane::front_end::list_project_sources(*language, root).files) {
      std::ifstream in(root / file.path, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      files.emplace_back(file.path, text.str());
    }
    double floor = std::numeric_limits<double>::infinity();
    double analyze = std::numeric_limits<double>::infinity();
    double floor_cpu = std::numeric_limits<double>::infinity();
    double analyze_cpu = std::numeric_limits<double>::infinity();
    std::size_t units = 0;
    for (int run = 0; run < runs; ++run) {
      Clock::time_point start = Clock::now();
      double cpu = cpu_millis();
      // The floor parses on as many threads as the analysis runs on, each file once.
      std::atomic<std::size_t> nodes = 0;
      zelvane::for_each_index(
          files.size(), {.threads = threads, .byte_budget = kBytesInFlight},
          [&](std::size_t i) { return files[i].second.size(); },
          [&](std::size_t i) {
            const auto& [path, text] = files[i];
            zelvane::front_end::ParsedFile parsed =
                zelvane::front_end::parse_file(*language, path, text, true);
            nodes += ts_node_child_count(parsed.tree.root());
          });
      floor = std::min(floor, millis_since(start));
      floor_cpu = std::min(floor_cpu, cpu_millis() - cpu);
      if (nodes == std::numeric_limits<std::size_t>::max()) return 1;
      start = Clock::now();
      cpu = cpu_millis();
      zelvane::model::Report report =
          zelvane::analyze::analyze_repository(root, *language, threads);
      analyze = std::min(analyze, millis_since(start));
      analyze_cpu = std::min(analyze_cpu, cpu_millis() - cpu);
      units = report.units.size();
    }
    fmt::print(
        "{} files, {} units: parse-only {:.1f} ms, analyze on {} thread{} {:.1f} ms, {:.2f}x; "
        "processor time {:.1f} ms and {:.1f} ms, {:.2f}x\n",
        files.size(), units, floor, threads, threads == 1 ? "" : "s", analyze, analyze / floor,
        floor_cpu, analyze_cpu, analyze_cpu / floor_cpu);
  } catch (const zelvane::Error& error) {
    fmt::print(stderr, "zelvane_analyze_floor: {}\n", error.render());
    return 1;
  }
  return 0;
}
