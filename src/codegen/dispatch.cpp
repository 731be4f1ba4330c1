#include "codegen/dispatch.h"

#include <stdexcept>

#include "base/error.h"
#include "codegen/glue_row.h"

namespace zelvane::codegen {
namespace {

// The rows in value order; a language whose folder defines no row fails the link.
constexpr const GlueRow* kGlueRows[] = {
#define ZELVANE_GLUE_ROW(value, folder) &languages::folder::kGlueRow,
    ZELVANE_LANGUAGES(ZELVANE_GLUE_ROW)
#undef ZELVANE_GLUE_ROW
};
// The enum value is used as an unchecked index, so the table must have exactly one row per
// language.
static_assert(std::size(kGlueRows) == std::size(kLanguages));

}  // namespace

const GlueRow& glue_row(Language language) {
  return *kGlueRows[static_cast<std::size_t>(language)];
}

BindingEntries no_binding_entries(const model::Manifest& manifest, const model::PortScan&) {
  bail("no wrapper generator for {}", display_name(manifest.language));
}

std::string no_paragraph(const model::Manifest&) {
  return "";
}

std::vector<std::string> no_stale_shadows(const std::filesystem::path&, const model::Manifest&,
                                          const model::PortScan&) {
  return {};
}

const GlueRow& c_abi_glue_row() {
  for (const LanguageFacts& facts : kLanguageFacts)
    if (facts.bridge == model::BridgeKind::CAbi) return glue_row(facts.language);
  throw std::logic_error("no language is bridged through the C ABI");
}

BindingEntries language_binding_entries(const model::Manifest& manifest,
                                        const model::PortScan& scan) {
  return glue_row(manifest.language).binding_entries(manifest, scan);
}

}  // namespace zelvane::codegen
