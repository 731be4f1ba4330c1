/*
 * Builds the Go driver programs that exercise a unit, one over the original package and one over
 * the Rust wrapper, and offers the helpers that start them. build_go_drivers locates the unit's
 * module, writes a small driver module (go.mod, go.sum, main.go) into the side's own work folder
 * and runs `go build` there. The driver module reaches the code under test through a `replace`
 * line that points at a local folder. go_driver_command then prepares the built binary's
 * environment, and run_go_driver runs a command with the same failure report as the build.
 */
#include "harness/drivers/go/build.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "codegen/go/go_types.h"
#include "harness/common/protocol.h"
#include "harness/drivers/go/driver_source.h"
#include "json/write.h"
#include "lang/go/front_end.h"
#include "lang/go/package.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The host whose module paths carry the major version as a ".vN" suffix.
constexpr std::string_view kDotVersionHost = "gopkg.in/";

// Cargo turns dashes into underscores in library file names, so crate `my-unit` yields `my_unit`.
std::string crate_ident(const model::Manifest& manifest) {
  std::string ident = manifest.crate_name;
  std::replace(ident.begin(), ident.end(), '-', '_');
  return ident;
}

// Strips whole runs of double quotes from both ends, because go.mod allows a quoted module path;
// an unquoted value comes back as it was.
std::string unquoted(std::string value) {
  while (!value.empty() && value.front() == '"')
    value.erase(value.begin());
  while (!value.empty() && value.back() == '"')
    value.pop_back();
  return value;
}

// Runs a go command (in a scratch folder when it has none); throws "{label} failed ({}):\n{}"
// with the last 30 lines of standard error.
void run_go_command(const process::Command& command, std::string_view label) {
  // An error thrown while running the command gets the "running ..." context; a command that ran
  // and exited badly is reported by the bail below.
  const process::CapturedOutput output = with_context(
      [&] { return run_captured(command); }, [&] { return fmt::format("running {}", label); });
  if (output.status.success()) return;
  bail("{} failed ({}):\n{}", label, output.status.to_string(),
       stderr_last_lines(output.stderr, 30));
}

}  // namespace

// Walks up from the unit's folder and stops at the nearest go.mod, so a nested module wins over
// one that encloses it. The file's text is kept in the result because build_go_drivers later reads
// the `go` version from it.
GoModule find_go_module(const model::Manifest& manifest) {
  const fs::path unit_dir = codegen::go_unit_folder(manifest);
  for (fs::path folder = unit_dir;; folder = folder.parent_path()) {
    const fs::path go_mod = folder / "go.mod";
    std::error_code ec;
    if (fs::exists(go_mod, ec)) {
      std::string text = paths::read_whole_regular_file(go_mod, paths::FinalLink::Follow);
      const std::optional<std::string> path = lang::go_module_path(text, "module");
      // A go.mod without a module line ends the search with an error; the walk does not go on to a
      // folder further up.
      if (!path) bail("no `module` line in {}", display_path(go_mod));
      return GoModule{folder, std::move(text), unquoted(*path)};
    }
    // Two end conditions: a relative path runs out of parents, while the parent of a root such as
    // `/` is the root itself and would loop forever.
    if (!folder.has_parent_path() || folder.parent_path() == folder)
      bail("no go.mod above {}", display_path(unit_dir));
  }
}

// Joins the module path and the unit's place below the module's folder. With module
// `example.com/m` in `/src` and the unit in `/src/a/b` the result is `example.com/m/a/b`.
std::string go_unit_import_path(const model::Manifest& manifest) {
  const GoModule module = find_go_module(manifest);
  std::string relative = fs::path(codegen::go_unit_folder(manifest))
                             .lexically_relative(module.folder)
                             .generic_string();
  // The unit sits in the module's own folder, so its import path is the bare module path with no
  // trailing slash.
  if (relative == ".") relative.clear();
  return relative.empty() ? module.path : fmt::format("{}/{}", module.path, relative);
}

