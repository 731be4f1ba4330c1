/*
 * Switches a unit off, but unless forced first checks that each block still holds exactly the
 * lines `enable` would write. The check recovers the function names from the block, has
 * unit_block_lines rebuild the block for those names, and compares the two line by line.
 * disable_unit does this for the files in turn and calls apply_switch_changes after the last, so
 * one edited block stops the whole switch. refuse_edited_unit_blocks runs the same comparison
 * without removing anything, and disable_command wraps the switch with clean-up, logging and
 * output.
 */
#include "switching/disable_command.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/console.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "json/print.h"
#include "paths/guarded_read.h"
#include "switching/leftovers.h"
#include "switching/marker_blocks.h"
#include "switching/switch_audit.h"
#include "switching/switch_on.h"
#include "switching/write_changes.h"

namespace zelvane::switching {
namespace {

// Decides where a name ends when assignments are searched, so "$" must count or a JavaScript name
// such as "$parse" would be cut short. The cast keeps negative char values out of std::isalnum.
bool is_ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The text after the Python block's name list opener up to the first "]".
std::optional<std::string_view> python_name_list(std::string_view block) {
  // Must match the text of the written block character for character; otherwise a Python block is
  // treated as one without a name list.
  constexpr std::string_view kOpener =
      "globals().update({name: getattr(native, name) for name in [";
  const size_t at = block.find(kOpener);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = block.substr(at + kOpener.size());
  return rest.substr(0, rest.find(']'));
}

// The names a block rebinds, in its order, exports or not: the Python name list, or the
// "{name} = {loader}.{name}" assignments of a TS/JS block. A unit bridged again since keeps
// the block it had.
std::vector<std::string> block_function_names(std::string_view block,
                                              const std::optional<std::string_view>& python_names,
                                              std::string_view loader) {
  std::vector<std::string> names;
  if (python_names) {
    // Quotes are taken in pairs. In `"parse", "format"` the first pair is at 0 and 6, giving
    // parse, and the search resumes at 7 and finds the next opening quote at 9. A quote without a
    // partner ends the list.
    for (size_t at = python_names->find('"'); at != std::string_view::npos;) {
      const size_t close = python_names->find('"', at + 1);
      if (close == std::string_view::npos) break;
      names.emplace_back(python_names->substr(at + 1, close - at - 1));
      at = python_names->find('"', close + 1);
    }
    return names;
  }
  // The search is anchored on the loader, since the names are not known yet. From each hit the
  // loops below widen left and right over identifier characters: "parse = L.parse;" gives parse on
  // both sides.
  const std::string assign = fmt::format(" = {}.", loader);
  for (size_t at = block.find(assign); at != std::string_view::npos;
       at = block.find(assign, at + 1)) {
    size_t start = at;
    while (start > 0 && is_ident_char(block[start - 1]))
      --start;
    size_t end = at + assign.size();
    while (end < block.size() && is_ident_char(block[end]))
      ++end;
    const std::string_view name = block.substr(start, at - start);
    // Unequal sides, as in "a = L.b", are not a rebinding of the form `enable` writes and are
    // skipped.
    if (name.empty() || name != block.substr(at + assign.size(), end - at - assign.size()))
      continue;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  }
  return names;
}

// The block's lines, without line breaks (a "\r" before one included) and without the mark of
// an added newline.
std::vector<std::string> block_lines(std::string_view block, bool newline_added) {
  std::vector<std::string> lines;
  // A final line break adds no empty last line: "a\n\nb\n" gives "a", "" and "b". Blank lines
  // inside the block are kept, so an added one counts as an edit.
  for (size_t start = 0; start < block.size();) {
    size_t end = block.find('\n', start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    // Lets a block in a file with CRLF line ends compare equal to the expected lines, which are
    // held without line breaks.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  // The mark stands at the end of the begin line and depends on the file, not on the unit, so it
  // is cut off before the comparison with wrote.begin.
  if (newline_added && !lines.empty() && lines.front().ends_with(kNewlineMark)) {
    lines.front().resize(lines.front().size() - kNewlineMark.size());
  }
  return lines;
}

// Refuses a block whose lines differ from those `enable` writes, naming each line of the file
// that is not among them and each written line that is gone: removing it would lose them.
void refuse_edited_block(const std::filesystem::path& path, std::string_view text,
                         const BlockSpan& span, const BlockLines& wrote) {
  const std::vector<std::string> found =
      block_lines(text.substr(span.start, span.end - span.start), span.newline_added);
  // The begin and end marker lines are compared too, so a changed marker line counts as an edit
  // like any other.
  std::vector<std::string> expected;
  expected.push_back(wrote.begin);
  expected.insert(expected.end(), wrote.body.begin(), wrote.body.end());
  expected.push_back(wrote.end);
  if (found == expected) return;
  // The longest common run of lines, so that a line added in the middle is named alone.
  const size_t n = found.size();
  const size_t m = expected.size();
  // common[i][j] is the greatest number of lines that found from i on and expected from j on share
  // in order, not necessarily adjacent. The extra row and column stay 0 for an exhausted side, and
  // filling runs backwards because each cell needs its neighbours at i + 1 and j + 1.
  std::vector<std::vector<size_t>> common(n + 1, std::vector<size_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = found[i] == expected[j] ? common[i + 1][j + 1] + 1
                                             : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  const size_t first_line =
      1 + static_cast<size_t>(
              std::count(text.begin(), text.begin() + static_cast<long>(span.start), '\n'));
  std::string lines;
  size_t i = 0;
  size_t j = 0;
  // Walks both lists along the longest match. On a tie the file's line goes first, so a replaced
  // line shows as "not written by enable" and then as "missing". Testing j == m before reading
  // common[i][j + 1] keeps the index within the row.
  while (i < n || j < m) {
    if (i < n && j < m && found[i] == expected[j]) {
      ++i;
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      lines += fmt::format("\n  {}:{}: not written by enable: {}", display_path(path),
                           first_line + i, found[i]);
      ++i;
    } else {
      // A missing line has no number of its own, so it gets that of the block line it should
      // precede, or of the line just after the block if none is left.
      lines +=
          fmt::format("\n  {}:{}: missing: {}", display_path(path), first_line + i, expected[j]);
      ++j;
    }
  }
  // The promise that no file was changed holds because disable_unit compares before it calls
  // apply_switch_changes. A new caller must keep that order.
  bail(
      "the marked block in {} is not what `enable` wrote, so no file was changed:{}\nMove "
      "your lines out of the block, or pass --force to remove the block with them",
      display_path(path), lines);
}

}  // namespace

bool python_block_switches(const std::optional<std::string_view>& python_names,
                           std::string_view name) {
  // The quotes are part of the search, so "parse" doesn't match an entry "parse_all". A block
  // without a name list switches nothing.
  return python_names && python_names->find(fmt::format("\"{}\"", name)) != std::string::npos;
}

bool ts_block_switches(std::string_view block, std::string_view loader, std::string_view name) {
  const std::string pattern = fmt::format("{} = {}.{}", name, loader, name);
  // Steps one character past a rejected hit, because a longer name such as "reparse = L.parse" may
  // come before the real assignment.
  for (size_t at = block.find(pattern); at != std::string_view::npos;
       at = block.find(pattern, at + 1)) {
    const size_t after = at + pattern.size();
    if ((at == 0 || !is_ident_char(block[at - 1])) &&
        (after >= block.size() || !is_ident_char(block[after]))) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> functions_switched_by_block(const model::Manifest& manifest,
                                                     const std::string& file,
                                                     std::string_view block) {
  // Must be built just as the block spells the loader, or no assignment in it is recognised.
  const std::string loader = "__zelvane_" + codegen::rust_module_ident(manifest.crate_name);
  const std::optional<std::string_view> names = python_name_list(block);
  std::vector<std::string> functions;
  for (const model::ExportedFn& f : manifest.exports) {
    if (f.file != file) continue;
    if (!block_switches_function(manifest.language, block, names, loader, f.name)) continue;
    // An export name that occurs twice in the manifest is returned once.
    if (std::find(functions.begin(), functions.end(), f.name) == functions.end()) {
      functions.push_back(f.name);
    }
  }
  return functions;
}

// Stops at the first edited block, taking files in sorted order, so later files are not reported
// in the same run.
void refuse_edited_unit_blocks(const std::filesystem::path& crate_dir) {
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  const std::string loader = "__zelvane_" + codegen::rust_module_ident(manifest.crate_name);
  std::set<std::string> files;
  for (const model::ExportedFn& f : manifest.exports)
    files.insert(f.file);
  for (const std::string& file : files) {
    const paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    const std::optional<BlockSpan> span = locate_unit_block(read.text, manifest.crate_name);
    const std::optional<std::string> without = remove_unit_block(read.text, manifest.crate_name);
    // Either result may be empty, and both are needed: the span to cut out the found lines, the
    // text without the block to rebuild the expected ones.
    if (!span || !without) continue;
    const std::string_view block =
        std::string_view(read.text).substr(span->start, span->end - span->start);
    // The expected block is rebuilt from the file as it reads without the block, and for the names
    // the block itself holds. Taking the names from the manifest would make an untouched block
    // look edited once the exports have changed.
    const BlockLines wrote =
        unit_block_lines(manifest, crate, file, *without,
                         block_function_names(block, python_name_list(block), loader));
    refuse_edited_block(manifest.root / file, read.text, *span, wrote);
  }
}

Switched disable_unit(const std::filesystem::path& crate_dir, bool force) {
  // The canonical path needs an existing directory; a failure is reported with the file context.
  // The same resolved path serves the manifest, the rebuilt block and the final write.
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  Switched report = start_switch_report("disable", manifest.crate_name, false,
                                        codegen::unit_switch_variable(manifest.crate_name));
  const std::string loader = "__zelvane_" + codegen::rust_module_ident(manifest.crate_name);
  std::set<std::string> files;
  for (const model::ExportedFn& f : manifest.exports)
    files.insert(f.file);
  std::vector<Change> changes;
  for (const std::string& file : files) {
    const std::filesystem::path path = manifest.root / file;
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    std::optional<std::string> text = std::move(read.text);
    // Runs whether or not force is set: force skips the comparison of lines, not the check for
    // damaged markers.
    refuse_damaged_blocks(path, *text, manifest.crate_name);
    std::optional<std::string> without = remove_unit_block(*text, manifest.crate_name);
    if (!without) continue;
    const BlockSpan span = *locate_unit_block(*text, manifest.crate_name);
    const std::string_view block =
        std::string_view(*text).substr(span.start, span.end - span.start);
    const std::optional<std::string_view> names = python_name_list(block);
    // The report lists exports found in the block, so a name the block rebinds that is no longer
    // exported is removed with it but not listed.
    for (const model::ExportedFn& f : manifest.exports) {
      if (f.file != file) continue;
      if (!block_switches_function(manifest.language, block, names, loader, f.name)) continue;
      if (std::find(report.functions.begin(), report.functions.end(), f.name) ==
          report.functions.end()) {
        report.functions.push_back(f.name);
      }
    }
    if (!force) {
      // Needs block and names, which are views into text, so it has to come before the move into
      // changes.
      const BlockLines wrote = unit_block_lines(manifest, crate, file, *without,
                                                block_function_names(block, names, loader));
      refuse_edited_block(path, *text, span, wrote);
    }
    changes.push_back({path, std::move(*text), std::move(*without)});
    report.files.push_back(path);
  }
  // Also called when no file held a block, with an empty list of changes.
  return apply_switch_changes(crate, "disable", std::move(report), changes);
}

int disable_command(const cli::Disable& command) {
  // These two calls precede disable_unit, so they take effect even when it then refuses a block.
  // The audit entry below is written only after the switch has returned.
  remove_switch_leftovers(command.crate_dir);
  record_unlogged_switch(command.crate_dir, "disable");
  const Switched report = disable_unit(command.crate_dir, command.force);
  audit_switch_entry(command.crate_dir, "disable", report, std::nullopt, false, {});
  if (command.json) {
    print_json(switched_json(report));
    return 0;
  }
  // No files in the report means no block was found. This has to be tested on files, since a
  // removed block may have named no current export and leave functions empty.
  if (report.files.empty()) {
    print_out(fmt::format("{} was not on; nothing changed\n", report.crate_name));
    return 0;
  }
  std::string out = fmt::format("Off: {} {} in the original again\n", join(report.functions, ", "),
                                report.functions.size() == 1 ? "runs" : "run");
  for (const std::filesystem::path& file : report.files)
    out += fmt::format("  {}\n", display_path(file));
  print_out(out);
  return 0;
}

}  // namespace zelvane::switching
