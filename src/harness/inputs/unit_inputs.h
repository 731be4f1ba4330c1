// The complete input list of one run over a unit's original: generated argument lists and
// edge variants per export, scenarios per ported class, the `--inputs` lines, and variants of
// string arguments that hold nested data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "harness/inputs/case_inputs.h"
#include "json/value.h"
#include "model/exported_fn.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The operations on strings that hold nested data (JSON text, base64 of JSON text), which the
/// recording layer owns and hands down. Without them no nested-data variants are made.
struct NestedOps {
  /// Whether `text` holds nested data.
  std::function<bool(std::string_view text)> holds_nested;
  /// Up to `limit` distinct variants of `text`, each with one change inside the nested value,
  /// in a fixed order.
  std::function<std::vector<std::string>(std::string_view text, bool pinned, std::size_t limit)>
      variants;
  /// One random variant of `text` drawn with `state`, or none.
  std::function<std::optional<std::string>(std::string_view text, bool pinned,
                                           std::uint64_t& state)>
      random_variant;
};

/// The record options the input list depends on.
struct UnitInputOptions {
  /// The unit crate; `pinned.json` is looked up there.
  std::filesystem::path crate_dir;
  /// Generated cases per function.
  std::uint64_t count = 0;
  /// `record --inputs`.
  std::optional<std::filesystem::path> inputs;
  /// `record --module` (TS/JS units).
  std::optional<std::filesystem::path> module;
  /// The nested-data operations; none leaves the nested-data variants out.
  const NestedOps* nested = nullptr;
  /// Keep the texts of the `--inputs` lines for a driver that reads them as they are
  /// (`UnitInputs::texts`).
  bool keep_line_texts = false;
  /// Given, the `--inputs` lines go to it as they are checked (`read_case_input_lines`) when
  /// they are the whole list: no case is generated before them or made from them after.
  CheckedLines checked_lines;
  /// Given with `lines_as_texts`, the lines kept as texts go to it in place of `checked_lines`,
  /// as pieces of the list.
  CheckedList checked_list;
  /// Keep the `--inputs` lines as texts (`UnitInputs::lines`) when they are the whole list.
  bool lines_as_texts = false;
};

/// The input list of a unit and what the record summary reports about it.
struct UnitInputs {
  std::vector<CaseInput> cases;
  /// With `lines_as_texts`, the `--inputs` lines as texts when they are the whole list (`cases`
  /// then holds none); otherwise empty.
  CaseList lines;
  /// With `keep_line_texts`, one per case: the `driver_line_text` of an `--inputs` line, empty
  /// for every other case; otherwise none.
  std::vector<std::string> texts;
  /// Exports whose string parameters got the regex trap strings.
  std::vector<std::string> regex_functions;
  /// TS/JS: "<export> (`param`, ...)" per export that decodes one of its own parameters.
  std::vector<std::string> decoded;
  std::uint64_t edge_variants_added = 0;
  std::uint64_t nested_added = 0;
};

/// The inputs of one run: seed 0 for `record` (edge variants and the `--inputs` lines added),
/// a non-zero seed for fuzz and held-out runs (`recorded` then feeds the nested-data variants).
/// Writes nothing and starts no process. Throws Error when a module path cannot be made or the
/// inputs file is refused.
UnitInputs generate_unit_inputs(const UnitInputOptions& options, const model::Manifest& manifest,
                                std::uint64_t seed, std::span<const json::Value> recorded);

/// Up to `count` distinct argument lists for `fn`, in the order first drawn, from at most
/// `count` * 20 draws with the state seeded from `seed` and the function's name.
std::vector<json::Array> generate_function_args(const model::ExportedFn& fn, std::uint64_t count,
                                                std::span<const model::TypeDecl> declarations,
                                                std::uint64_t seed);

}  // namespace zelvane::harness
