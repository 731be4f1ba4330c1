/*
 * Decides which words of a command name files and which path each one becomes.
 * `resolve_command_word` tries the run's fresh copy first and falls back to `resolve_program_path`
 * against the repository. `names_fresh_copy` puts a word through the same `plain_relative_word`
 * test but compares it with the list of fresh paths, so the two have to keep agreeing on which
 * words qualify. `is_fresh_path` takes repository paths rather than words and skips that test.
 */
#include "app_run/command_words.h"

#include <algorithm>
#include <system_error>

#include "model/language.h"
#include "paths/canonical.h"
#include "paths/file_io.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// A "." inside the last component of `path` that does not begin it.
bool has_extension(const fs::path& path) {
  std::string name = path.filename().string();
  // Without this, ".." would count as having an extension, since its last dot is at index 1.
  if (name == "." || name == "..") return false;
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0;
}

bool is_source_file(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::optional<std::string_view> extension = file_extension(name);
  return extension && language_of_extension(*extension).has_value();
}

// A relative word, with no "..", that holds "/" or has an extension: one that may name a copy.
bool plain_relative_word(std::string_view word) {
  if (word.empty() || word.front() == '-') return false;
  const fs::path relative{std::string(word)};
  if (!relative.is_relative() || relative.empty()) return false;
  if (word.find('/') == std::string_view::npos && !has_extension(relative)) return false;
  for (const fs::path& part : relative)
    if (part == "..") return false;
  return !is_source_file(relative);
}

// Whether `path` is `base` or lies below it, component by component ("." parts left out).
bool at_or_below(const fs::path& path, const fs::path& base) {
  auto here = path.begin();
  for (const fs::path& part : base) {
    // A base written "data/" ends in an empty component, which is skipped here, so it matches
    // "./data/a.txt" just as "data" does. A base without components matches every path, so callers
    // rule out empty entries first.
    if (part == "." || part.empty()) continue;
    while (here != path.end() && (*here == "." || here->empty()))
      ++here;
    if (here == path.end() || *here != part) return false;
    ++here;
  }
  return true;
}

}  // namespace

bool names_fresh_copy(const fs::path& root, std::span<const std::string> fresh,
                      std::string_view word) {
  if (!plain_relative_word(word)) return false;
  const fs::path relative{std::string(word)};
  for (const std::string& entry : fresh) {
    if (entry.empty()) continue;
    // The word is looked up below the entry: for "seed/", "start.db" is tested as
    // `root/seed/start.db`, while "seed/start.db" becomes `root/seed/seed/start.db`. The status is
    // that of a link itself, so a dangling link counts as existing.
    if (entry.back() == '/') {
      std::error_code error;
      if (fs::exists(fs::symlink_status(root / fs::path(entry) / relative, error))) return true;
      continue;
    }
    if (at_or_below(relative, fs::path(entry))) return true;
  }
  return false;
}

std::optional<std::string> stale_front_door_word(const fs::path& root,
                                                 std::span<const std::string> fresh,
                                                 std::span<const std::string> run) {
  const std::optional<std::string> text = paths::try_read_file(root / "rust/app/src/original.rs");
  if (!text || text->find("fn resolve(") == std::string::npos ||
      text->find("FRESH_WORDS") != std::string::npos)
    return std::nullopt;
  for (const std::string& word : run)
    if (names_fresh_copy(root, fresh, word)) return word;
  return std::nullopt;
}

bool is_fresh_path(const fs::path& relative, std::span<const std::string> fresh) {
  return std::ranges::any_of(fresh, [&](const std::string& entry) {
    const fs::path base{entry};
    const fs::path named = base.has_filename() ? base : base.parent_path();
    // An empty entry would otherwise match every path. Unlike in `names_fresh_copy`, "seed/"
    // matches "seed/start.db" here, because `relative` starts at the repository's root.
    return !named.empty() && at_or_below(relative, named);
  });
}

std::string resolve_command_word(const fs::path& root, const std::optional<fs::path>& fresh,
                                 std::string_view word) {
  if (fresh && plain_relative_word(word)) {
    std::error_code error;
    const fs::path copy = *fresh / fs::path(std::string(word));
    if (fs::exists(fs::symlink_status(copy, error))) {
      try {
        return paths::canonical_path(copy).string();
      } catch (const std::exception&) {
        return copy.string();
      }
    }
  }
  return resolve_program_path(root, word);
}

std::string resolve_program_path(const fs::path& folder, std::string_view word) {
  if (!word.empty() && word.front() == '-') return std::string(word);
  // Joining an absolute word drops `folder`, so such a word is tested and resolved as its own
  // path.
  fs::path joined = folder / fs::path(std::string(word));
  bool candidate = word.find_first_of("/\\") != std::string_view::npos || has_extension(joined);
  if (!candidate) return std::string(word);
  std::error_code error;
  // Links are followed here, so a word naming a dangling link stays as written.
  if (!fs::exists(joined, error)) return std::string(word);
  try {
    return paths::canonical_path(joined).string();
  } catch (const std::exception&) {
    return joined.string();
  }
}

}  // namespace zelvane::app_record
