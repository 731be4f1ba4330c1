// The fixed Rust helpers written ahead of the rendered tests in the generated batch test file:
// report building and float comparison (always), error comparison per original language, the
// expected ranking, and the JSON helpers in a bounded or an unbounded nesting variant.
#pragma once

#include <string>

namespace zelvane::diffing {

/// How the JSON helpers parse nested JSON: not written, with the JSON library's nesting limit,
/// or with it switched off (the crate's JSON library then needs its "unbounded_depth" feature).
enum class JsonHelpers { None, Plain, Unbounded };

/// Which helper blocks a generated batch test needs.
struct BatchHelperBlocks {
  bool errors = false;
  /// Written right after the error helpers (the `GO_SENTINELS` table of a Go unit), or empty.
  std::string go_sentinels;
  bool rank = false;
  JsonHelpers json = JsonHelpers::None;
};

/// The Rust source of the helper blocks, in order: base, errors, rank, JSON. Each block ends
/// with a line break and blocks are separated by an empty line.
std::string batch_test_helpers(const BatchHelperBlocks& blocks);

}  // namespace zelvane::diffing
