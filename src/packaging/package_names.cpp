/*
 * Finds the version a package should carry and checks versions and names as text. The search has
 * two stages: original_package_version tries the original project's files in a fixed order, and
 * crate_version_fallback reads the crate's Cargo.toml for when that gave nothing. The readers turn
 * a missing file, a syntax error or a value of the wrong type into "not found", so the search can
 * move on to the next place. The version check answers with a bool, while the two name checks
 * throw.
 */
#include "packaging/package_names.h"

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "toml/document.h"

namespace zelvane::packaging {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An empty text passes, so callers that need at least one digit test for emptiness themselves.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Calls `each` on the parts of `text` split at every `sep`; false as soon as one is refused.
template <typename Each>
bool every_part(std::string_view text, char sep, Each&& each) {
  // Empty parts are passed on too: `1..3` gives `1`, an empty part and `3`, and an empty text
  // gives one empty part. The version check relies on this to refuse stray dots.
  size_t start = 0;
  while (true) {
    const size_t end = text.find(sep, start);
    if (!each(text.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

bool npm_part_ok(std::string_view part) {
  return !part.empty() && part.front() != '.' && part.front() != '_' &&
         part.find_first_of("/@") == std::string_view::npos;
}

namespace fs = std::filesystem;

std::optional<std::string> toml_string(const toml::Document& document, const toml::Path& path) {
  const toml::Value* value = document.value(path);
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  return *value->as_string();
}

std::optional<toml::Document> read_toml(const fs::path& file) {
  const std::optional<std::string> text = paths::try_read_file(file);
  if (!text) return std::nullopt;
  try {
    return toml::Document::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The views point into `text`, which must outlive the returned list.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  every_part(text, '\n', [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(trim(line));
    return true;
  });
  return lines;
}

std::optional<std::string> pyproject_version(const fs::path& root) {
  const std::optional<toml::Document> document = read_toml(root / "pyproject.toml");
  if (!document) return std::nullopt;
  // A project.version of any type settles the lookup: `version = 3` gives nullopt and the Poetry
  // entry is not consulted.
  if (document->value({"project", "version"}) != nullptr) {
    return toml_string(*document, {"project", "version"});
  }
  return toml_string(*document, {"tool", "poetry", "version"});
}

std::optional<std::string> setup_cfg_version(const fs::path& root) {
  const std::optional<std::string> text = paths::try_read_file(root / "setup.cfg");
  if (!text) return std::nullopt;
  bool in_metadata = false;
  for (std::string_view line : trimmed_lines(*text)) {
    if (line.starts_with('[')) {
      in_metadata = line == "[metadata]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_metadata || eq == std::string_view::npos || trim(line.substr(0, eq)) != "version") {
      continue;
    }
    const std::string_view value = trim(line.substr(eq + 1));
    if (!value.starts_with("attr:")) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> init_py_version(const fs::path& unit_path) {
  const fs::path folder = fs::is_directory(unit_path) ? unit_path : unit_path.parent_path();
  const std::optional<std::string> text = paths::try_read_file(folder / "__init__.py");
  if (!text) return std::nullopt;
  for (std::string_view line : trimmed_lines(*text)) {
    if (!line.starts_with("__version__")) continue;
    // 11 is the length of `__version__`. For `__version__ = '2.0.0'  # note` the rest becomes
    // `'2.0.0'  # note`, and the text up to the matching quote is returned. An annotated or
    // computed assignment fails a test below and the scan goes on.
    std::string_view rest = trim_start(line.substr(11));
    if (!rest.starts_with('=')) continue;
    rest = trim_start(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) continue;
    const char quote = rest.front();
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find(quote)));
  }
  return std::nullopt;
}

std::optional<std::string> package_json_version(const fs::path& root, const fs::path& unit_path) {
  const fs::path stop = root.lexically_normal();
  fs::path folder = unit_path.parent_path();
  while (!folder.empty()) {
    const fs::path here = folder.lexically_normal();
    // The climb is bounded by path text alone: a relative path starting with `..` lies outside the
    // root, and an empty one means the two paths cannot be related.
    const fs::path relative = here.lexically_relative(stop);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    if (std::optional<std::string> text = paths::try_read_file(folder / "package.json")) {
      std::string_view body = *text;
      if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
      try {
        const json::Value value = json::parse(body);
        // A package.json without a string version, or one that does not parse, does not end the
        // climb; the parent folder is next.
        if (const json::Value* version = value.find("version"); version && version->is_string()) {
          return version->as_string();
        }
      } catch (const Error&) {
      }
    }
    if (relative == ".") return std::nullopt;
    const fs::path parent = folder.parent_path();
    if (parent == folder) return std::nullopt;
    folder = parent;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> original_package_version(const model::Manifest& manifest) {
  // Trailing slashes go first because parent_path() of `a/b/` is `a/b`, but that of `a/b` is `a`;
  // both spellings must search the same folders.
  std::string_view unit = manifest.unit;
  while (unit.ends_with('/'))
    unit.remove_suffix(1);
  const fs::path unit_path = manifest.root / fs::path(std::string(unit));
  if (manifest.language == Language::Python) {
    if (auto version = pyproject_version(manifest.root)) return version;
    if (auto version = setup_cfg_version(manifest.root)) return version;
    return init_py_version(unit_path);
  }
  return package_json_version(manifest.root, unit_path);
}

std::string crate_version_fallback(const fs::path& crate_dir, std::vector<std::string>& notes) {
  // This value stays when Cargo.toml cannot be read or its version is not a string, as with
  // `version.workspace = true`, which makes it a table.
  std::string version = "0.1.0";
  if (const std::optional<toml::Document> document = read_toml(crate_dir / "Cargo.toml")) {
    if (auto found = toml_string(*document, {"package", "version"})) version = *found;
  }
  notes.push_back(fmt::format(
      "No version found in the original package; using {}. Pass --version to set one.", version));
  return version;
}

bool check_package_version(std::string_view version) {
  if (version.find('+') != std::string_view::npos) return false;
  const size_t dash = version.find('-');
  // Without a dash the core is the whole text. Only the first dash splits, so `1.2.3-x-y` has the
  // core `1.2.3` and the single identifier `x-y`.
  const std::string_view core = version.substr(0, dash);
  int count = 0;
  const bool core_ok = every_part(core, '.', [&](std::string_view part) {
    ++count;
    // The emptiness test must come first, since all_digits accepts an empty part and front() needs
    // a character.
    return !part.empty() && all_digits(part) && (part == "0" || part.front() != '0');
  });
  if (!core_ok || count != 3) return false;
  if (dash == std::string_view::npos) return true;
  return every_part(version.substr(dash + 1), '.', [](std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_letter(c) && !is_digit(c) && c != '-') return false;
    }
    // Leading zeros matter only in all-digit identifiers: `01` is refused, while `0` and `0a`
    // pass.
    return !all_digits(id) || id.size() == 1 || id.front() != '0';
  });
}

void check_npm_package_name(std::string_view name) {
  bool ok = !name.empty();
  if (ok && name.front() != '@') {
    ok = npm_part_ok(name);
  } else if (ok) {
    const size_t slash = name.find('/');
    // In `@scope/name` the slash is at 6, so the parts are `scope` and `name`. In `@a/b/c` the
    // second part is `b/c`, which npm_part_ok refuses for its slash.
    ok = slash != std::string_view::npos && npm_part_ok(name.substr(1, slash - 1)) &&
         npm_part_ok(name.substr(slash + 1));
  }
  ok = ok && name.size() <= 214;
  for (char c : name) {
    // `/` and `@` can be allowed here because the part checks above have already settled where
    // they may stand.
    ok = ok && ((c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_' ||
                c == '/' || c == '@');
  }
  if (!ok) bail("`{}` is not a valid npm package name (lowercase, URL-safe); pass --name", name);
}

void check_python_package_name(std::string_view name) {
  const auto alnum = [](char c) { return is_letter(c) || is_digit(c); };
  bool ok = !name.empty() && name.size() <= 214 && alnum(name.front()) && alnum(name.back());
  for (char c : name)
    ok = ok && (alnum(c) || c == '-' || c == '_' || c == '.');
  if (!ok) {
    bail("invalid Python package name `{}`: use ASCII letters, digits, `-`, `_`, or `.`", name);
  }
}

}  // namespace zelvane::packaging
