// The functions of a masked port source: where each body lies and which names it calls.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::recording {

/// One `fn` with a body: the byte positions of its braces in the code (`body_end` is the code's
/// length when the body is never closed) and the names called in the body, its own left out.
struct PortFunction {
  std::string name;
  std::size_t body_start = 0;
  std::size_t body_end = 0;
  std::set<std::string> calls;
};

/// The functions of `code` (the masked code of `scan_port_markers`), in the order of their `fn`
/// keywords, nested ones included; declarations without a body are left out. Never fails.
std::vector<PortFunction> port_call_graph(std::string_view code);

}  // namespace zelvane::recording
