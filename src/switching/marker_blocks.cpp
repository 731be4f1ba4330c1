#include "switching/marker_blocks.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "paths/guarded_read.h"
#include "switching/relative_path.h"

namespace zelvane::switching {

std::pair<std::string, std::string> block_marker_lines(std::string_view leader,
                                                       std::string_view crate_name,
                                                       const std::filesystem::path& crate_dir,
                                                       const std::filesystem::path& source_folder) {
  return {fmt::format("{} {} {} is on. `zelvane disable {}` removes this block.", leader,
                      kBeginMarker, crate_name, relative_module_path(source_folder, crate_dir)),
          fmt::format("{} {} {}", leader, kEndMarker, crate_name)};
}

std::optional<BlockSpan> locate_unit_block(std::string_view text, std::string_view crate_name) {
  const std::string begin_pattern = fmt::format("{} {} is on.", kBeginMarker, crate_name);
  const std::string end_pattern = fmt::format("{} {}", kEndMarker, crate_name);
  std::optional<BlockSpan> span;
  size_t line_start = 0;
  while (true) {
    const size_t newline = text.find('\n', line_start);
    const bool last = newline == std::string_view::npos;
    const std::string_view line =
        text.substr(line_start, last ? std::string_view::npos : newline - line_start);
    if (!span) {
      if (line.find(begin_pattern) != std::string_view::npos) {
        span = BlockSpan{line_start, 0, line.ends_with(kNewlineMark)};
      }
    } else if (trim_end(line).ends_with(end_pattern)) {
      span->end = last ? text.size() : newline + 1;
      return span;
    }
    if (last) return std::nullopt;
    line_start = newline + 1;
  }
}

std::optional<std::string> remove_unit_block(std::string_view text, std::string_view crate_name) {
  const std::optional<BlockSpan> span = locate_unit_block(text, crate_name);
  if (!span) return std::nullopt;
  const std::string_view before = text.substr(0, span->start);
  const std::string_view after = text.substr(span->end);
  if (span->newline_added && span->end == text.size() && span->start > 0) {
    return std::string(before.substr(0, before.size() - 1));
  }
  if (span->newline_added) {
    // A block appended after this one now ends the file: the mark passes to it.
    const size_t newline = after.find('\n');
    const std::string_view first = after.substr(0, newline);
    if (first.find(kBeginMarker) != std::string_view::npos && !first.ends_with(kNewlineMark)) {
      std::string out(before);
      out += first;
      out += kNewlineMark;
      if (newline != std::string_view::npos) out += after.substr(newline);
      return out;
    }
  }
  std::string out(before);
  out += after;
  return out;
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
