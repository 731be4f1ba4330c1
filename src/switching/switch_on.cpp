/*
 * Switches a unit on by planning every edit in memory and writing only at the end. enable_unit
 * resolves the crate, refuses unsupported units and unknown names, then works out a new text for
 * each source file from that file without the unit's earlier block. The built module is probed
 * once with the functions of all files together, and only after that do the collected changes go
 * to apply_switch_changes. A refusal at any earlier step therefore leaves the sources as they
 * were. What differs by language comes from the switch row and the dispatch helpers.
 */
#include "switching/switch_on.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "base/error.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "harness/common/protocol.h"
#include "paths/guarded_read.h"
#include "paths/relative_path.h"
#include "process/process.h"
#include "switching/dispatch.h"
#include "switching/marker_blocks.h"
#include "switching/switch_row.h"
#include "switching/write_changes.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::switching {
namespace {

std::string_view comment_leader(Language language) {
  return language == Language::Ts ? "//" : "#";
}

std::string unknown_names_refusal(const model::Manifest& manifest,
                                  const std::vector<std::string>& unknown) {
  std::vector<std::string> exports;
  for (const model::ExportedFn& f : manifest.exports)
    exports.push_back(f.name);
  return fmt::format("unknown {} in {}: {} (exports: {})",
                     unknown.size() == 1 ? "export" : "exports", manifest.crate_name,
                     join(unknown, ", "), join(exports, ", "));
}

}  // namespace

// A unit for which module_probe returns nothing passes unchecked. Otherwise the child's exit
// status decides, and what it wrote to standard error becomes the reason in the refusal.
void probe_rust_module(const model::Manifest& manifest, const std::filesystem::path& crate,
                       const std::vector<std::string>& functions) {
  std::optional<ModuleProbe> probe = module_probe(manifest, crate, functions);
  if (!probe) return;
  process::Command& command = probe->command;
  const std::string& label = probe->label;
  // A mode set in the user's shell must not reach the child: the answer has to depend on the
  // module, not on the mode in force.
  command.remove_env("ZELVANE_MODE");
  const process::CapturedOutput out = with_context(
      [&] { return process::run_with_capture(command, process::kShortRunTimeout); },
      [&] {
        return fmt::format("loading the Rust module {} to check it before switching on", label);
      });
  // This exit code has to be looked at before the general failure below, which would tell the user
  // to build the crate when the fix is another one.
  if (probe->runtime_exit && out.status.code() == probe->runtime_exit) {
    bail("{}: {}", trim(utf8_lossy(out.stderr)), probe->runtime_fix);
  }
  if (!out.status.success()) {
    bail(
        "the Rust module does not load, so every caller would keep running the original while "
        "this said it was on: {}. Build it first: `zelvane build {}`",
        trim(utf8_lossy(out.stderr)), harness::shell_quote_path(crate));
  }
}

bool enable_supported(const model::Manifest& manifest) {
  return switch_row(manifest.language).switches_in_place(manifest.kind);
}

std::optional<std::string> enable_unsupported_reason(const model::Manifest& manifest,
                                                     const std::filesystem::path& crate_dir) {
  if (enable_supported(manifest)) return std::nullopt;
  constexpr std::string_view kInPlace =
      "`enable` switches TS/JS, Python and PowerShell ports in place";
  const std::string_view language = display_name(manifest.language);
  // Each refusal points to what the unit's language has instead: its shadow module with the
  // switch that module reads, or, where there is no shadow module, how to call the port.
  if (manifest.language != Language::Python && manifest.kind == model::BindingKind::CAbi) {
    // This comes before the language's own refusal, so a TypeScript unit with a C ABI port gets
    // the same advice as a C unit, under its own language name. Python is let through to the steps
    // below.
    return fmt::format(
        "{}; for {} use the shadow module (`zelvane shadow`): compile the original with the -D "
        "flags in shadow/flags.txt, build the crate with --features shadow, and link all three",
        kInPlace, language);
  }
  // A language's own wording wins over the general sentence below. The crate folder goes along
  // because a refusal may name a file in it, as PHP's does with its wrapper.
  if (std::optional<std::string> refusal = language_enable_refusal(manifest, crate_dir, kInPlace))
    return refusal;
  return fmt::format(
      "{}; for {} use the shadow module (`zelvane shadow`), imported where the app imported the "
      "original, and ZELVANE_MODE=old|shadow|new",
      kInPlace, language);
}

