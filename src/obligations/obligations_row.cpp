/*
 * Finds a language's row in a table indexed by the enum value, and holds the functions that need
 * no code of a particular language: a generic reader of exports, a folder filter, detector names
 * and stock answers that report nothing.
 */
#include "obligations/obligations_row.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "base/ascii.h"
#include "base/error.h"

namespace zelvane::obligations {
namespace {

// The rows in value order; a language whose folder defines no row fails the link.
constexpr const ObligationsRow* kObligationsRows[] = {
#define ZELVANE_OBLIGATIONS_ROW(value, folder) &languages::folder::kObligationsRow,
    ZELVANE_LANGUAGES(ZELVANE_OBLIGATIONS_ROW)
#undef ZELVANE_OBLIGATIONS_ROW
};
// Lookup casts the language to an index, so the table needs one row per language; this catches a
// difference in length at compile time.
static_assert(std::size(kObligationsRows) == std::size(kLanguages));

}  // namespace

const ObligationsRow& obligations_row(Language language) {
  return *kObligationsRows[static_cast<std::size_t>(language)];
}

// Lists functions by name and methods as `Class.method`. A class with methods is not listed
// itself: `A` with `f` and `g` gives `A.f` and `A.g`, while an empty `A` gives `A` with the detail
// `class`.
bool read_listed_functions(const FileReadInputs& in, FileRead& out) {
  FileSurface& surface = out.surface;
  try {
    auto [functions, classes] =
        front_end::list_unit_functions(in.language, in.path, in.text, in.types);
    for (const model::ExportedFn& fn : functions)
      surface.exports.push_back({fn.name, {}, fn.line});
    for (const model::ExportedClass& cls : classes) {
      if (cls.methods.empty()) {
        surface.exports.push_back({cls.name, "class", cls.line});
      } else {
        for (const model::ExportedFn& m : cls.methods)
          surface.exports.push_back({fmt::format("{}.{}", cls.name, m.name), {}, m.line});
      }
    }
    surface.syntax_errors = front_end::scan_file_risks(in.language, in.text).parse_errors;
  } catch (const Error&) {
    // The error may come after some exports were added, so the whole surface is reset and the file
    // counts as one syntax error instead of a partial list.
    surface = FileSurface{};
    surface.syntax_errors = 1;
  }
  return false;
}

std::optional<std::string> no_package_of_import(std::string_view) {
  return std::nullopt;
}

bool no_star_reexports(std::string_view, std::string_view, const std::vector<std::string>&,
                       const std::unordered_set<std::string>&) {
  return true;
}

void no_gaps(const GapInputs&, std::vector<ScanGap>&) {}

std::vector<SettledRunNote> no_settled_run_notes(const std::vector<FileRuns>&,
                                                 const std::vector<std::string>&) {
  return {};
}

bool skips_named_folder(Language language, const std::filesystem::path&, std::string_view folder) {
  // Only the last segment is compared, so `a/b` is skipped when `b` is listed, at whatever depth;
  // a path without a slash is compared whole.
  const std::size_t slash = folder.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  const std::span<const std::string_view> names = facts_of(language).skipped_folders;
  return std::ranges::find(names, name) != names.end();
}

// A language displayed as `Python` gives `python-function-exports`.
std::string function_exports_detector(Language language) {
  return ascii_lower(display_name(language)) + "-function-exports";
}

std::optional<std::string> line_scan_detector() {
  return "line-scan-raise";
}

std::optional<std::string> no_error_path_detector() {
  return std::nullopt;
}

}  // namespace zelvane::obligations
