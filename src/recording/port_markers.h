// A light reading of a port's Rust sources: its files, their text with comments, strings and test
// items masked, the `// INFALLIBLE:` markers, and which functions call which.
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::recording {

/// A port file masked for scanning, with the 1-based lines whose `//` comment holds a marker.
/// A marker has a reason when the text after it holds at least three letters or digits.
struct PortMarkers {
  /// Comments removed, string literals emptied, `#[test]` and `#[cfg(test)]` items blanked;
  /// every line break kept.
  std::string masked;
  std::set<std::uint32_t> literal_with_reason;
  std::set<std::uint32_t> literal_bare;
  std::set<std::uint32_t> infallible_with_reason;
  std::set<std::uint32_t> infallible_bare;
};

/// One `fn` definition with a body: the byte offsets of its braces in the masked text (the end
/// of the text when unbalanced) and the names called in the body.
struct PortFnSpan {
  std::string name;
  std::size_t open = 0;
  std::size_t close = 0;
  std::set<std::string> calls;
};

/// The `.rs` files under `<crate>/src`, sorted by path, without the generated support files.
std::vector<std::filesystem::path> port_source_files(const std::filesystem::path& crate_dir);

/// The masked text and marker lines of a port file. Never fails.
PortMarkers scan_port_markers(std::string_view text, bool skip_tests = true);

/// The function definitions of a masked text, in text order. Declarations without a body are
/// left out. Never fails.
std::vector<PortFnSpan> port_call_graph(std::string_view masked);

}  // namespace zelvane::recording
