/*
 * Writes a file's risk scan and its exported functions as plain text for golden files.
 * dump_function builds on dump_param for its parameter lines, so a change to the parameter format
 * shows up in both. Unset fields leave no trace, while the headings of the risk dump are written
 * even when nothing follows them.
 */
#include "support/lang_dump.h"

#include <fmt/format.h>

#include "model/risk_kind.h"

namespace zelvane::testing {

std::string dump_risks(const model::FileRisks& r) {
  std::string out = fmt::format("loc: {}\nloops: {}\nparse_errors: {}\nimports:\n", r.loc, r.loops,
                                r.parse_errors);
  for (const model::ImportRef& i : r.imports)
    out += fmt::format("  {}{}\n", i.specifier, i.from_name ? " (name)" : "");
  out += "risks:\n";
  for (const auto& [kind, lines] : r.risk_lines) {
    out += fmt::format("  {}: {}\n", model::risk_kind_name(kind), fmt::join(lines, ", "));
  }
  return out;
}

std::string dump_param(const model::Param& p) {
  // An optional parameter n of type number with default 3 becomes `n: number optional = 3`; the
  // order of the parts is fixed by the checks below.
  std::string out = fmt::format("{}: {}", p.name, p.ts_type);
  if (p.optional) out += " optional";
  if (p.default_value) out += fmt::format(" = {}", *p.default_value);
  if (p.keyword_only) out += " keyword-only";
  if (p.native_type) out += fmt::format(" native {}", *p.native_type);
  return out;
}

std::string dump_function(const model::ExportedFn& f, std::string_view indent) {
  std::string out =
      fmt::format("{}fn {} ({}:{}) -> {}{}{}\n", indent, f.name, f.file, f.line, f.returns,
                  f.is_async ? " async" : "", f.is_generator ? " generator" : "");
  // The caller's indent comes before the fixed two spaces, so a function nested under other output
  // keeps its details one level deeper than its header.
  for (const model::Param& p : f.params)
    out += fmt::format("{}  param {}\n", indent, dump_param(p));
  if (f.native_return) out += fmt::format("{}  native return: {}\n", indent, *f.native_return);
  if (f.prototype) out += fmt::format("{}  prototype: {}\n", indent, *f.prototype);
  if (f.blocker) out += fmt::format("{}  blocker: {}\n", indent, *f.blocker);
  if (!f.mutates.empty())
    out += fmt::format("{}  mutates: {}\n", indent, fmt::join(f.mutates, ", "));
  if (f.prints) out += fmt::format("{}  prints\n", indent);
  return out;
}

}  // namespace zelvane::testing
