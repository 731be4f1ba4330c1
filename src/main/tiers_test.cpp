// The include tiers of src/: every `#include "..."` of every header and source under src/, unit
// tests and benchmarks included, must name a folder of a lower tier, or a folder of its own tier
// that the table lets it include. A test of a lower folder that reaches a higher tier is as wrong
// as the code it tests doing so. `support/` (tests/support) is for tests and benchmarks only.
// A language's own code lives in `languages/<language>/<face>/`, where each face folder takes the
// tier of the shared folder that face serves; a language reaches lower faces of its own folder,
// and no shared folder and no other language reaches into it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/language.h"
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
    {"front_end", 4},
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
    {"front_end", "surface"},
    {"front_end", "effects"},
    {"front_end", "risks"},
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

// The faces of a language under `languages/<language>/`, each at the tier of its shared folder.
constexpr std::pair<std::string_view, std::string_view> kFaces[] = {
    {"front", "front_end"}, {"glue", "codegen"},        {"driver", "harness"},
    {"profile", "profile"}, {"switching", "switching"}, {"obligations", "obligations"},
};

// One language built on another's parts: Kotlin runs on the JVM through Java's, and the
// obligations scan follows Python's imports and joins its mounted routers with TS/JS's follower
// and join, which read both languages.
constexpr std::pair<std::string_view, std::string_view> kLanguageArrows[] = {
    {"kotlin", "java"},
    {"python", "ts"},
};

// Folders of fixed texts and fixture sources: data, not this program's code.
constexpr std::string_view kDataFolders[] = {"templates", "testdata"};

constexpr std::string_view kLanguagesFolder = "languages";

std::optional<int> tier_of(std::string_view folder) {
  for (const Tier& t : kTiers)
    if (t.folder == folder) return t.tier;
  return std::nullopt;
}

bool same_tier_allowed(std::string_view from, std::string_view to) {
  return std::ranges::find(kSameTier, std::pair{from, to}) != std::end(kSameTier);
}

std::optional<std::string_view> shared_folder_of_face(std::string_view face) {
  for (const auto& [name, shared] : kFaces)
    if (name == face) return shared;
  return std::nullopt;
}

bool is_language_folder(std::string_view name) {
  return parse_language_name(name).has_value();
}

// Where a file or an include lies: its top folder under src/, or for a language's code the shared
// folder of its face with the language and the face.
struct Place {
  std::string folder;    // the folder whose tier applies
  std::string language;  // "" outside languages/
  std::string face;
};

// The place of the path `relative` (a file under src/ or an include); none, with `why` set, for a
// path under languages/ that is not in a face folder of a known language.
std::optional<Place> place_of(const fs::path& relative, std::string& why) {
  std::vector<std::string> parts;
  for (const fs::path& part : relative)
    parts.push_back(part.string());
  if (parts.size() < 2) return Place{};
  if (parts[0] != kLanguagesFolder) return Place{.folder = parts[0]};
  if (!is_language_folder(parts[1])) {
    why = fmt::format("'{}' is not a language", parts[1]);
    return std::nullopt;
  }
  std::optional<std::string_view> shared =
      parts.size() > 3 ? shared_folder_of_face(parts[2]) : std::nullopt;
  if (!shared) {
    why = fmt::format("'languages/{}/{}' is not a face folder", parts[1],
                      parts.size() > 3 ? parts[2] : "");
    return std::nullopt;
  }
  return Place{.folder = std::string(*shared), .language = parts[1], .face = parts[2]};
}

