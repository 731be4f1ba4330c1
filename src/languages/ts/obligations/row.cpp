// TypeScript/JavaScript's row of the obligations table.
#include <fmt/format.h>

#include "base/names.h"
#include "languages/ts/front/import_following.h"
#include "languages/ts/front/syntax.h"
#include "languages/ts/obligations/cli/driver.h"
#include "languages/ts/obligations/entry_point_gaps.h"
#include "languages/ts/obligations/import_follower.h"
#include "languages/ts/obligations/module_mounts.h"
#include "languages/ts/obligations/parser_escape.h"
#include "languages/ts/obligations/ts_file.h"
#include "obligations/obligations_row.h"
#include "paths/walk_sites.h"

namespace zelvane::languages::ts {
namespace {

using obligations::FactsReading;

// The name of the parser the detector names begin with.
constexpr std::string_view kParserName = "tree-sitter";
using obligations::FileRead;
using obligations::FileReadInputs;

// One parse serves the exports, the imports and the facts.
bool read_file(const FileReadInputs& in, FileRead& out) {
  // Only the surface and the imports are moved out of the reading, so its tree and nodes can still
  // be used for the facts below.
  obligations::TsFileReading reading = obligations::read_ts_file(in.path, in.text);
  out.surface = std::move(reading.surface);
  out.imports = std::move(reading.imports);
  // The parsed tree serves the facts only if the command-line scan would have chosen the same
  // grammar for this path, since another grammar can shape the same text differently. Otherwise
  // the result is false and `out.facts` is untouched, though surface and imports are already
  // filled.
  if (in.facts_from_tree && reading.tree &&
      zelvane::ts::ts_grammar(in.path) == obligations::ts::cli::scan_grammar(in.path)) {
    out.facts = obligations::ts::cli::scan_cli_and_routes(in.path, *reading.tree, reading.nodes);
    return true;
  }
  return false;
}

// Works from the text alone, for callers that have no tree to share.
FactsReading read_facts(std::string_view path, std::string_view text) {
  return obligations::ts::cli::scan_cli_and_routes(path, text);
}

// Relative specifiers name files, not packages, so they give none. The package name is copied into
// its own string, so the result does not depend on the buffer behind `specifier`.
std::optional<std::string> package_of_import(std::string_view specifier) {
  if (specifier.starts_with("./") || specifier.starts_with("../")) return std::nullopt;
  std::optional<std::string_view> package = npm_package_of_specifier(specifier);
  if (!package) return std::nullopt;
  return std::string(*package);
}

// True as soon as one path the relative specifier could stand for is in the inventory. The list of
// strings passed third plays no part here.
bool reexport_inventoried(std::string_view importer, std::string_view specifier,
                          const std::vector<std::string>&,
                          const std::unordered_set<std::string>& inventory) {
  for (const std::string& candidate :
       zelvane::ts::js_relative_import_candidates(importer, specifier))
    if (inventory.contains(candidate)) return true;
  return false;
}

// The folders of builds and samples, known by what they hold and what lies beside them.
bool skips_folder(Language, const std::filesystem::path& root, std::string_view folder) {
  // Splits the folder at its last slash: `packages/app/dist` gives the name `dist` and the parent
  // `root/packages/app`, while a plain `dist` has `root` itself as parent.
  const std::size_t slash = folder.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  const std::filesystem::path parent =
      slash == std::string_view::npos ? root : root / folder.substr(0, slash);
  return paths::is_build_or_sample_dir(root, parent, name);
}

// Gives `tree-sitter-exports`.
std::string export_detector(Language) {
  return fmt::format("{}-exports", kParserName);
}

// Gives `tree-sitter-throw`.
std::optional<std::string> error_path_detector() {
  return fmt::format("{}-throw", kParserName);
}

}  // namespace

// Designated initializers must keep the order in which the struct declares its fields, so a new
// entry goes where its field stands there. The escape text is the constant from parser_escape.h,
// so rewording it there changes it here too.
const obligations::ObligationsRow kObligationsRow = {
    .read_file = read_file,
    .read_facts = read_facts,
    .import_following = obligations::ts::kTsImportFollowing,
    .join_module_mounts = obligations::ts::join_module_mounts,
    .package_of_import = package_of_import,
    .reexport_inventoried = reexport_inventoried,
    .read_manifest = std::nullopt,
    .error_paths_by_line = false,
    .lists_sources_plainly = false,
    .entry_point_gaps = obligations::ts::package_entry_gaps,
    .importable_test_gaps = obligations::no_gaps,
    .skips_folder = skips_folder,
    .walk_skips_target = false,
    .export_detector = export_detector,
    .error_path_detector = error_path_detector,
    .strict_flag_parser = "yargs",
    .flags_follow_their_command = false,
    .error_text_names_type = false,
    .parser_escape_text = obligations::ts::kParserEscapeText,
    .settled_run_notes = obligations::no_settled_run_notes,
};

}  // namespace zelvane::languages::ts
