#include "harness/inputs/unit_sources.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/path_text.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "harness/common/utilities.h"
#include "languages/ts/front/scan.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 12> kTsEndings = {
    "",     ".ts",  ".tsx",      ".mts",       ".cts",      ".js",
    ".mjs", ".cjs", "/index.ts", "/index.tsx", "/index.js", "/index.mjs",
};
constexpr std::array<std::string_view, 4> kSkippedFolders = {".git", "__pycache__", "node_modules",
                                                             "site-packages"};

const Regex& ts_relative_import_pattern() {
  static const Regex pattern(
      R"((?:\bfrom\s*|\bimport\s*\(?\s*|\brequire\s*\(\s*)['"](\.[^'"\r\n]*)['"])");
  return pattern;
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool has_component(const fs::path& path, std::span<const std::string_view> names) {
  for (const fs::path& part : path)
    if (std::find(names.begin(), names.end(), part.string()) != names.end()) return true;
  return false;
}

// The closure over the files `starting` reach through `targets`, accepting only files under
// `root` outside the `skipped` folders.
template <typename Targets>
std::vector<fs::path> import_closure(const fs::path& root, std::span<const fs::path> starting,
                                     std::span<const std::string_view> skipped, Targets targets) {
  const fs::path normal_root = root.lexically_normal();
  std::set<fs::path> seen(starting.begin(), starting.end());
  std::vector<fs::path> stack(starting.begin(), starting.end());
  while (!stack.empty()) {
    const fs::path path = std::move(stack.back());
    stack.pop_back();
    const std::optional<std::string> text = paths::read_utf8_file(path);
    if (!text) continue;
    for (const fs::path& found : targets(path, *text)) {
      const fs::path candidate = found.lexically_normal();
      if (!paths::path_starts_with(candidate, normal_root)) continue;
      if (has_component(candidate, skipped)) continue;
      if (seen.insert(candidate).second) stack.push_back(candidate);
    }
  }
  return {seen.begin(), seen.end()};
}

std::vector<std::string_view> split_commas(std::string_view text) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}

std::string_view first_word(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find_first_of(kBlanks));
}

// The files among `python_module_candidates` of `dotted` under `base` that exist.
void python_candidates(const fs::path& base, std::string_view dotted, std::vector<fs::path>& out) {
  for (fs::path& candidate : python_module_candidates(base, dotted))
    if (is_file(candidate)) out.push_back(std::move(candidate));
}

std::vector<fs::path> python_targets(const fs::path& root, const fs::path& file,
                                     std::string_view text) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : root;
  std::vector<fs::path> out;
  for (const Captures& captures : python_import_pattern().captures_all(text)) {
    if (captures.get(4)) {
      for (std::string_view item : split_commas(captures.text(4))) {
        const std::string_view word = first_word(item);
        if (word.empty()) continue;
        python_candidates(folder, word, out);
        python_candidates(root, word, out);
      }
      continue;
    }
    const std::size_t dots = captures.text(1).size();
    std::vector<fs::path> bases;
    if (dots == 0) {
      bases = {folder, root};
    } else {
      fs::path base = folder;
      for (std::size_t k = 1; k < dots; ++k)
        base = base.has_parent_path() ? base.parent_path() : root;
      bases = {base};
    }
    const std::string_view module = captures.text(2);
    for (const fs::path& base : bases) {
      python_candidates(base, module, out);
      for (std::string_view item : split_commas(captures.text(3))) {
        const std::string_view name = first_word(item);
        if (name.empty()) continue;
        python_candidates(base, std::string(module) + "." + std::string(name), out);
      }
    }
  }
  return out;
}

std::vector<fs::path> ruby_targets(const fs::path& file, std::string_view text) {
  std::vector<fs::path> out;
  for (const Captures& captures : ruby_require_relative_pattern().captures_all(text)) {
    fs::path candidate = file.parent_path() / std::string(captures.text(1));
    if (!candidate.has_extension()) candidate += ".rb";
    if (is_file(candidate)) out.push_back(candidate);
  }
  return out;
}

}  // namespace

std::vector<fs::path> ts_import_closure(const fs::path& root, std::span<const fs::path> starting,
                                        TsClosureMode mode) {
  constexpr std::array<std::string_view, 1> kNodeModules = {"node_modules"};
  const fs::path normal_root = root.lexically_normal();
  const auto may_take = [&](const fs::path& candidate) {
    return paths::path_starts_with(candidate, normal_root) &&
           !has_component(candidate, kNodeModules);
  };
  // The file a specifier names, or nothing.
  const auto resolve = [&](const fs::path& file, const std::string& specifier) {
    std::optional<fs::path> target;
    for (std::string_view ending : kTsEndings) {
      const fs::path candidate =
          (file.parent_path() / (specifier + std::string(ending))).lexically_normal();
      if (!is_file(candidate)) continue;
      switch (mode) {
        case TsClosureMode::Recorded:
          if (!may_take(candidate)) continue;
          return std::optional<fs::path>(candidate);
        case TsClosureMode::Scanned:
          target = candidate;
          break;
      }
      break;
    }
    if (mode == TsClosureMode::Scanned && !target) {
      // `./util.js` written in a TypeScript project names `util.ts`.
      fs::path twin = (file.parent_path() / specifier).lexically_normal();
      const fs::path extension = twin.extension();
      if (extension == ".js" || extension == ".mjs" || extension == ".cjs") {
        twin.replace_extension(".ts");
        if (is_file(twin)) target = twin;
      }
    }
    if (target && !may_take(*target)) target.reset();
    return target;
  };
  return import_closure(
      root, starting, kNodeModules, [&](const fs::path& file, std::string_view text) {
        std::vector<fs::path> out;
        if (!file.has_parent_path()) return out;
        std::vector<std::string> specifiers;
        switch (mode) {
          case TsClosureMode::Recorded:
            for (const Captures& captures : ts_relative_import_pattern().captures_all(text))
              specifiers.emplace_back(captures.text(1));
            break;
          case TsClosureMode::Scanned:
            try {
              for (const model::ImportRef& import :
                   ts::scan_ts_file(path_utf8(file), text).imports) {
                if (!import.type_only && import.specifier.starts_with('.'))
                  specifiers.push_back(import.specifier);
              }
            } catch (const Error&) {
              // A file that cannot be parsed adds nothing.
            }
            break;
        }
        for (const std::string& specifier : specifiers) {
          if (std::optional<fs::path> target = resolve(file, specifier)) out.push_back(*target);
        }
        return out;
      });
}

std::vector<fs::path> unit_source_files(const model::Manifest& manifest,
                                        std::span<const fs::path> starting) {
  switch (manifest.language) {
    case Language::Ts:
      return ts_import_closure(manifest.root, starting, TsClosureMode::Recorded);
    case Language::Python:
      return import_closure(manifest.root, starting, kSkippedFolders,
                            [&](const fs::path& file, std::string_view text) {
                              return python_targets(manifest.root, file, text);
                            });
    case Language::Ruby:
      return import_closure(
          manifest.root, starting, kSkippedFolders,
          [](const fs::path& file, std::string_view text) { return ruby_targets(file, text); });
    case Language::C:
    case Language::Go:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::PowerShell:
    case Language::Swift:
      break;
  }
  return {starting.begin(), starting.end()};
}

}  // namespace zelvane::harness
