// What one C include names: a listed file of the project (a header through its ".c" twin
// first), the standard library, or an outside library.
#include <array>

#include "crates/crates.h"
#include "front_end/common/source_paths.h"
#include "languages/c/front/front_end.h"

namespace zelvane::front_end {
namespace {

// Entries keep their angle brackets because they are compared with the whole include text. The
// array size has to grow with the list.
constexpr std::array<std::string_view, 22> kStandardHeaders = {
    "<math.h>",   "<time.h>",   "<stdio.h>",   "<ctype.h>",    "<errno.h>",  "<float.h>",
    "<wchar.h>",  "<uchar.h>",  "<stdlib.h>",  "<string.h>",   "<stdint.h>", "<stddef.h>",
    "<limits.h>", "<assert.h>", "<stdarg.h>",  "<locale.h>",   "<signal.h>", "<setjmp.h>",
    "<iso646.h>", "<wctype.h>", "<stdbool.h>", "<inttypes.h>",
};

// The added slash limits the match to whole folder names, so "lib" does not match "library/a.h".
bool any_key_under(const model::FileTable& files, std::string_view folder) {
  std::string prefix = std::string(folder) + "/";
  for (const auto& [path, index] : files) {
    if (path.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

model::ImportKind c_import_kind(std::string_view importer, std::string_view include,
                                const model::FileTable& files) {
  if (include.starts_with('<')) {
    // A crate entry mapped to anything but "std" does not settle the answer; the list below is
    // still tried before the include counts as external.
    std::optional<crates::CrateMatch> entry = crates::lookup_crate_entry("c", include);
    if (entry && entry->crates == "std") return model::ImportStandard{};
    for (std::string_view header : kStandardHeaders) {
      if (header == include) return model::ImportStandard{};
    }
    return model::ImportExternal{std::string(include)};
  }

  std::vector<std::string> candidates;
  std::size_t slash = importer.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    candidates.push_back(std::string(importer.substr(0, slash)) + "/" + std::string(include));
  } else {
    candidates.emplace_back(include);
  }
  // Order is precedence: the importer's own folder, then the project root, "include/" and "src/".
  // The first candidate that is listed wins.
  candidates.emplace_back(include);
  candidates.push_back("include/" + std::string(include));
  candidates.push_back("src/" + std::string(include));
  // With no listed path under "mylib/", "mylib/util/a.h" is also tried as "util/a.h". If such a
  // folder exists, the prefix is taken as real and kept.
  if (std::size_t first = include.find('/'); first != std::string_view::npos) {
    if (!any_key_under(files, include.substr(0, first)))
      candidates.emplace_back(include.substr(first + 1));
  }

  for (const std::string& candidate : candidates) {
    std::optional<std::string> path = normalise_joined_path(candidate);
    if (!path) continue;
    // "util/a.h" loses its last two characters and becomes "util/a.c". When both are listed, the
    // include resolves to the source file's index.
    if (path->ends_with(".h")) {
      std::string source = path->substr(0, path->size() - 2) + ".c";
      if (auto found = files.find(source); found != files.end())
        return model::ImportInternal{found->second};
    }
    if (auto found = files.find(*path); found != files.end())
      return model::ImportInternal{found->second};
  }
  return model::ImportUnknown{};
}

}  // namespace zelvane::front_end