bool language_arrow_allowed(std::string_view from, std::string_view to) {
  return std::ranges::find(kLanguageArrows, std::pair{from, to}) != std::end(kLanguageArrows);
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
    std::string why;
    std::optional<Place> from_place = place_of(relative, why);
    if (!from_place) {
      wrong.push_back(fmt::format("{}: {}", shown, why));
      continue;
    }
    const std::string& from = from_place->folder;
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
      std::string where = fmt::format("{}:{}: #include \"{}\"", shown, number, target);
      std::optional<Place> to_place = place_of(target, why);
      if (!to_place) {
        wrong.push_back(fmt::format("{}: {}", where, why));
        continue;
      }
      const std::string& to = to_place->folder;
      if (!to_place->language.empty()) {
        if (from_place->language.empty()) {
          wrong.push_back(fmt::format("{}: the shared {}/ reaches into languages/{}/", where, from,
                                      to_place->language));
          continue;
        }
        if (to_place->language != from_place->language &&
            !language_arrow_allowed(from_place->language, to_place->language)) {
          wrong.push_back(fmt::format("{}: languages/{}/ and languages/{}/ may not meet", where,
                                      from_place->language, to_place->language));
          continue;
        }
        if (to_place->face == from_place->face) continue;
      } else if (to == from) {
        continue;
      }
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
    if (entry.is_directory() && name != kLanguagesFolder) {
      EXPECT_TRUE(tier_of(name)) << "src/" << name << "/ is not in the tier table";
    }
  }
  // Every language has its folder, and a language's folder holds only face folders.
  for (Language language : kLanguages) {
    const fs::path folder = src / kLanguagesFolder / language_name(language);
    EXPECT_TRUE(fs::is_directory(folder)) << folder << " does not exist";
  }
  for (const fs::directory_entry& language : fs::directory_iterator(src / kLanguagesFolder)) {
    const std::string name = language.path().filename().string();
    EXPECT_TRUE(language.is_directory() && is_language_folder(name))
        << "src/languages/" << name << " is not a language";
    if (!language.is_directory()) continue;
    for (const fs::directory_entry& face : fs::directory_iterator(language.path())) {
      EXPECT_TRUE(face.is_directory() && shared_folder_of_face(face.path().filename().string()))
          << "src/languages/" << name << "/" << face.path().filename().string()
          << " is not a face folder";
    }
  }
  for (const Tier& t : kTiers) {
    EXPECT_TRUE(fs::is_directory(src / t.folder)) << "src/" << t.folder << "/ does not exist";
  }
}

// The `templates/` folders under `src` that hold a language's fixed texts outside its own folder:
// one below a shared folder (not the shared folder itself) under a folder named after a language,
// as "src/<folder>/". A language's templates sit in its face folder, beside the code that fills
// them; fixtures under `testdata/` are passed over.
std::vector<std::string> language_templates_outside_their_folder(const fs::path& src) {
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_directory()) continue;
    const fs::path relative = it->path().lexically_relative(src);
    const std::string name = it->path().filename().string();
    if (name == "testdata" || (it.depth() == 0 && name == kLanguagesFolder)) {
      it.disable_recursion_pending();
      continue;
    }
    if (name != "templates") continue;
    it.disable_recursion_pending();
    std::vector<std::string> parts;
    for (const fs::path& part : relative)
      parts.push_back(part.string());
    if (std::any_of(parts.begin() + 1, parts.end() - 1, is_language_folder))
      found.push_back(fmt::format("src/{}/", relative.generic_string()));
  }
  std::ranges::sort(found);
  return found;
}

TEST(IncludeTiers, ALanguagesTemplatesLiveInItsFolder) {
  const fs::path src = fs::path(ZELVANE_SOURCE_DIR) / "src";
  for (const std::string& where : language_templates_outside_their_folder(src))
    ADD_FAILURE() << where
                  << ": a language's templates go in languages/<language>/<face>/templates/";
}

TEST(IncludeTiers, PlantedLanguageTemplatesAreFound) {
  testing::ScratchDir scratch;
  const fs::path src = scratch.path() / "src";
  for (const char* folder : {"harness/drivers/go/templates", "codegen/python/templates/abi",
                             "go/templates", "codegen/common/templates",
                             "languages/go/driver/templates", "analyze/testdata/java/templates"})
    fs::create_directories(src / folder);
  EXPECT_EQ(language_templates_outside_their_folder(src),
            (std::vector<std::string>{"src/codegen/python/templates/",
                                      "src/harness/drivers/go/templates/"}));
}

