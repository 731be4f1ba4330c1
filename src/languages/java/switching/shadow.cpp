/*
 * Writes a unit's shadow classes in two passes. The first generates the sources from the manifest
 * and the functions scanned in `port.rs`, then resolves and checks each target; the second creates
 * folders and writes. A target refused in the first pass therefore leaves the disk untouched.
 * `targets` and `files` run in parallel, so index i means the same class in both.
 */
#include "languages/java/switching/shadow.h"

#include <system_error>
#include <vector>

#include "base/error.h"
#include "codegen/common/port_scan.h"
#include "languages/java/glue/shadow.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"

namespace zelvane::switching {

void write_java_shadow(const ShadowTarget& shadow, ShadowOutcome& outcome) {
  const std::filesystem::path& crate = shadow.crate;
  const model::Manifest& m = shadow.manifest;
  const std::string& switch_variable = shadow.switch_variable;
  // One shadow class per original class, in its package's folders under the crate's java/
  // folder or `--out`; every target is checked before any is written.
  const std::string port = paths::read_text_file(crate / "src" / "port.rs").value_or("");
  model::PortScan scan = codegen::scan_port_source(port);
  // Must come before the generator, which takes the scanned functions together with the manifest.
  codegen::match_port_names(m, scan.functions);
  const paths::CrateFileList files = codegen::java_shadow_source(m, scan.functions);
  // Also guarantees that `targets.front()` at the end has an element.
  if (files.empty()) bail("no class to shadow");
  const std::filesystem::path root = shadow.path_or(crate / "java");
  std::vector<std::filesystem::path> targets;
  for (const paths::CrateFile& file : files) {
    std::string_view relative = file.path;
    while (relative.starts_with("shadow/"))
      relative.remove_prefix(7);
    targets.push_back(root / relative);
    std::error_code ec;
    // Does not follow links, so a link counts as existing even when it leads nowhere, and is then
    // refused as not being a regular file.
    const std::filesystem::file_status status = std::filesystem::symlink_status(targets.back(), ec);
    if (!std::filesystem::exists(status)) continue;
    // A shadow class written before is written again; any other file is the user's.
    const std::optional<std::string> before =
        std::filesystem::is_regular_file(status)
            ? paths::read_regular_file(targets.back(), paths::FinalLink::Refuse)
            : std::nullopt;
    if (!before || before->find(codegen::kJavaShadowMark) == std::string::npos)
      bail("{} exists; remove it first or pass --out", display_path(targets.back()));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!targets[i].has_parent_path()) bail("no folder");
    refuse_crate_links(crate, targets[i]);
    std::filesystem::create_directories(targets[i].parent_path());
    write_module(crate, targets[i], insert_kill_switch(files[i].text, switch_variable), false);
  }
  outcome.path = targets.front();
}

}  // namespace zelvane::switching
