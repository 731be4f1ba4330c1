/*
 * Turns the file name a profiler gives for a frame into a repository-relative name, an unchanged
 * absolute name, or nothing. A file URL is first decoded to a path. An absolute name is then
 * judged by its text: against package and library folders, then the Go root, then the repository
 * root. A relative name must instead exist as a regular file under the root. The Go root comes
 * from running `go` at most once per process, and later calls share that answer.
 */
#include "profile/frame_path.h"

#include <array>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "process/process.h"
#include "recording/coverage.h"

namespace zelvane::profile {

namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_separator(char c) {
  return c == '/' || c == '\\';
}

bool starts_with_drive(std::string_view text) {
  return text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' && is_separator(text[2]);
}

// The last test also accepts a drive that is not at the start of the text. `node:internal/timers`
// passes none of the three, so it takes the relative branch, where its colon rejects it.
bool is_absolute_frame(std::string_view file) {
  return file.starts_with('/') || starts_with_drive(file) ||
         file.find(":\\") != std::string_view::npos;
}

/// The parts of `text` between `/` and `\` separators, empty ones included.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Running one step past the last character pushes the final part: "/a/b" gives "", "a", "b", and
  // an empty text gives one empty part.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool is_package_folder(std::string_view part) {
  static constexpr std::array<std::string_view, 7> kFolders = {
      "venv", ".venv", "gems", "vendor", "node_modules", "site-packages", "dist-packages"};
  for (std::string_view folder : kFolders) {
    if (part == folder) return true;
  }
  return false;
}

/// "python3", or "python3." followed by one or more ASCII digits.
bool is_python_version_folder(std::string_view part) {
  if (part == "python3") return true;
  constexpr std::string_view kPrefix = "python3.";
  if (!part.starts_with(kPrefix) || part.size() == kPrefix.size()) return false;
  for (char c : part.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Matches whole parts, so `vendored` is not `vendor`. A Python version folder counts just after
// `lib` or `lib64`: in `/usr/lib/python3.12/json/decoder.py` the pair is found at "lib".
bool is_library_file(std::string_view file) {
  const std::vector<std::string_view> parts = split_parts(file);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (is_package_folder(parts[i])) return true;
    if ((parts[i] == "lib" || parts[i] == "lib64") && i + 1 < parts.size() &&
        is_python_version_folder(parts[i + 1])) {
      return true;
    }
  }
  return file.find("/lib/ruby/") != std::string_view::npos ||
         file.find("/pkg/mod/") != std::string_view::npos;
}

/// The output of `go env GOROOT`, trimmed, with "/" after it; empty when go cannot tell.
std::string compute_go_root_prefix() {
  try {
    process::Command command("go");
    command.arg("env").arg("GOROOT");
    const process::CapturedOutput out =
        process::run_with_capture(command, process::kShortRunTimeout);
    if (!is_valid_utf8(out.stdout)) return {};
    const std::string_view root = trim(out.stdout);
    if (root.empty()) return {};
    // The added "/" ends the prefix at a folder boundary, so a Go root `/opt/go` does not claim
    // `/opt/gox/a.go`.
    return std::string(root) + "/";
  } catch (...) {
    return {};
  }
}

const std::string& go_root_prefix() {
  static std::once_flag once;
  static std::string prefix;
  std::call_once(once, [] { prefix = compute_go_root_prefix(); });
  return prefix;
}

/// The text of `file` after the parts of `root`, when `file` lies under `root` (part by part,
/// either separator, empty parts skipped on both sides).
std::optional<std::string_view> remainder_under(std::string_view root, std::string_view file) {
  // Empty parts are skipped below, so without this test `home/u` and `/home/u` would compare as
  // equal.
  if (root.starts_with('/') != file.starts_with('/')) return std::nullopt;
  size_t pos = 0;
  // Moves the shared `pos` past one part, so after the loop it stands right behind the root.
  // Comparing whole parts keeps `/home/u/repository` out of `/home/u/repo`.
  const auto next_part = [&pos, file]() -> std::string_view {
    while (pos < file.size() && is_separator(file[pos]))
      ++pos;
    const size_t start = pos;
    while (pos < file.size() && !is_separator(file[pos]))
      ++pos;
    return file.substr(start, pos - start);
  };
  bool any_part = false;
  for (std::string_view part : split_parts(root)) {
    if (part.empty()) continue;
    any_part = true;
    if (next_part() != part) return std::nullopt;
  }
  // An empty root contains nothing, while "/" has no parts either but contains each file that
  // starts with "/".
  if (!any_part && !root.starts_with('/')) return std::nullopt;
  if (pos < file.size() && !is_separator(file[pos])) return std::nullopt;
  while (pos < file.size() && is_separator(file[pos]))
    ++pos;
  return file.substr(pos);
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace

std::optional<std::string> repo_frame_path(const fs::path& root, std::string_view file) {
  const std::string& root_text = root.native();
  // Owns the text that `file` views after a URL is decoded, so it must live until the function
  // returns. A URL that gives no path becomes empty and ends as nothing below.
  std::string decoded;
  if (file.starts_with("file://")) {
    decoded = utf8_lossy(recording::file_url_to_path(file, root_text).value_or(std::string()));
    file = decoded;
  }

  if (is_absolute_frame(file)) {
    // Comes before the root test because package folders inside the repository, such as its
    // `node_modules`, are not own code either.
    if (is_library_file(file)) return std::nullopt;
    const std::string& go_root = go_root_prefix();
    if (!go_root.empty() && file.starts_with(go_root)) return std::nullopt;
    if (const auto rest = remainder_under(root_text, file)) {
      // The root itself names no source file.
      if (rest->empty()) return std::nullopt;
      return with_forward_slashes(*rest);
    }
    return std::string(file);
  }

  // "././src/app.py" becomes "src/app.py", and "./" becomes empty, which the next test rejects.
  while (file.starts_with("./"))
    file.remove_prefix(2);
  if (file.empty() || file.starts_with('<') || file.starts_with('~') ||
      file.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string relative = with_forward_slashes(file);
  std::error_code error;
  // With the error code, a failed look-up counts as "no such file" and does not throw. Folders are
  // refused too.
  if (!fs::is_regular_file(root / relative, error)) return std::nullopt;
  return relative;
}

}  // namespace zelvane::profile