bool has_plain_declaration(std::string_view text, std::string_view name, Language language) {
  // The name is matched literally: unescaped, the dot in "a.b" would also accept "axb".
  const std::string escaped = Regex::escape(name);
  const std::optional<std::string> pattern = plain_declaration_pattern(language, escaped);
  if (!pattern) return false;
  try {
    return Regex(*pattern).is_match(text);
  } catch (const Error&) {
    // A pattern that cannot be used counts as no plain declaration, so the function is not taken
    // for one that a block can rebind.
    return false;
  }
}

BlockLines unit_block_lines(const model::Manifest& manifest, const std::filesystem::path& crate,
                            const std::string& file, std::string_view base,
                            const std::vector<std::string>& functions) {
  const std::filesystem::path path = manifest.root / file;
  if (!path.has_parent_path()) bail("source file has no folder");
  // The crate path is already resolved, so the source's folder must be too, or a link on the way
  // would spoil the relative path between them. From /r/src to /r/rust/util-rs that path is
  // ../rust/util-rs.
  const std::filesystem::path folder =
      with_file_context(FileAction::Resolving, path.parent_path(),
                        [&] { return std::filesystem::canonical(path.parent_path()); });
  auto [begin, end] =
      block_marker_lines(comment_leader(manifest.language), manifest.crate_name, crate, folder);
  std::vector<std::string> body = block_body(manifest, crate, folder, file, base, functions);
  return {std::move(begin), std::move(body), std::move(end)};
}

