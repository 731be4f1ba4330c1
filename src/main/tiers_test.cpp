// The include tiers of src/: every `#include "..."` of every header and source under src/, unit
// tests and benchmarks included, must name a folder of a lower tier, or a folder of its own tier
// that the table lets it include. A test of a lower folder that reaches a higher tier is as wrong
// as the code it tests doing so. `support/` (tests/support) is for tests and benchmarks only.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_binary.h"

namespace zelvane {
namespace {

namespace fs = std::filesystem;

struct Tier {
  std::string_view folder;  // a folder directly under src/; "" is src/ itself (main.cpp)
  int tier;                 // higher includes lower
};

// Top tier first, as README.md lists them. A new folder must be added here.
constexpr Tier kTiers[] = {
    {"", 16},
    {"main", 15},
    {"report", 14},
    {"go", 14},
    {"packaging", 14},
    {"switching", 13},
    {"front_door", 13},
    {"lift", 13},
    {"spec", 13},
    {"selftest", 13},
    {"gate", 12},
    {"setup", 12},
    {"obligations", 11},
    {"mcp", 11},
    {"mcp_prompts", 11},
    {"app_record", 11},
    {"app_replay", 11},
    {"app_drift", 11},
    {"app_shadow", 11},
    {"diffing", 10},
    {"profile", 10},
    {"app_cases", 10},
    {"app_run", 10},
    {"case_files", 10},
    {"app_compare", 10},
    {"rules", 10},
    {"ledgers", 9},
    {"recording", 8},
    {"harness", 7},
    {"sinks", 7},
    {"bridge", 6},
    {"analyze", 6},
    {"whole_app", 6},
    {"cache", 6},
    {"codegen", 5},
    {"lang", 4},
    {"surface", 4},
    {"effects", 4},
    {"risks", 4},
    {"syntax", 3},
    {"cli", 2},
    {"model", 1},
    {"http", 1},
    {"base", 0},
    {"json", 0},
    {"toml", 0},
    {"process", 0},
    {"paths", 0},
    {"crates", 0},
    {"tolerance", 0},
    {"mime", 0},
    {"smtp", 0},
    {"patterns", 0},
};

// Within one tier, the only arrows allowed: from the first folder to the second.
constexpr std::pair<std::string_view, std::string_view> kSameTier[] = {
    {"mcp", "mcp_prompts"},
    {"app_record", "app_shadow"},
    {"app_drift", "app_replay"},
    {"app_cases", "case_files"},
    {"app_cases", "app_compare"},
    {"app_cases", "diffing"},
    {"app_run", "case_files"},
    {"app_run", "app_compare"},
    {"case_files", "app_compare"},
    {"case_files", "diffing"},
    {"app_compare", "diffing"},
    {"rules", "case_files"},
    {"rules", "app_compare"},
    {"front_door", "switching"},
    {"lift", "front_door"},
    {"bridge", "analyze"},
    {"analyze", "whole_app"},
    {"lang", "surface"},
    {"lang", "effects"},
    {"lang", "risks"},
    {"surface", "effects"},
    {"risks", "effects"},
    {"json", "base"},
    {"toml", "base"},
    {"toml", "json"},
    {"process", "base"},
    {"paths", "base"},
    {"paths", "json"},
    {"paths", "process"},
    {"crates", "base"},
    {"tolerance", "base"},
    {"mime", "base"},
    {"mime", "process"},
    {"smtp", "base"},
    {"smtp", "process"},
    {"smtp", "mime"},
    {"patterns", "base"},
};

// Folders of fixed texts and fixture sources: data, not this program's code.
constexpr std::string_view kDataFolders[] = {"templates", "testdata"};

std::optional<int> tier_of(std::string_view folder) {
  for (const Tier& t : kTiers)
    if (t.folder == folder) return t.tier;
  return std::nullopt;
}

bool same_tier_allowed(std::string_view from, std::string_view to) {
  return std::ranges::find(kSameTier, std::pair{from, to}) != std::end(kSameTier);
}

bool is_test_or_bench(const fs::path& file) {
  std::string stem = file.stem().string();
  return stem.ends_with("_test") || stem.ends_with("_bench");
}

// One message per include that breaks the tiers, for every .h/.cpp under `src`.
std::vector<std::string> wrong_includes(const fs::path& src) {
  static const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> wrong;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && std::ranges::find(kDataFolders, name) != std::end(kDataFolders)) {
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(it->path());
  }
  std::ranges::sort(files);
  for (const fs::path& file : files) {
    fs::path relative = file.lexically_relative(src);
    std::string shown = (fs::path("src") / relative).generic_string();
    std::string from = relative.has_parent_path() ? relative.begin()->string() : "";
    std::optional<int> from_tier = tier_of(from);
    if (!from_tier) {
      wrong.push_back(fmt::format("{}: folder '{}' is not in the tier table", shown, from));
      continue;
    }
    std::ifstream in(file);
    if (!in) {
      wrong.push_back(fmt::format("{}: cannot be read", shown));
      continue;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      std::string target = m[1].str();
      std::size_t slash = target.find('/');
      if (slash == std::string::npos) continue;  // beside the including file
      std::string to = target.substr(0, slash);
      std::string where = fmt::format("{}:{}: #include \"{}\"", shown, number, target);
      if (to == from) continue;
      if (to == "support") {
        if (!is_test_or_bench(file))
          wrong.push_back(fmt::format("{}: test support outside a test or benchmark", where));
        continue;
      }
      std::optional<int> to_tier = tier_of(to);
      if (!to_tier) {
        wrong.push_back(fmt::format("{}: folder '{}' is not in the tier table", where, to));
      } else if (*to_tier > *from_tier) {
        wrong.push_back(fmt::format("{}: runs up from {}/ (tier {}) to {}/ (tier {})", where, from,
                                    *from_tier, to, *to_tier));
      } else if (*to_tier == *from_tier && !same_tier_allowed(from, to)) {
        wrong.push_back(fmt::format("{}: {}/ and {}/ share tier {} and may not meet this way",
                                    where, from, to, *to_tier));
      }
    }
  }
  return wrong;
}

TEST(IncludeTiers, NoIncludeBreaksTheTiers) {
  fs::path src = fs::path(ZELVANE_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  for (const std::string& message : wrong_includes(src))
    ADD_FAILURE() << message;
}

// Every folder under src/ is in the table, and the table names no folder that is gone.
TEST(IncludeTiers, TableMatchesTheFolders) {
  fs::path src = fs::path(ZELVANE_SOURCE_DIR) / "src";
  for (const fs::directory_entry& entry : fs::directory_iterator(src)) {
    std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      EXPECT_TRUE(tier_of(name)) << "src/" << name << "/ is not in the tier table";
    }
  }
  for (const Tier& t : kTiers) {
    EXPECT_TRUE(fs::is_directory(src / t.folder)) << "src/" << t.folder << "/ does not exist";
  }
}

// Planted includes in a scratch tree, each of which must be reported; the allowed ones must not.
TEST(IncludeTiers, PlantedIncludesAreReported) {
  testing::ScratchDir scratch;
  fs::path src = scratch.path() / "src";
  struct Case {
    std::string file;
    std::string include;
    std::string expected;  // "" when the include is allowed
  };
  const Case cases[] = {
      {"base/text.cpp", "json/json.h",
       "src/base/text.cpp:2: #include \"json/json.h\": base/ and "
       "json/ share tier 0 and may not meet this way"},
      {"base/text_test.cpp", "gate/report.h",
       "src/base/text_test.cpp:2: #include \"gate/report.h\": runs up from base/ (tier 0) to "
       "gate/ (tier 12)"},
      {"lang/lang.h", "support/golden.h",
       "src/lang/lang.h:2: #include \"support/golden.h\": test support outside a test or "
       "benchmark"},
      {"model/report.h", "extras/x.h",
       "src/model/report.h:2: #include \"extras/x.h\": folder 'extras' is not in the tier table"},
      {"newfolder/a.cpp", "base/text.h",
       "src/newfolder/a.cpp: folder 'newfolder' is not in the "
       "tier table"},
      {"gate/gate.cpp", "diffing/compare.h", ""},
      {"paths/walk.cpp", "process/process.h", ""},
      {"cache/cache_test.cpp", "support/run_binary.h", ""},
      {"switching/enable_command.cpp", "enable_command.h", ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    fs::create_directories((src / c.file).parent_path());
    std::ofstream(src / c.file) << "// planted\n  #  include \"" << c.include << "\"\n";
    if (!c.expected.empty()) expected.push_back(c.expected);
  }
  std::vector<std::string> found = wrong_includes(src);
  std::ranges::sort(expected);
  std::ranges::sort(found);
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace zelvane
