/*
 * Repairs what a switch that was cut off leaves behind: stale temporary files beside the sources,
 * and a switch the audit log does not know of. For the latter, `record_unlogged_switch` compares
 * the marker blocks in the unit's sources with the last on or off entry in the log and adds an
 * entry if they disagree; the sources count as the truth and are not changed.
 * `record_unlogged_switches` does this for one crate or for a folder of crates. A manifest that
 * cannot be read quietly ends the repair of that unit.
 */
#include "switching/leftovers.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/error.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "ledgers/audit_entries.h"
#include "ledgers/audit_log.h"
#include "paths/atomic_write.h"
#include "paths/guarded_read.h"
#include "recording/recording_lock.h"
#include "switching/disable_command.h"
#include "switching/marker_blocks.h"
#include "switching/switch_audit.h"

namespace zelvane::switching {
namespace {

// Several exports can share a file; the set makes each file be visited once, in sorted order.
std::set<std::string> unit_files(const model::Manifest& manifest) {
  std::set<std::string> files;
  for (const model::ExportedFn& f : manifest.exports)
    files.insert(f.file);
  return files;
}

}  // namespace

void remove_switch_leftovers(const std::filesystem::path& crate_dir) {
  model::Manifest manifest;
  try {
    // The manifest names the source files, so without it there is nowhere to look for temporaries.
    manifest = bridge::read_unit_manifest(crate_dir);
  } catch (const Error&) {
    return;
  }
  for (const std::string& file : unit_files(manifest)) {
    for (const std::filesystem::path& removed :
         paths::remove_stale_temporaries(manifest.root / file)) {
      print_err(fmt::format("note: removed {}, left by a switch that was cut off\n",
                            display_path(removed)));
    }
  }
}

void record_unlogged_switch(const std::filesystem::path& crate_dir, std::string_view noticed_by) {
  try {
    std::error_code ec;
    // With the error code, a path that cannot be resolved ends the look here without an exception.
    const std::filesystem::path crate = std::filesystem::canonical(crate_dir, ec);
    if (ec) return;
    // The sources and the log are compared under the lock `enable` holds from before it writes
    // the sources until it has logged the switch, so a switch under way is never logged twice.
    // `log` only looks: it does not wait for a crate another command is changing.
    std::optional<recording::RecordingLockGuard> lock;
    if (noticed_by == "log") {
      recording::TriedRecordingLock tried = recording::try_lock_recording(crate);
      if (tried.held_elsewhere) return;
      lock = std::move(tried.guard);
    } else {
      lock = recording::lock_recording(crate);
    }
    const model::Manifest manifest = bridge::read_unit_manifest(crate);
    // The report starts as off, and one block in any of the unit's files turns it on.
    Switched shown = start_switch_report("enable", manifest.crate_name, false,
                                         codegen::unit_switch_variable(manifest.crate_name));
    for (const std::string& file : unit_files(manifest)) {
      const paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
      if (read.kind != paths::RepoTextRead::Kind::Text) continue;
      const BlockScan scan = scan_unit_blocks(read.text, manifest.crate_name);
      // A damaged block leaves the unit's state unclear, so nothing is logged, even if its other
      // files have sound blocks.
      if (!scan.faults.empty()) return;
      if (!scan.block) continue;
      shown.on = true;
      shown.files.push_back(manifest.root / file);
      // This view points into `read.text`, so it must not be kept beyond this pass of the loop.
      const std::string_view block = std::string_view(read.text).substr(
          scan.block->start, scan.block->end - scan.block->start);
      for (std::string& name : functions_switched_by_block(manifest, file, block)) {
        // Blocks in different files may name the same function; it is listed once, at its first
        // appearance.
        if (std::find(shown.functions.begin(), shown.functions.end(), name) ==
            shown.functions.end()) {
          shown.functions.push_back(std::move(name));
        }
      }
    }

    const auto prepared = ledgers::prepare_crate_entry(crate);
    if (!prepared) return;
    const ledgers::Log log = ledgers::read_audit_log(crate);
    bool logged_on = false;
    // The last on or off entry for this crate wins: on, off, on leaves true. Other kinds of change
    // are ignored, and a log with no entry for the crate counts as off.
    for (const ledgers::Entry& entry : log.entries) {
      if (entry.crate_dir != prepared->second.crate_dir) continue;
      if (entry.change == "on") logged_on = true;
      if (entry.change == "off") logged_on = false;
    }
    if (shown.on == logged_on) return;

    const std::string command = shown.on ? "enable" : "disable";
    const std::string note = fmt::format(
        "recorded by `zelvane {}`: the sources show {} switched {} but the log had no entry for "
        "it (a switch cut off before it was logged)",
        noticed_by, manifest.crate_name, shown.on ? "on" : "off");
    if (!shown.on) shown.functions.clear();
    // The block does not tell which options the switch was made with, so the entry claims neither
    // a selection nor force.
    audit_switch_entry(crate, command, shown, std::nullopt, false, {note});
    if (noticed_by != "log") print_err(fmt::format("note: {}\n", note));
  } catch (const std::exception&) {
    // Only a look: the command that asked goes on either way.
  }
}

void record_unlogged_switches(const std::filesystem::path& path, std::string_view noticed_by) {
  std::error_code ec;
  // A path that holds `zelvane.json` is itself a crate; otherwise the direct children of its
  // `rust` folder are searched.
  if (std::filesystem::is_regular_file(path / "zelvane.json", ec)) {
    record_unlogged_switch(path, noticed_by);
    return;
  }
  std::vector<std::filesystem::path> crates;
  // A missing `rust` folder sets `ec`, so the loop does not run and no crate is looked at.
  for (std::filesystem::directory_iterator it(path / "rust", ec), end; !ec && it != end;
       it.increment(ec)) {
    // A separate error code, so that one entry that cannot be examined does not end the loop
    // through `ec`.
    std::error_code kind;
    if (std::filesystem::is_regular_file(it->path() / "zelvane.json", kind)) {
      crates.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting makes crates be handled, and notes printed, in the
  // same order on each run.
  std::sort(crates.begin(), crates.end());
  for (const std::filesystem::path& crate : crates)
    record_unlogged_switch(crate, noticed_by);
}

}  // namespace zelvane::switching
