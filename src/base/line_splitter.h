// Lines out of a stream of blocks: a file read a block at a time costs no more memory than its
// longest line.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zelvane {

/// Cuts the blocks it is fed into the lines between newlines and hands each to `take`, the
/// newline left out and a `\r` before it kept. Only an unfinished line is held between blocks.
class LineSplitter {
 public:
  explicit LineSplitter(std::function<void(std::string_view)> take) : take_(std::move(take)) {}

  /// Takes the next block, handing over every line it finishes.
  void feed(std::string_view block);
  /// Hands over the last line when no newline ended it and it is not empty.
  void finish();

 private:
  std::function<void(std::string_view)> take_;
  std::string carry_;
};

}  // namespace zelvane
