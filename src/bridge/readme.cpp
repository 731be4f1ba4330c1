/*
 * Builds the README text of a unit crate by filling a template with values from the manifest. The
 * lists of functions, classes and kept exports are rendered first and joined into one `sections`
 * value; an empty list adds nothing, not even a heading. A closing paragraph may follow the filled
 * template.
 */
#include "bridge/readme.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "base/embedded.h"
#include "bridge/dispatch.h"

namespace zelvane::bridge {
namespace {

using model::BindingKind;

// The language as the loop's comments name it.
std::string_view short_language_name(Language language) {
  return facts_of(language).short_name;
}

// What the crate is bridged with, and what `zelvane build` builds.
std::pair<std::string_view, std::string_view> kind_texts(BindingKind kind) {
  switch (kind) {
    case BindingKind::Napi:
      return {"napi-rs", "napi-rs module"};
    case BindingKind::Wasm:
      return {"wasm-bindgen", "wasm-bindgen module"};
    case BindingKind::Pyo3:
      return {"PyO3", "PyO3 module"};
    case BindingKind::CAbi:
      return {"the C ABI", "C library"};
    case BindingKind::Ffi:
      return {"a JSON dispatcher", "shared library"};
  }
  // Reached only by a value outside the enumerators; both texts are then empty.
  return {};
}

// Works for a record type with `name`, `file` and `line`. The items hold views, so the records
// must outlive the returned vector.
template <typename Record>
std::vector<ReadmeItem> items_of(const std::vector<Record>& records) {
  std::vector<ReadmeItem> items;
  items.reserve(records.size());
  for (const Record& record : records)
    items.push_back({record.name, record.file, record.line});
  return items;
}

}  // namespace

std::string readme_section(std::string_view title, std::span<const ReadmeItem> items) {
  if (items.empty()) return "";
  std::string out = fmt::format("## {}\n\n", title);
  for (const ReadmeItem& item : items)
    out += fmt::format("- `{}` (`{}:{}`)\n", item.name, item.file, item.line);
  out += "\n";
  return out;
}

std::string readme_text(const model::Manifest& manifest) {
  const std::string_view language = short_language_name(manifest.language);
  // The temporary item vectors live to the end of this statement, long enough for the spans passed
  // to `readme_section`, which returns text of its own.
  std::string sections = readme_section("Functions", items_of(manifest.exports)) +
                         readme_section("Classes", items_of(manifest.classes));
  if (!manifest.js_only.empty()) {
    sections += fmt::format("## Kept in {}\n\n", language);
    for (const model::JsOnly& kept : manifest.js_only)
      sections +=
          fmt::format("- `{}` (`{}:{}`): {}\n", kept.name, kept.file, kept.line, kept.reason);
    sections += "\n";
  }
  const std::string paragraph = no_shadow_paragraph(manifest);
  // The README has either the shadow command or the paragraph, never both: a non-empty paragraph
  // leaves `shadow_line` empty.
  const std::string_view shadow_line =
      paragraph.empty() ? "zelvane shadow .   # run both in the app, log mismatches\n" : "";
  const auto [bridged_with, build_the] = kind_texts(manifest.kind);
  return fill_template(Template::kBridgeReadmeMd, {{"crate_name", manifest.crate_name},
                                                   {"unit", manifest.unit},
                                                   {"bridged_with", bridged_with},
                                                   {"sections", sections},
                                                   {"language", language},
                                                   {"build_the", build_the},
                                                   {"shadow_line", shadow_line}}) +
         paragraph;
}

}  // namespace zelvane::bridge
