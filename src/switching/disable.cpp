/*
 * Switches a unit off by cutting its marked block out of the source files its manifest names.
 * disable_unit first reads and checks the files and collects the new texts in memory, then hands
 * them to apply_switch_changes in one go, so a block refused in a later file stops the run before
 * that call. While the block's text is still at hand, block_switches_function decides which
 * exports the report lists. disable_cli logs and prints that report.
 */
#include "switching/disable.h"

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
#include "switching/audit_entries.h"
#include "switching/marker_blocks.h"
#include "switching/write_changes.h"

namespace zelvane::switching {
namespace {

// The cast matters because std::isalnum is undefined for negative char values. "$" counts since it
// may be part of a JavaScript identifier.
bool is_ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// The text after the Python block's name list opener up to the first "]".
std::optional<std::string_view> python_name_list(std::string_view block) {
  // The result is a view into the block, so the file's text must outlive it. Without a closing "]"
  // the rest of the block is returned; without the opener the result is nullopt, which differs
  // from an empty list.
  constexpr std::string_view kOpener =
      "globals().update({name: getattr(native, name) for name in [";
  const size_t at = block.find(kOpener);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = block.substr(at + kOpener.size());
  return rest.substr(0, rest.find(']'));
}

}  // namespace

// Python names are searched with their quotes, so "parse" isn't found inside "parse_all".
// PowerShell answers true without looking at the block, so the caller must already have narrowed
// the exports to the block's file.
bool block_switches_function(Language language, std::string_view block,
                             const std::optional<std::string_view>& python_names,
                             std::string_view loader, std::string_view name) {
  switch (language) {
    case Language::Python:
      return python_names && python_names->find(fmt::format("\"{}\"", name)) != std::string::npos;
    case Language::PowerShell:
      return true;
    case Language::Ts:
    case Language::C:
    case Language::Go:
    case Language::Ruby:
    case Language::Java:
    case Language::Kotlin:
    case Language::Php:
    case Language::CSharp:
    case Language::Swift: {
      const std::string pattern = fmt::format("{} = {}.{}", name, loader, name);
      // One hit isn't enough: for parse, "reparse = L.parse" contains the pattern but is preceded
      // by an identifier character, so the search goes on from the next position.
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
  }
  return false;
}

Switched disable_unit(const std::filesystem::path& crate_dir) {
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  Switched report = start_switch_report("disable", manifest.crate_name, false,
                                        codegen::unit_switch_variable(manifest.crate_name));
  const std::string loader = "__zelvane_" + codegen::rust_module_ident(manifest.crate_name);
  // The set visits a file once however many exports it has, and in sorted order, which is also the
  // order of report.files.
  std::set<std::string> files;
  for (const model::ExportedFn& f : manifest.exports)
    files.insert(f.file);
  std::vector<Change> changes;
  for (const std::string& file : files) {
    const std::filesystem::path path = manifest.root / file;
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) continue;
    std::optional<std::string> text = std::move(read.text);
    // Damaged markers must be refused before removal, which relies on finding where the block
    // starts and ends.
    refuse_damaged_blocks(path, *text, manifest.crate_name);
    std::optional<std::string> without = remove_unit_block(*text, manifest.crate_name);
    if (!without) continue;
    // Dereferenced unchecked: this relies on remove_unit_block having found the same block just
    // above.
    const BlockSpan span = *locate_unit_block(*text, manifest.crate_name);
    const std::string_view block =
        std::string_view(*text).substr(span.start, span.end - span.start);
    const std::optional<std::string_view> names = python_name_list(block);
    for (const model::ExportedFn& f : manifest.exports) {
      if (f.file != file) continue;
      if (!block_switches_function(manifest.language, block, names, loader, f.name)) continue;
      // Exports that share a name, in one file or in several, are reported once, at their first
      // place.
      if (std::find(report.functions.begin(), report.functions.end(), f.name) ==
          report.functions.end()) {
        report.functions.push_back(f.name);
      }
    }
    // block and names are views into text, so it may be moved only now that the loop over the
    // exports is done.
    changes.push_back({path, std::move(*text), std::move(*without)});
    report.files.push_back(path);
  }
  return apply_switch_changes(crate, "disable", std::move(report), changes);
}

int disable_cli(const cli::Disable& command) {
  const Switched report = disable_unit(command.crate_dir);
  // Logged after disable_unit returns, so a switch that throws gets no entry here, while a unit
  // that was not on still gets one.
  audit_switch_entry(command.crate_dir, "disable", report, std::nullopt, false, {});
  if (command.json) {
    print_json(switched_json(report));
    return 0;
  }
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