Switched enable_unit(const std::filesystem::path& crate_dir,
                     const std::optional<std::vector<std::string>>& selection,
                     std::vector<std::string> caller_skipped) {
  const std::filesystem::path crate =
      with_file_context(FileAction::ResolvingUnitCrate, crate_dir,
                        [&] { return std::filesystem::canonical(crate_dir); });
  const model::Manifest manifest = bridge::read_unit_manifest(crate);
  if (std::optional<std::string> reason = enable_unsupported_reason(manifest, crate))
    bail("{}", *reason);

  const auto is_export = [&](std::string_view name) {
    return std::any_of(manifest.exports.begin(), manifest.exports.end(),
                       [&](const model::ExportedFn& f) { return f.name == name; });
  };
  // A set, so a name given twice counts once. Unknown names are all gathered before the refusal,
  // which then reports them together.
  std::set<std::string> selected;
  if (selection) {
    std::vector<std::string> unknown;
    for (const std::string& name : *selection) {
      if (is_export(name)) {
        selected.insert(name);
      } else {
        unknown.push_back(name);
      }
    }
    if (!unknown.empty()) bail("{}", unknown_names_refusal(manifest, unknown));
    std::set<std::string> all;
    for (const model::ExportedFn& f : manifest.exports)
      all.insert(f.name);
    // Every selected name is an export by now, so a smaller set means that one was left out.
    // Naming all the exports is no partial enable: Get-B, Get-A, Get-A counts as two of two.
    if (manifest.language == Language::PowerShell && selected.size() < all.size()) {
      bail(
          "partial enable (--only / --partial) is not supported for PowerShell units: "
          "dot-sourcing the wrapper rebinds every function in the file");
    }
  }

  // The exports by file, files in byte order, functions in manifest order.
  std::map<std::string, std::vector<std::string>> by_file;
  for (const model::ExportedFn& f : manifest.exports)
    by_file[f.file].push_back(f.name);

  std::vector<std::string> skipped;
  for (const model::JsOnly& kept : manifest.js_only)
    skipped.push_back(fmt::format("{}: kept in the original", kept.name));
  for (std::string& sentence : caller_skipped)
    skipped.push_back(sentence);
  if (selection) {
    for (const model::ExportedFn& f : manifest.exports) {
      if (selected.contains(f.name)) continue;
      // The colon keeps one name from passing for another that it begins: a sentence about
      // "parseAll: ..." does not decide "parse". An export the caller did decide is not listed a
      // second time.
      const std::string prefix = f.name + ":";
      const bool decided = std::any_of(caller_skipped.begin(), caller_skipped.end(),
                                       [&](const std::string& s) { return s.starts_with(prefix); });
      if (!decided) {
        skipped.push_back(fmt::format("{}: not selected (--only), kept in the original", f.name));
      }
    }
  }

  Switched report = start_switch_report("enable", manifest.crate_name, true,
                                        codegen::unit_switch_variable(manifest.crate_name));
  std::vector<Change> changes;
  for (const auto& [file, names] : by_file) {
    const std::filesystem::path path = manifest.root / file;
    // A source is read only inside the repository: never through a link that leaves it.
    paths::RepoTextRead read = paths::read_repo_text_file(manifest.root, file);
    if (read.kind != paths::RepoTextRead::Kind::Text) {
      // An absent file carries no reason from the read, so it gets the system's own error; both
      // kinds then name the path that was being read.
      Error error =
          read.kind == paths::RepoTextRead::Kind::Absent ? Error::os(ENOENT) : Error(read.reason);
      throw error.add_context(file_action_message(FileAction::Reading, path));
    }
    std::string text = std::move(read.text);
    // Damaged markers must stop the switch here, before the block they bound is looked for and cut
    // out.
    refuse_damaged_blocks(path, text, manifest.crate_name);
    const std::optional<std::string> removed = remove_unit_block(text, manifest.crate_name);
    // Everything below starts from the text without this unit's block, so enabling again replaces
    // the block instead of adding a second one.
    const std::string base = removed.value_or(text);

    std::vector<std::string> functions;
    for (const std::string& name : names) {
      if (selection && !selected.contains(name)) continue;
      if (has_plain_declaration(base, name, manifest.language) ||
          switches_export(manifest.language, file, base, name)) {
        functions.push_back(name);
      } else {
        skipped.push_back(
            fmt::format("{}: not a plain function declaration in {}, so callers keep the original",
                        name, file));
      }
    }
    // Nothing in this file is to be switched now. A block left from an earlier, wider enable comes
    // out; a file without one stays untouched.
    if (functions.empty()) {
      if (removed) {
        changes.push_back({path, text, base});
        report.files.push_back(path);
      }
      continue;
    }
    auto [begin, body, end] = unit_block_lines(manifest, crate, file, base, functions);
    // Declarations the block cannot rebind take the port themselves, in spans that go with it.
    const std::string rewritten = declarations_rewritten(manifest, file, base, functions);
    // The offset is taken in the rewritten text, since rewriting a declaration can move what
    // follows it.
    size_t offset = block_insertion_offset(manifest.language, file, rewritten);
    // The block goes after a byte order mark, never in front of it, and ends its lines as the
    // file does (as its first line does), so that the file keeps one kind of line end.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // An offset of 0 becomes 3 when the mark is there; an offset already beyond it stays.
    if (rewritten.starts_with(kBom)) offset = std::max(offset, kBom.size());
    const size_t first_newline = rewritten.find('\n');
    // The test for a position above 0 guards the look at the character before it when the file
    // opens with a line break. A file with no line break gets "\n".
    const std::string_view eol = first_newline != std::string::npos && first_newline > 0 &&
                                         rewritten[first_newline - 1] == '\r'
                                     ? "\r\n"
                                     : "\n";
    std::string new_text = rewritten.substr(0, offset);
    // At the end of a file whose last line is unterminated, the marker needs a line of its own.
    // The mark on the begin line records the added line break, so that disable can take it off
    // again and restore the file byte for byte.
    if (offset == rewritten.size() && !rewritten.empty() && !rewritten.ends_with('\n')) {
      new_text += eol;
      begin += kNewlineMark;
    }
    new_text += begin;
    new_text += eol;
    for (const std::string& line : body) {
      new_text += line;
      new_text += eol;
    }
    new_text += end;
    new_text += eol;
    new_text += rewritten.substr(offset);

    for (const std::string& name : functions)
      report.functions.push_back(name);
    // The comparison is with the text as read, old block included. A file already in the right
    // state is not rewritten, though its functions are still reported as on.
    if (new_text != text) {
      changes.push_back({path, std::move(text), std::move(new_text)});
      report.files.push_back(path);
    }
  }
  report.skipped = std::move(skipped);
  // This also stops a run whose only changes are removals of old blocks: with no function to
  // switch on, those blocks stay in place.
  if (report.functions.empty()) {
    bail("nothing to switch on in {}: {}", manifest.crate_name, join(report.skipped, "; "));
  }
  // The last check before writing covers the functions of every file at once, so one missing
  // function holds back all the files.
  probe_rust_module(manifest, crate, report.functions);
  return apply_switch_changes(crate, "enable", std::move(report), changes);
}

Switched enable_all_functions(const std::filesystem::path& crate_dir) {
  return enable_unit(crate_dir, std::nullopt, {});
}

}  // namespace zelvane::switching
