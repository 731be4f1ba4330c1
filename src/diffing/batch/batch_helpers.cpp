/*
 * Joins embedded Rust templates into one helper source text, with the flags of the request
 * choosing which are appended.
 */
#include "diffing/batch/batch_helpers.h"

#include <string_view>

#include "base/embedded.h"

namespace zelvane::diffing {
namespace {

void append_block(std::string& out, std::string_view block) {
  if (block.empty()) return;
  // The text so far already ends with a line break, so one more makes the empty line between
  // blocks; the first block gets none.
  if (!out.empty()) out += '\n';
  out += block;
  if (!out.ends_with('\n')) out += '\n';
}

}  // namespace

std::string batch_test_helpers(const BatchHelperBlocks& blocks) {
  std::string out;
  append_block(out, template_text(Template::kDiffingBatchBaseHelpersRs));
  if (blocks.errors) {
    append_block(out, template_text(Template::kDiffingBatchErrorHelpersRs));
    // Empty sentinels add nothing, and sentinels are written only together with the error helpers.
    append_block(out, blocks.go_sentinels);
  }
  if (blocks.rank) append_block(out, template_text(Template::kDiffingBatchRankHelpersRs));
  if (blocks.json != JsonHelpers::None) {
    append_block(out, template_text(blocks.json == JsonHelpers::Unbounded
                                        ? Template::kDiffingBatchJsonParseUnboundedRs
                                        : Template::kDiffingBatchJsonParsePlainRs));
    append_block(out, template_text(Template::kDiffingBatchValueMatchesRs));
  }
  return out;
}

}  // namespace zelvane::diffing
