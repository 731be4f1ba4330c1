// What a facts reader reports for one file to the obligations scan: the commands, flags,
// routes and environment reads it found, the places it could not enumerate, the outside
// packages it does not know and the detectors it used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obligations/ledger.h"

namespace zelvane::obligations {

/// The kind byte of a fact; any other value is ignored by the scan.
inline constexpr std::uint8_t kFactCommand = 1;
inline constexpr std::uint8_t kFactFlag = 2;
inline constexpr std::uint8_t kFactRoute = 3;
inline constexpr std::uint8_t kFactEnv = 4;

/// One command, flag, route or environment read found in a file.
struct Fact {
  std::string name;
  std::optional<std::string> command;  // the command a flag belongs to
  std::optional<std::string> detail;
  std::uint32_t line = 0;  // 1-based
  std::uint8_t kind = 0;   // kFactCommand ... kFactEnv
};

/// A place of the file that the reader could not enumerate, for one family.
struct FamilyNote {
  std::string text;
  std::uint32_t line = 0;
  Family family = Family::Export;
};

/// An outside package that the file imports and that the reader does not know.
struct PackageUse {
  std::string name;  // as imported
  std::uint32_t line = 0;
};

/// A detector that a reader used, with the family it serves; ordered by family, then name.
using DetectorUse = std::pair<Family, std::string>;

/// A module of the application mounted as a router in this file, such as
/// `app.use("/users", require("./routes/users"))`.
struct ModuleMount {
  std::string specifier;  // as written
  /// The paths the module is mounted at: from this file's application, or, when `relative`,
  /// from where this file's own exported router is mounted.
  std::vector<std::string> prefixes;
  bool relative = false;
  std::uint8_t style = 0;  // how a route path joins a prefix (the mounting server's kind)
  std::uint32_t line = 0;
  /// The caveat the reader gave because the mount was not followed; withdrawn once it is.
  std::optional<std::string> note;
  /// The name the mounted object has in the module (a Flask blueprint `bp` of `auth.py`); none
  /// when the module's whole export is mounted.
  std::optional<std::string> name;
  /// Served under the mounted module's own prefix (`FactsReading::own_prefix`) in place of
  /// `prefixes`: a Flask blueprint registered without a `url_prefix`.
  bool keeps_own_prefix = false;
  /// The mounting application is the object another module of the application exports under
  /// `parent_name` (a function's result when it ends in `kCalledExport`), as `const app =
  /// server.create()`: the mount holds only where that module's export is an application of a
  /// known framework, whose kind then gives `style`.
  std::optional<std::string> parent_specifier;
  std::optional<std::string> parent_name;
};

/// The start of a `ModuleMount::specifier` that names a Python module by the files it may be,
/// root-relative, one per line.
inline constexpr std::string_view kPythonModuleFiles = "python-module:";

/// The `ModuleMount::style` of a Flask blueprint registration: the prefix's trailing slashes
/// and the path's leading ones give way to one slash, and an empty path is the prefix itself.
inline constexpr std::uint8_t kFlaskMountStyle = 4;

/// A mount or export name ending in this stands for the router that a function of that name
/// returns (the module's whole export when the name is only this): `module.exports = (db) =>
/// { const router = express.Router(); ...; return router }` mounted as `app.use(router(db))`.
inline constexpr std::string_view kCalledExport = "()";

/// A name a file exports that stands for what another module of the application exports:
/// `router: require('./router')` in the object given to `module.exports`, or `export { users }
/// from './users'`.
struct ReExport {
  std::string name;
  std::string specifier;                // as written
  std::optional<std::string> imported;  // none: the module's whole export
};

/// A route fact of the router a file exports (`module.exports = router`), listed relative to
/// wherever another file mounts it.
struct ExportedRoute {
  std::string fact_name;  // the route fact's name: method, space, path
  std::string method;
  std::string path;
  std::uint32_t line = 0;
};

/// An object of another module of the application that a file runs when it is loaded or run as
/// a program: `from .cli import cli` and `cli()` under `if __name__ == "__main__":`.
struct ImportedRun {
  std::string module;  // as written, leading dots for a relative import
  std::string name;    // the object's name in that module
  std::uint32_t line = 0;
};

/// A caveat a reader gave because an object of the file is run nowhere in it, withdrawn once
/// another file of the application runs that object (an `ImportedRun` resolving to this file).
struct RunElsewhereNote {
  std::string name;  // the object's name in the module
  std::string text;  // the caveat, as given for every family in `families`
  std::uint32_t line = 0;
  std::vector<Family> families;
};

/// The start of a flag caveat about the arguments of one command alone, whose path follows up to
/// "`: " (`command `run`: context_settings may accept ...`): the flags of other commands, and
/// the options given before any command, are read as if it were not there.
inline constexpr std::string_view kCommandCaveatStart = "command `";

/// What a facts reader reports for one file.
struct FactsReading {
  std::vector<Fact> facts;
  std::vector<FamilyNote> notes;
  std::vector<PackageUse> packages;
  std::set<DetectorUse> detectors;
  /// Routers mounted from other files, and the routes of the router this file exports.
  std::vector<ModuleMount> module_mounts;
  bool exports_router = false;
  std::vector<ExportedRoute> exported_routes;
  /// The name of the exported router in the module, when mounts name it; and the caveat the
  /// reader gave because it is mounted nowhere in the file, withdrawn once a mount is followed
  /// (line 0: none).
  std::optional<std::string> export_name;
  std::uint32_t export_note_line = 0;
  std::string export_note;
  /// The prefix the exported router declares for itself (a Flask blueprint's `url_prefix`),
  /// which a mount with a prefix of its own replaces; `exported_routes` are without it.
  std::optional<std::string> own_prefix;
  /// The lines of the route facts that only name an endpoint (a Flask `add_url_rule` without a
  /// view): the view bound to that endpoint answers them, so such a route is dropped where
  /// another route of the repository lists the same method and path.
  std::vector<std::uint32_t>
      endpoint_route_lines;  /// The routes of static files (a Flask application's
                             /// `/static/<path:filename>`), by line,
  /// with the folder they serve relative to the file's own folder: listed only where that
  /// folder is in the repository, since without it every such request is answered "not found".
  std::vector<std::pair<std::uint32_t, std::string>> static_routes;
  /// The names this file exports from other modules, followed by mounts that name them.
  std::vector<ReExport> reexports;
  /// The exported router is an application (`express()`, `new Koa()`), not a router: what
  /// another file mounts on it is served at the mount's own paths. `export_style` is its
  /// `ModuleMount::style`.
  bool exports_application = false;
  std::uint8_t export_style = 0;
  /// The objects of other modules this file runs, and the caveats on its own objects that a run
  /// in another file settles.
  std::vector<ImportedRun> imported_runs;
  std::vector<RunElsewhereNote> run_elsewhere_notes;
};

/// A facts reader: given a file's root-relative path and its text, what the file offers. The
/// scan reads files side by side, so a reader may be called from several threads at once.
using FactsReader = std::function<FactsReading(std::string_view path, std::string_view text)>;

}  // namespace zelvane::obligations
