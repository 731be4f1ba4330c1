// TypeScript/JavaScript's row of the profiler table.
#include "front_end/common/unit_walk.h"
#include "languages/ts/front/unit_exports.h"
#include "languages/ts/profile/node_profile.h"
#include "languages/ts/profile/ts_child_calls.h"
#include "profile/profile_row.h"
#include "surface/export_notes.h"

namespace zelvane::languages::ts {
namespace {

// The unit walk's exports, which read the types the unit declares.
std::vector<profile::ExportedWithNote> exported_functions(const std::filesystem::path& root,
                                                          Language, const std::string& path,
                                                          const std::string& text) {
  std::vector<profile::ExportedWithNote> out;
  // Collected once and used twice: to find the unit's exports and to work out the note of each.
  std::vector<model::TypeDecl> declarations = zelvane::ts::collect_unit_types(root, path, text);
  for (model::ExportedFn& function : zelvane::ts::ts_unit_exports(root, path, text, declarations)) {
    // Must come before the push below, which moves the function away and leaves nothing reliable
    // to read. An export without a note is still listed, with an empty optional.
    std::optional<std::string> note = surface::export_stay_reason(function, declarations);
    out.push_back({std::move(function), std::move(note)});
  }
  return out;
}

}  // namespace

// Designated initialisers must follow the order in which ProfileRow declares its fields. The
// function members are called through this row, so a changed signature, such as that of
// profile_node, has to match the field's type.
const profile::ProfileRow kProfileRow = {
    .refusal = profile::has_profiler,
    .run = profile::profile_node,
    .child_calls = profile::scan_ts_child_calls,
    .compiles_functions = false,
    .exported_functions = exported_functions,
    .profiler_note = "",
};

}  // namespace zelvane::languages::ts
