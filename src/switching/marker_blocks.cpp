/*
 * Builds and checks the marked lines that frame a unit's block in a source file, and tells from
 * the sources whether a unit is on. `scan_unit_blocks` pairs begin lines with end lines, and
 * `refuse_damaged_blocks` turns the faults it finds into one error. The functions that take a
 * crate folder read the unit manifest and go through the source files its exports name.
 * `unit_is_switched_on` asks `locate_unit_block` directly, so it raises no error about damaged
 * blocks.
 */
#include "switching/marker_blocks.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "paths/guarded_read.h"
#include "paths/relative_path.h"

namespace zelvane::switching {

std::pair<std::string, std::string> block_marker_lines(std::string_view leader,
                                                       std::string_view crate_name,
                                                       const std::filesystem::path& crate_dir,
                                                       const std::filesystem::path& source_folder) {
  // The folder in the disable command is relative to the source's folder: from /repo/src, the
  // crate /repo/rust/slugify-rs becomes ../rust/slugify-rs.
  return {
      fmt::format("{} {} {} is on. `zelvane disable {}` removes this block.", leader, kBeginMarker,
                  crate_name, paths::relative_module_path(source_folder, crate_dir)),
      fmt::format("{} {} {}", leader, kEndMarker, crate_name)};
}

BlockScan scan_unit_blocks(std::string_view text, std::string_view crate_name) {
  // The words after the name keep crate `u` from matching a begin line of `u-rs`. An end line has
  // nothing after the name, so it is matched at the end of the line instead.
  const std::string begin_pattern = fmt::format("{} {} is on.", kBeginMarker, crate_name);
  const std::string end_pattern = fmt::format("{} {}", kEndMarker, crate_name);
  BlockScan scan;
  std::optional<size_t> open_line;
  std::optional<size_t> first_block_line;
  size_t line_start = 0;
  // Goes on until no newline is left, so a last line without one is scanned too.
  for (size_t number = 1;; ++number) {
    const size_t newline = text.find('\n', line_start);
    const bool last = newline == std::string_view::npos;
    const std::string_view line =
        text.substr(line_start, last ? std::string_view::npos : newline - line_start);
    if (line.find(begin_pattern) != std::string_view::npos) {
      // The earlier begin line is the one at fault; the new one takes its place and may still find
      // its end line.
      if (open_line) {
        scan.faults.push_back(fmt::format("{}: begin line without its end line", *open_line));
      }
      open_line = number;
    } else if (trim_end(line).ends_with(end_pattern)) {
      if (!open_line) {
        scan.faults.push_back(fmt::format("{}: end line without its begin line", number));
      } else if (first_block_line) {
        scan.faults.push_back(fmt::format("{}: a second block (the first begins on line {})",
                                          *open_line, *first_block_line));
      } else {
        first_block_line = open_line;
      }
      open_line.reset();
    }
    if (last) break;
    line_start = newline + 1;
  }
  if (open_line) {
    scan.faults.push_back(fmt::format("{}: begin line without its end line", *open_line));
  }
  // A block is looked up only when there are no faults, so a result never holds both. Text without
  // marked lines gives neither.
  if (scan.faults.empty()) scan.block = locate_unit_block(text, crate_name);
  return scan;
}

void refuse_damaged_blocks(const std::filesystem::path& path, std::string_view text,
                           std::string_view crate_name) {
  const BlockScan scan = scan_unit_blocks(text, crate_name);
  if (scan.faults.empty()) return;
  std::string lines;
  for (const std::string& fault : scan.faults)
    lines += fmt::format("\n  {}:{}", display_path(path), fault);
  bail(
      "the marked block of {} in {} is damaged, so no file was changed:{}\nPut the block back "
      "as it was, or remove its remaining lines by hand, then run this again",
      crate_name, display_path(path), lines);
}

void refuse_damaged_unit_blocks(const std::filesystem::path& crate_dir) {
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Several exports often share a file; the set has each file read once, in sorted order.
  std::set<std::string> files;
  for (const model::ExportedFn& f : manifest.exports)
    files.insert(f.file);
  for (const std::string& file : files) {
    const paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    // A file that does not read as text is passed over, not treated as damaged.
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    refuse_damaged_blocks(manifest.root / file, read.text, manifest.crate_name);
  }
}

bool unit_is_switched_on(const std::filesystem::path& crate_dir) {
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  std::set<std::string> files;
  for (const model::ExportedFn& f : manifest.exports)
    files.insert(f.file);
  for (const std::string& file : files) {
    const paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind == paths::RepoTextRead::Kind::Text &&
        locate_unit_block(read.text, manifest.crate_name)) {
      return true;
    }
  }
  return false;
}

std::optional<bool> switch_state_for_report(bool wanted, const std::filesystem::path& crate_dir) {
  if (!wanted) return std::nullopt;
  return with_context([&] { return unit_is_switched_on(crate_dir); },
                      [] { return std::string("reading whether the unit is switched on"); });
}

}  // namespace zelvane::switching