// The code lines of the shared files under `src` (not a language's folder, not a test or a
// benchmark, not a data folder) that match `pattern`, as "src/<file>:<line>"; comment lines and
// the files `exempt` names (relative to `src`) are passed over.
std::vector<std::string> shared_lines_matching(const fs::path& src, const std::regex& pattern,
                                               std::span<const std::string_view> exempt) {
  std::vector<std::string> found;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == kLanguagesFolder ||
                               std::ranges::find(kDataFolders, name) != std::end(kDataFolders))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".h" || ext == ".cpp") && !is_test_or_bench(it->path()))
      files.push_back(it->path());
  }
  std::ranges::sort(files);
  for (const fs::path& file : files) {
    const std::string relative = file.lexically_relative(src).generic_string();
    if (std::ranges::find(exempt, relative) != exempt.end()) continue;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::size_t start = line.find_first_not_of(" \t");
      if (start != std::string::npos && line.compare(start, 2, "//") == 0) continue;
      if (std::regex_search(line, pattern))
        found.push_back(fmt::format("src/{}:{}", relative, number));
    }
  }
  return found;
}

const std::regex& language_case_pattern() {
  static const std::regex pattern(R"(\bcase\s+Language::)");
  return pattern;
}

const std::regex& crate_layout_name_pattern() {
  static const std::regex pattern(R"re("\.zelvane[/"]|"cases\.jsonl")re");
  return pattern;
}

// A shared file reaches a language's behaviour or facts through the language's rows, never
// through arms of its own for each language.
TEST(LanguageTables, NoSharedFileSwitchesOnTheLanguage) {
  const fs::path src = fs::path(ZELVANE_SOURCE_DIR) / "src";
  for (const std::string& where : shared_lines_matching(src, language_case_pattern(), {}))
    ADD_FAILURE() << where << ": a case per language; give the language's row the fact instead";
}

// The crate folder's fixed names are joined by its layout type alone.
TEST(LanguageTables, CrateFolderNamesAreJoinedByTheLayoutOnly) {
  const fs::path src = fs::path(ZELVANE_SOURCE_DIR) / "src";
  constexpr std::string_view kLayout[] = {"paths/crate_layout.h"};
  for (const std::string& where : shared_lines_matching(src, crate_layout_name_pattern(), kLayout))
    ADD_FAILURE() << where << ": a crate folder name outside paths::CrateLayout";
}

// Both checks see what they look for in a scratch tree, and pass over comments, tests, the
// languages' own folders and the layout itself.
TEST(LanguageTables, PlantedLinesAreFound) {
  testing::ScratchDir scratch;
  const fs::path src = scratch.path() / "src";
  const std::pair<std::string, std::string> files[] = {
      {"recording/a.cpp", "  switch (l) {\n    case Language::Go:\n      return 1;\n"},
      {"recording/b.cpp", "  // case Language::Go: in a comment\n"},
      {"recording/b_test.cpp", "    case Language::Go:\n"},
      {"languages/go/driver/row.cpp", "    case Language::Go:\n"},
      {"gate/c.cpp", "  const auto path = crate / \".zelvane/tests.json\";\n"},
      {"gate/d.cpp", "  read(crate / \"cases.jsonl\");\n  join(crate / \".zelvane\");\n"},
      {"paths/crate_layout.h", "  static constexpr std::string_view kWorkDir = \".zelvane\";\n"},
  };
  for (const auto& [name, text] : files) {
    fs::create_directories((src / name).parent_path());
    std::ofstream(src / name) << text;
  }
  constexpr std::string_view kLayout[] = {"paths/crate_layout.h"};
  EXPECT_EQ(shared_lines_matching(src, language_case_pattern(), {}),
            std::vector<std::string>{"src/recording/a.cpp:2"});
  EXPECT_EQ(shared_lines_matching(src, crate_layout_name_pattern(), kLayout),
            (std::vector<std::string>{"src/gate/c.cpp:1", "src/gate/d.cpp:1", "src/gate/d.cpp:2"}));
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
      {"front_end/front_end.h", "support/golden.h",
       "src/front_end/front_end.h:2: #include \"support/golden.h\": test support outside a test or "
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
      // A language's face has the tier of its shared folder and reaches lower faces of its own.
      {"languages/go/glue/bindings.cpp", "languages/go/front/front_end.h", ""},
      {"languages/go/glue/bindings.cpp", "codegen/common/naming.h", ""},
      {"languages/go/driver/run.cpp", "harness/common/protocol.h", ""},
      {"languages/kotlin/front/scan.cpp", "languages/java/front/front_end.h", ""},
      {"languages/python/obligations/routes/mounts.cpp", "languages/python/front/front_end.h", ""},
      {"languages/ts/obligations/row.cpp", "obligations/obligations_row.h", ""},
      {"languages/ts/obligations/row.cpp", "gate/report.h",
       "src/languages/ts/obligations/row.cpp:2: #include \"gate/report.h\": runs up from "
       "obligations/ (tier 11) to gate/ (tier 12)"},
      {"languages/go/driver/build.cpp", "languages/go/obligations/row.h",
       "src/languages/go/driver/build.cpp:2: #include \"languages/go/obligations/row.h\": runs "
       "up from harness/ (tier 7) to obligations/ (tier 11)"},
      {"languages/ts/obligations/scan.cpp", "mcp/server.h",
       "src/languages/ts/obligations/scan.cpp:2: #include \"mcp/server.h\": obligations/ and "
       "mcp/ share tier 11 and may not meet this way"},
      {"languages/go/front/scan.cpp", "languages/go/glue/bindings.h",
       "src/languages/go/front/scan.cpp:2: #include \"languages/go/glue/bindings.h\": runs up "
       "from front_end/ (tier 4) to codegen/ (tier 5)"},
      {"languages/go/glue/shadow.cpp", "harness/case_runner.h",
       "src/languages/go/glue/shadow.cpp:2: #include \"harness/case_runner.h\": runs up from "
       "codegen/ (tier 5) to harness/ (tier 7)"},
      {"languages/ruby/front/imports.cpp", "languages/python/front/front_end.h",
       "src/languages/ruby/front/imports.cpp:2: #include \"languages/python/front/front_end.h\": "
       "languages/ruby/ and languages/python/ may not meet"},
      {"languages/java/front/imports.cpp", "languages/kotlin/front/front_end.h",
       "src/languages/java/front/imports.cpp:2: #include \"languages/kotlin/front/front_end.h\": "
       "languages/java/ and languages/kotlin/ may not meet"},
      {"codegen/common/naming.cpp", "languages/ts/glue/glue.h",
       "src/codegen/common/naming.cpp:2: #include \"languages/ts/glue/glue.h\": the shared "
       "codegen/ reaches into languages/ts/"},
      {"obligations/scan.cpp", "languages/ts/front/import_following.h",
       "src/obligations/scan.cpp:2: #include \"languages/ts/front/import_following.h\": the "
       "shared obligations/ reaches into languages/ts/"},
      {"front_end/front_row.h", "languages/c/front/front_end.h",
       "src/front_end/front_row.h:2: #include \"languages/c/front/front_end.h\": the shared "
       "front_end/ reaches into languages/c/"},
      // Python's obligations reach TS/JS's import follower; the arrow runs one way.
      {"languages/python/obligations/row.cpp", "languages/ts/obligations/import_follower.h", ""},
      {"languages/ts/obligations/cli/driver.cpp", "languages/python/obligations/row.h",
       "src/languages/ts/obligations/cli/driver.cpp:2: #include "
       "\"languages/python/obligations/row.h\": languages/ts/ and languages/python/ may not "
       "meet"},
      {"languages/cobol/front/scan.cpp", "base/text.h",
       "src/languages/cobol/front/scan.cpp: 'cobol' is not a language"},
      {"languages/go/scan.cpp", "base/text.h",
       "src/languages/go/scan.cpp: 'languages/go/' is not a face folder"},
      {"languages/go/backend/scan.cpp", "base/text.h",
       "src/languages/go/backend/scan.cpp: 'languages/go/backend' is not a face folder"},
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
