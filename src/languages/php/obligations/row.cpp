// PHP's row of the obligations table: its readers list functions and classes, and the
// error paths are found by a line scan of their bodies.
#include "obligations/obligations_row.h"

namespace zelvane::languages::php {

const obligations::ObligationsRow kObligationsRow = {
    .read_file = obligations::read_listed_functions,
    .read_facts = std::nullopt,
    .import_following = std::nullopt,
    .join_module_mounts = std::nullopt,
    .package_of_import = obligations::no_package_of_import,
    .reexport_inventoried = obligations::no_star_reexports,
    .read_manifest = std::nullopt,
    .error_paths_by_line = true,
    .lists_sources_plainly = true,
    .entry_point_gaps = obligations::no_gaps,
    .importable_test_gaps = obligations::no_gaps,
    .skips_folder = obligations::skips_named_folder,
    .walk_skips_target = true,
    .export_detector = obligations::function_exports_detector,
    .error_path_detector = obligations::line_scan_detector,
    .strict_flag_parser = "",
    .flags_follow_their_command = false,
    .error_text_names_type = false,
    .parser_escape_text = "",
    .settled_run_notes = obligations::no_settled_run_notes,
};

}  // namespace zelvane::languages::php
