/*
 * Builds the block that makes a PowerShell script load its Rust wrapper, and finds the place for
 * it. The block dot-sources the wrapper, whose functions then replace the script's own of the same
 * names; it must therefore run after those definitions, which is why the offset is taken from the
 * syntax tree. Two environment variables can keep the original code in force when the script
 * loads.
 */
#include "languages/powershell/switching/switch_block.h"

#include <fmt/format.h>

#include "base/error.h"
#include "codegen/common/naming.h"
#include "languages/powershell/glue/bindings.h"
#include "paths/relative_path.h"
#include "syntax/grammar.h"
#include "syntax/syntax.h"

namespace zelvane::switching {
namespace {

// With both variables unset the condition holds and the wrapper loads. A wrapper that fails to
// load is ignored and the original functions stay, except in mode `new`, where the error is thrown
// again.
std::vector<std::string> powershell_block(const std::string& switch_var,
                                          const std::string& wrapper_path) {
  // A single-quoted PowerShell string writes a quote as two, so `it's.ps1` becomes `it''s.ps1`; a
  // lone quote would end the string early.
  std::string doubled;
  for (const char c : wrapper_path) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  return {
      fmt::format("if ($env:ZELVANE_MODE -ne 'old' -and $env:{} -ne 'original') {{", switch_var),
      "    try {",
      fmt::format("        . (Join-Path $PSScriptRoot '{}')", doubled),
      "    } catch {",
      "        if ($env:ZELVANE_MODE -eq 'new') { throw }",
      "    }",
      "}",
  };
}

}  // namespace

// PowerShell names ignore case, hence the `i` flag. The closing class wants `{`, `(` or a space
// after the name, so `Get-Slug` does not match `Get-SlugList`. A scoped form such as `function
// global:Get-Slug` does not match either.
std::string powershell_declaration_pattern(std::string_view escaped) {
  return fmt::format(R"((?mi)^\s*function\s+{}\s*[{{(\s])", escaped);
}

std::optional<size_t> powershell_insertion_offset(std::string_view text) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::PowerShell, std::string(text)));
  } catch (const Error&) {
    return std::nullopt;
  }
  std::optional<size_t> last_end;
  for (const TSNode top : syntax::node_children(tree->root())) {
    // Only statements directly under the root's lists count; a function nested in an `if` or in
    // another function is passed over.
    if (syntax::node_kind(top) != "statement_list") continue;
    for (const TSNode statement : syntax::node_children(top)) {
      if (syntax::node_kind(statement) != "function_statement") continue;
      const size_t end = ts_node_end_byte(statement);
      if (!last_end || end > *last_end) last_end = end;
    }
  }
  if (!last_end) return std::nullopt;
  // The search starts on the function's last byte, in case its node already takes in the newline.
  // For "function f {}\n" the end is 13, the search starts at 12, finds the newline at 13 and
  // gives 14.
  const size_t newline = text.find('\n', *last_end == 0 ? 0 : *last_end - 1);
  return newline == std::string_view::npos ? text.size() : newline + 1;
}

std::vector<std::string> powershell_block_body(const model::Manifest& manifest,
                                               const std::filesystem::path& crate,
                                               const std::filesystem::path& folder) {
  // The path must be relative to `folder`, because the block joins it to `$PSScriptRoot`, the
  // folder of the running script.
  return powershell_block(
      codegen::unit_switch_variable(manifest.crate_name),
      paths::relative_module_path(folder, crate / codegen::ps_wrapper_path(manifest)));
}

}  // namespace zelvane::switching
