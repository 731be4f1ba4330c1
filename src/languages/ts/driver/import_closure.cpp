/*
 * Gathers the files that a set of starting TS/JS files reaches through relative imports. The walk
 * is handed to `import_closure_outside`, and the callback given to it turns one file's text into
 * the paths that file imports. The mode picks how specifiers are collected, by regular expression
 * or by the TS/JS scan, and also how strictly the first file found on disk is judged. Each
 * specifier then goes through `resolve`, which probes the disk and yields one path or nothing.
 */
#include "languages/ts/driver/import_closure.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/path_text.h"
#include "base/regex.h"
#include "base/utf8.h"
#include "harness/inputs/unit_sources.h"
#include "languages/ts/front/scan.h"
#include "paths/canonical.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The order is the priority. The empty ending comes first, so a specifier that already names a
// file wins, and `./lib` prefers `lib.ts` to `lib/index.ts`.
constexpr std::array<std::string_view, 12> kTsEndings = {
    "",     ".ts",  ".tsx",      ".mts",       ".cts",      ".js",
    ".mjs", ".cjs", "/index.ts", "/index.tsx", "/index.js", "/index.mjs",
};
// Group 1 is the quoted specifier, which must begin with a dot. The text is not parsed, so
// commented-out and type-only imports match as well.
const Regex& ts_relative_import_pattern() {
  static const Regex pattern(
      R"((?:\bfrom\s*|\bimport\s*\(?\s*|\brequire\s*\(\s*)['"](\.[^'"\r\n]*)['"])");
  return pattern;
}

// The `error_code` overload turns a missing or inaccessible path into false instead of an
// exception.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool has_component(const fs::path& path, std::span<const std::string_view> names) {
  for (const fs::path& part : path)
    if (std::find(names.begin(), names.end(), part.string()) != names.end()) return true;
  return false;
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
          // This `continue` goes on with the next ending, so a rejected file does not hide a later
          // acceptable one. Scanned mode stops at the first existing file and may lose it to the
          // check after the loop.
          if (!may_take(candidate)) continue;
          return std::optional<fs::path>(candidate);
        case TsClosureMode::Scanned:
          target = candidate;
          break;
      }
      break;
    }
    if (!target) {
      // `./util.js` written in a TypeScript project names `util.ts`, in both modes: a recording
      // that left it out would not see the helper change.
      fs::path twin = (file.parent_path() / specifier).lexically_normal();
      const fs::path extension = twin.extension();
      // `./web.mjs` becomes `web.ts` here; `.mts` and `.cts` are not tried as twins.
      if (extension == ".js" || extension == ".mjs" || extension == ".cjs") {
        twin.replace_extension(".ts");
        if (is_file(twin)) target = twin;
      }
    }
    if (target && !may_take(*target)) target.reset();
    return target;
  };
  return import_closure_outside(
      root, starting, kNodeModules, [&](const fs::path& file, std::string_view text) {
        std::vector<fs::path> out;
        // Without a parent folder there is nothing to resolve a relative specifier against.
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

}  // namespace zelvane::harness
