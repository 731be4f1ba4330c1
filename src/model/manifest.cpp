/*
 * Maps the manifest's enums to their texts by using the enum value as an index, and hands out the
 * same tables as spans, so listed and single names cannot differ.
 */
#include "model/manifest.h"

#include <array>

#include "base/path_text.h"

namespace zelvane::model {
namespace {

// Order must follow BindingKind: CAbi has value 3 and so reads "c-abi". The lookups check no
// bounds.
constexpr std::array<std::string_view, 5> kBindingKinds = {"napi", "wasm", "pyo3", "c-abi", "ffi"};
constexpr std::array<std::string_view, 3> kEndStates = {"replace", "bindings", "scaffold"};
constexpr std::array<std::string_view, 2> kAllocators = {"mimalloc", "rusty_alloc"};

}  // namespace

std::span<const std::string_view> binding_kind_names() {
  return kBindingKinds;
}

std::span<const std::string_view> end_state_names() {
  return kEndStates;
}

std::span<const std::string_view> allocator_names() {
  return kAllocators;
}

std::string_view binding_kind_name(BindingKind kind) {
  return kBindingKinds[static_cast<std::size_t>(kind)];
}

std::string_view end_state_name(EndState state) {
  return kEndStates[static_cast<std::size_t>(state)];
}

std::string_view allocator_name(Allocator allocator) {
  return kAllocators[static_cast<std::size_t>(allocator)];
}

std::filesystem::path unit_path(const Manifest& manifest) {
  // The unit id is unescaped before the join, because the escaped text may differ from the name on
  // disk.
  return manifest.root / unescape_path_text(manifest.unit);
}

}  // namespace zelvane::model
