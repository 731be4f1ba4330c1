/*
 * Turns a command word into the canonical path of the existing file or folder it names under a
 * given folder, and returns it unchanged when it starts with '-', does not look like a path or
 * names nothing there.
 */
#include "app_record/command_words.h"

#include <system_error>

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

}  // namespace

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
    // The path exists but could not be made canonical, so the plain joined form is used.
    return joined.string();
  }
}

}  // namespace zelvane::app_record
