/*
 * Scans Rust sources for reads of a fixed path, and checks common asset folder names against the
 * source lines that mention `include_`. The file loop does both jobs in one pass: it adds a
 * warning for a matched read and gathers the include lines of the whole source list. The folder
 * check has to follow that loop, because an include in the last source folder can still clear a
 * folder. The passing item is added when neither step found anything.
 */
#include "lift/lift_assets.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "lift/lift_blockers.h"
#include "paths/file_io.h"

namespace zelvane::front_door {

namespace fs = std::filesystem;

namespace {

// Literals under these roots name parts of the system, so they are not reported. Other absolute
// paths, such as `/home/u/x`, still warn.
constexpr std::array<std::string_view, 7> kSystemPrefixes{"/proc/", "/sys/", "/dev/", "/etc/",
                                                          "/usr/",  "/var/", "/run/"};
constexpr std::array<std::string_view, 9> kAssetFolders{
    "assets", "templates", "static", "data", "locales", "i18n", "public", "resources", "share"};

}  // namespace

std::vector<Item> check_lift_assets(const fs::path& root, const std::vector<fs::path>& sources) {
  // Group 1 is the quoted path. A call whose argument is a variable has no quote after the
  // parenthesis and does not match.
  const Regex read(
      R"re((?:read_to_string|read|read_dir|read_to_end|File::open|open)\(\s*"([^"]+)")re");
  std::string includes;
  std::vector<Item> items;
  for (const fs::path& folder : sources) {
    for (const fs::path& file : list_crate_files(folder)) {
      if (file.extension() != ".rs") continue;
      const std::string text = paths::try_read_file(file).value_or("");
      for (std::string_view line : split_on(text, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find("include_") != std::string_view::npos) includes += line;
      }
      for (const Captures& match : read.captures_all(text)) {
        const std::string_view literal = match.text(1);
        bool system = false;
        for (std::string_view prefix : kSystemPrefixes)
          system = system || literal.starts_with(prefix);
        if (system) continue;
        items.push_back({"assets", Mark::Warn,
                         utf8_lossy(file.filename().native()) + " reads `" + std::string(literal) +
                             "` at run time from the working directory: embed it with "
                             "include_str!/include_bytes! or ship it with the binary"});
      }
    }
  }
  for (std::string_view name : kAssetFolders) {
    // With `ec` a missing or unreadable entry counts as no directory instead of throwing.
    std::error_code ec;
    if (!fs::is_directory(root / name, ec) || includes.find(name) != std::string::npos) continue;
    items.push_back({"assets", Mark::Warn,
                     "the original has `" + std::string(name) +
                         "/` and no include_str!/include_bytes! names it: embed what the app "
                         "reads, or ship it with the binary"});
  }
  if (items.empty()) {
    items.push_back({"assets", Mark::Pass,
                     "no file read at run time from a fixed path, and no asset folder in the "
                     "original"});
  }
  return items;
}

}  // namespace zelvane::front_door
