// The outcome of mapping a source language's type text into the bridge's type vocabulary: the
// bridge type, or the reason a value of that type cannot cross.
#pragma once

#include <string>
#include <utility>

namespace zelvane::model {

struct BridgeType {
  /// The bridge type ("int", "string[]", ...) when `ok`, else the reason it is refused.
  std::string text;
  bool ok = true;

  static BridgeType type(std::string text) { return {std::move(text), true}; }
  static BridgeType refused(std::string reason) { return {std::move(reason), false}; }
};

/// "{}[]" of an element type, "({})[]" when the element holds a space or "|".
inline std::string bridge_array_of(const std::string& element) {
  bool wrap = element.find_first_of(" |") != std::string::npos;
  return wrap ? "(" + element + ")[]" : element + "[]";
}

}  // namespace zelvane::model
