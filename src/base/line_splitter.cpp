/*
 * Cuts blocks at each newline and passes the pieces on as views into the block, copying only a
 * line that crosses blocks, which is joined in `carry_`.
 */
#include "base/line_splitter.h"

namespace zelvane {

void LineSplitter::feed(std::string_view block) {
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    if (end == std::string_view::npos) {
      carry_.append(block);
      return;
    }
    if (carry_.empty()) {
      take_(block.substr(0, end));
    } else {
      carry_.append(block.substr(0, end));
      // This view points into `carry_`, so it holds only until the clear below.
      take_(carry_);
      carry_.clear();
    }
    block.remove_prefix(end + 1);
  }
}

void LineSplitter::finish() {
  if (carry_.empty()) return;
  take_(carry_);
  carry_.clear();
}

}  // namespace zelvane
