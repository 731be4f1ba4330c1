#include "app_run/command_words.h"

#include <system_error>

#include "model/language.h"
#include "paths/canonical.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

namespace {

// A "." inside the last component of `path` that does not begin it.
bool has_extension(const fs::path& path) {
  std::string name = path.filename().string();
  if (name == "." || name == "..") return false;
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0;
}

bool is_source_file(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::optional<std::string_view> extension = file_extension(name);
  return extension && language_of_extension(*extension).has_value();
}

}  // namespace

std::string resolve_command_word(const fs::path& root, const std::optional<fs::path>& fresh,
                                 std::string_view word) {
  if (fresh && !word.empty() && word.front() != '-') {
    const fs::path relative{std::string(word)};
    bool plain = relative.is_relative() && !relative.empty() &&
                 (word.find('/') != std::string_view::npos || has_extension(relative));
    for (const fs::path& part : relative)
      if (part == "..") plain = false;
    std::error_code error;
    const fs::path copy = *fresh / relative;
    if (plain && !is_source_file(relative) && fs::exists(fs::symlink_status(copy, error))) {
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
  fs::path joined = folder / fs::path(std::string(word));
  bool candidate = word.find_first_of("/\\") != std::string_view::npos || has_extension(joined);
  if (!candidate) return std::string(word);
  std::error_code error;
  if (!fs::exists(joined, error)) return std::string(word);
  try {
    return paths::canonical_path(joined).string();
  } catch (const std::exception&) {
    return joined.string();
  }
}

}  // namespace zelvane::app_record
