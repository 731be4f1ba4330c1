// Python's row of the obligations table.
#include "base/error.h"
#include "languages/python/front/front_end.h"
#include "languages/python/obligations/file_reader.h"
#include "languages/python/obligations/imported_runs.h"
#include "languages/python/obligations/manifest.h"
#include "languages/python/obligations/public_names.h"
#include "languages/python/obligations/test_folder_gaps.h"
#include "languages/ts/obligations/import_follower.h"
#include "languages/ts/obligations/module_mounts.h"
#include "obligations/module_files.h"
#include "obligations/obligations_row.h"
#include "syntax/grammar.h"

namespace zelvane::languages::python {
namespace {

using obligations::FactsReading;
using obligations::FileRead;
using obligations::FileReadInputs;
using obligations::PackagingManifest;
namespace reader = obligations::python;

// One parse serves the public names, the imports and the facts.
bool read_file(const FileReadInputs& in, FileRead& out) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::Python, std::string(in.text)));
  } catch (const Error&) {
    tree.reset();
  }
  if (!tree) {
    // No tree means no names, imports or facts for this file; the error count is the one thing the
    // caller gets to tell this from an empty file.
    out.surface.syntax_errors = 1;
    return false;
  }
  if (in.facts_from_tree) {
    // The facts reader's first walk lists the imports too, and records the nodes the public
    // names go through. Each reading thread keeps the list of its last file, so that the next
    // file's list takes its memory rather than memory the system has to hand out anew.
    thread_local reader::PyTreeNodes nodes;
    // This call has to come first, because it fills the node list that the public names are then
    // read from. The recorded nodes point into `tree`, so the list is usable only while this
    // file's tree is alive, even though the vector itself outlives the call.
    out.facts = reader::scan_python_facts(in.path, *tree, &out.imports, &nodes);
    out.surface = reader::python_public_names(in.path, *tree, in.packages, &nodes);
    return true;
  }
  // Without the facts there is no recorded node list, so the names and the imports are each read
  // from the tree by a scan of their own. Returning false tells the caller that `out.facts` was
  // not filled.
  out.surface = reader::python_public_names(in.path, *tree, in.packages);
  out.imports = front_end::python_scan_imports(*tree);
  return false;
}

// Reads the facts from plain text, for a caller that has no tree; `read_file` reaches the same
// scanner with the tree it has already parsed.
FactsReading read_facts(std::string_view path, std::string_view text) {
  return reader::scan_python_facts(path, text);
}

// Keeps the part before the first dot: `os.path` gives `os`. A specifier without a dot, such as
// `requests`, is returned whole, because `find` then yields `npos` and `substr` takes everything.
// Relative imports such as `.models` name no package and give none.
std::optional<std::string> package_of_import(std::string_view specifier) {
  if (specifier.starts_with('.')) return std::nullopt;
  return std::string(specifier.substr(0, specifier.find('.')));
}

// One specifier can stand for several files, so it is enough that one of the candidates is in the
// inventory. With no candidates the answer is false.
bool reexport_inventoried(std::string_view importer, std::string_view specifier,
                          const std::vector<std::string>& roots,
                          const std::unordered_set<std::string>& inventory) {
  bool inventoried = false;
  for (const std::string& candidate :
       obligations::python_module_file_candidates(importer, specifier, roots))
    inventoried = inventoried || inventory.contains(candidate);
  return inventoried;
}

PackagingManifest read_manifest(const std::filesystem::path& root,
                                const model::ProjectSources& listing,
                                const std::vector<std::string>& files,
                                const std::vector<model::EntryPoint>& entry_points) {
  std::vector<reader::PythonProject> projects;
  // A package without a source folder of its own uses its directory for both fields.
  for (const model::SourcePackage& package : listing.packages)
    projects.push_back({package.dir, package.src_dir.empty() ? package.dir : package.src_dir});
  // A listing without packages still yields one project, so the manifest reader is not called with
  // an empty list.
  if (projects.empty()) projects.push_back({"", ""});
  reader::PythonManifest manifest =
      reader::read_python_manifest(root, projects, files, entry_points);
  PackagingManifest out;
  // The results are moved out of `manifest` field by field, so its entry files and caveats must
  // not be read after this point; `declares` is copied and stays valid.
  out.entry_files = std::move(manifest.entry_files);
  for (reader::ReaderCaveat& caveat : manifest.caveats)
    out.gaps.push_back(
        {std::move(caveat.families), std::move(caveat.site), std::move(caveat.reason)});
  out.declares = manifest.declares;
  return out;
}

// The language parameter has no name because the answer does not depend on it; it is there to
// match the signature the table calls.
std::string export_detector(Language) {
  return "tree-sitter-exports";
}

std::optional<std::string> error_path_detector() {
  return "tree-sitter-raise";
}

}  // namespace

// Designated initialisers must stand in the order in which the struct declares its fields, so a
// new entry goes at its declared place, not at the end. Import following and module mounts are
// shared with the TypeScript side rather than written again for Python.
const obligations::ObligationsRow kObligationsRow = {
    .read_file = read_file,
    .read_facts = read_facts,
    .import_following = obligations::ts::kPythonImportFollowing,
    .join_module_mounts = obligations::ts::join_module_mounts,
    .package_of_import = package_of_import,
    .reexport_inventoried = reexport_inventoried,
    .read_manifest = read_manifest,
    .error_paths_by_line = false,
    .lists_sources_plainly = true,
    .entry_point_gaps = obligations::no_gaps,
    .importable_test_gaps = obligations::python::importable_test_folder_gaps,
    .skips_folder = obligations::skips_named_folder,
    .walk_skips_target = true,
    .export_detector = export_detector,
    .error_path_detector = error_path_detector,
    .strict_flag_parser = "argparse",
    .flags_follow_their_command = true,
    .error_text_names_type = true,
    .parser_escape_text = "",
    .settled_run_notes = reader::settled_run_notes,
};

}  // namespace zelvane::languages::python
