// The native module through which the Node diff driver maps the harness's shared progress files
// (shared_map.c), built with the program and embedded in it.
#pragma once

#include <string_view>

namespace zelvane::harness {

/// The bytes of the built module, a shared object node loads with `process.dlopen`.
std::string_view node_shared_map_module();

}  // namespace zelvane::harness