// Derives a version whose major number agrees with the module path, since Go rejects a requirement
// where the two differ. `example.com/m/v3` gives `v3.0.0`, `gopkg.in/yaml.v2` gives `v2.0.0`, and
// `example.com/m` gives `v0.0.0`. The number needs no published release behind it, because the
// driver's go.mod replaces the dependency with a folder.
std::string go_dependency_version(std::string_view module_path) {
  std::string path(module_path);
  std::string_view separator = "/v";
  if (path.size() >= kDotVersionHost.size() && path.starts_with(kDotVersionHost)) {
    // The suffix follows the version, so it has to go first: `gopkg.in/x.v2-unstable` is read as
    // `gopkg.in/x.v2`. 9 is the length of `-unstable`.
    while (path.ends_with("-unstable"))
      path.resize(path.size() - 9);
    separator = ".v";
  }
  // The last separator counts. In `example.com/m/vault` it finds `/v` too, but the rest, `ault`,
  // is not a number and the path falls back to `v0.0.0`.
  const size_t at = path.rfind(separator);
  if (at == std::string::npos) return "v0.0.0";
  std::string_view digits = std::string_view(path).substr(at + separator.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // At most 18 digits fit an unsigned 64-bit number, so std::stoull below cannot overflow.
  if (digits.empty() || digits.size() > 18) return "v0.0.0";
  for (char c : digits)
    if (c < '0' || c > '9') return "v0.0.0";
  return fmt::format("v{}.0.0", std::stoull(std::string(digits)));
}

// The same dependency name appears in `require` and `replace`; the replacement has no version of
// its own because it is a folder. The folder is quoted so that a path with spaces stays one token.
std::string go_driver_mod_text(std::string_view driver_module, std::string_view go_version,
                               std::string_view dependency, std::string_view version,
                               const fs::path& dependency_folder) {
  return fmt::format("module {}\n\ngo {}\n\nrequire {} {}\n\nreplace {} => {}\n", driver_module,
                     go_version, dependency, version, dependency,
                     json::quote(dependency_folder.string()));
}

// GOWORK=off keeps a go.work file in a parent folder from changing how modules resolve. `-mod=mod`
// lets the go command complete go.mod by itself, which the generated file needs because it
// requires nothing but the direct dependency.
process::Command go_command_env() {
  process::Command command("go");
  command.set_env("GOWORK", "off");
  command.set_env("GOFLAGS", "-mod=mod");
  return command;
}

process::Command go_driver_command(const fs::path& crate_dir, const fs::path& driver) {
  process::Command command(driver.string());
  const char* path = std::getenv("PATH");
  const std::string release = (crate_dir / "target" / "release").string();
  // The crate's release folder comes first in the search path. With PATH unset or empty it stands
  // alone, since a trailing colon would add an empty entry, which means the current folder.
  command.set_env("PATH", path && *path ? release + ":" + path : release);
  return command;
}

fs::path build_go_drivers(const fs::path& crate_path, const model::Manifest& manifest,
                          GoSide side) {
  const fs::path crate_dir = paths::canonical_path(crate_path);
  const GoModule module = find_go_module(manifest);
  const bool original = side == GoSide::Original;
  // The two sides have separate folders, so building one leaves the other's sources and binary in
  // place.
  const fs::path folder = work_dir_of(crate_dir) / (original ? "go-original" : "go-rust");
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directories(folder); });

  const std::string wrapper = codegen::go_wrapper_import_path(manifest);
  const std::string dependency = original ? module.path : wrapper;
  const fs::path dependency_folder =
      original ? module.folder : paths::canonical_path(crate_dir / "go");
  // On the original side the module and the imported package can differ, because the unit may be a
  // subpackage; on the Rust side the wrapper path serves as both.
  const std::string import_path = original ? go_unit_import_path(manifest) : wrapper;
  // The driver takes over the language version of the unit's own module, on both sides, and falls
  // back to 1.21 when go.mod names none.
  const std::string go_version = lang::go_module_path(module.go_mod, "go").value_or("1.21");

  // The driver's module path lies below the dependency's. Go's rule for `internal` packages goes
  // by import path, so the driver may import `example.com/m/internal/x` as
  // `example.com/m/zelvane-driver`.
  paths::write_file_atomically(
      folder / "go.mod", go_driver_mod_text(dependency + "/zelvane-driver", go_version, dependency,
                                            go_dependency_version(dependency), dependency_folder));
  // The unit's checksums cover the modules it depends on in turn; a module without a go.sum is
  // fine and nothing is copied.
  if (auto sum = paths::read_regular_file(module.folder / "go.sum", paths::FinalLink::Follow))
    paths::write_file_atomically(folder / "go.sum", *sum);
  std::vector<std::string> sentinels;
  try {
    for (const lang::GoSentinelError& s :
         lang::go_sentinel_errors(codegen::go_package_sources(manifest)))
      sentinels.push_back(s.name);
  } catch (const Error&) {
    // A source that does not parse names no sentinels; the build reports the real fault.
  }
  paths::write_file_atomically(folder / "main.go",
                               go_driver_source(manifest, import_path, sentinels));

  const fs::path driver = folder / "driver";
  // Removed before the build, so a failed build cannot leave an older driver that passes for the
  // new one. On the Rust side the crate's static archive goes as well (`libmy_unit.a` for crate
  // `my-unit`), so the link below cannot take it from the release folder.
  std::vector<fs::path> stale{driver};
  if (!original) {
    const std::string ident = crate_ident(manifest);
    stale.push_back(crate_dir / "target" / "release" / ("lib" + ident + ".a"));
  }
  // A missing file is skipped, but one that exists and cannot be removed stops the build.
  for (const fs::path& path : stale) {
    std::error_code ec;
    if (fs::exists(path, ec))
      with_context([&] { fs::remove(path); },
                   [&] { return fmt::format("removing {}", display_path(path)); });
  }
  // The build runs inside the driver's folder, where `.` is the driver's own package.
  process::Command build = go_command_env();
  build.args_from({"build", "-o"}).arg(driver).arg(".").current_dir(folder);
  // Go can turn cgo off by default, for instance when cross-compiling, so the Rust side asks for
  // it explicitly.
  if (!original) build.set_env("CGO_ENABLED", "1");
  run_go_command(build, original ? "go build (driver over the original package)"
                                 : "go build (driver over the Rust wrapper)");
  return driver;
}

// Reduces the inputs to their `fn` and `args`, in the same order and number; other fields are
// dropped, and a missing one becomes a default json::Value.
std::vector<json::Value> go_record_inputs(std::span<const json::Value> inputs) {
  std::vector<json::Value> out;
  out.reserve(inputs.size());
  for (const json::Value& input : inputs) {
    const json::Value* fn = input.find("fn");
    const json::Value* args = input.find("args");
    out.emplace_back(
        json::Object{{"fn", fn ? *fn : json::Value()}, {"args", args ? *args : json::Value()}});
  }
  return out;
}

// Gives callers outside this namespace block the checked run: a non-zero exit throws with the end
// of standard error.
void run_go_driver(const process::Command& command, std::string_view label) {
  run_go_command(command, label);
}

}  // namespace zelvane::harness
