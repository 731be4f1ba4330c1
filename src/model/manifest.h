// The unit manifest `<crate>/zelvane.json`: where a unit crate came from, how it is bound, the
// unit's exported surface and the comparison settings later runs keep applying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/exported_fn.h"
#include "model/language.h"

namespace zelvane::model {

/// The schema id a freshly bridged manifest carries.
inline constexpr std::string_view kBridgeSchema = "zelvane/bridge@1";

/// How a crate is bound to the original.
enum class BindingKind : std::uint8_t { Napi, Wasm, Pyo3, CAbi, Ffi };

/// What the bindings are for once the port is done.
enum class EndState : std::uint8_t { Replace, Bindings, Scaffold };

/// The global allocator of a crate with batches.
enum class Allocator : std::uint8_t { Mimalloc, RustyAlloc };

/// The names of each enum in their in-memory order: "napi", "wasm", "pyo3", "c-abi", "ffi";
/// "replace", "bindings", "scaffold"; "mimalloc", "rusty_alloc".
std::span<const std::string_view> binding_kind_names();
std::span<const std::string_view> end_state_names();
std::span<const std::string_view> allocator_names();

std::string_view binding_kind_name(BindingKind kind);
std::string_view end_state_name(EndState state);
std::string_view allocator_name(Allocator allocator);

/// An export that stays in the source language, with its reason.
struct JsOnly {
  std::string name;
  std::string file;
  std::uint32_t line = 0;
  std::string reason;
};

/// A batch class: one exported function run over many values of one parameter.
struct Batch {
  std::string function;
  std::string param;
};

/// The unit manifest. `root` is resolved against the crate folder when read; a relative root
/// keeps its text in `root_as_written`, which a save writes back.
struct Manifest {
  std::string schema = std::string(kBridgeSchema);
  std::filesystem::path root;
  std::string unit;
  Language language = Language::Ts;
  BindingKind kind = BindingKind::Napi;
  std::string crate_name;
  std::vector<ExportedFn> exports;
  std::vector<ExportedClass> classes;
  std::vector<JsOnly> js_only;
  std::vector<Batch> batches;
  Allocator allocator = Allocator::Mimalloc;
  std::optional<double> float_tolerance;
  bool ignore_key_order = false;
  bool messages = false;
  std::optional<EndState> end_state;
  /// Never written as a key.
  std::optional<std::string> root_as_written;
};

/// Where the unit's source is: its id as `analyze` writes it (escapes for a line feed, a
/// control character or a byte that is not UTF-8) turned back into the file's own name, below
/// `root`.
std::filesystem::path unit_path(const Manifest& manifest);

/// What `bridge` reports: the crate it wrote and what crosses into it.
struct Outcome {
  std::filesystem::path crate_dir;
  BindingKind kind = BindingKind::Napi;
  /// Paths relative to the crate folder, in write order.
  std::vector<std::string> files;
  /// The exports bridged: the functions by name, then the classes.
  std::vector<std::string> exports;
  /// How many of `exports`, from the first, are functions.
  std::size_t functions = 0;
  std::vector<std::string> notes;
};

/// What `refresh` reports: the names the regenerated bindings cover and the files it wrote.
struct Refreshed {
  std::vector<std::string> functions;
  std::vector<std::string> files;
  /// Generated files written for the old signatures and taken away, relative to the crate.
  std::vector<std::string> removed;
};

}  // namespace zelvane::model
