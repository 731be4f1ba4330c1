// What the generated batch test is rendered from: the recorded material all batch entries of a
// crate share, and one batch entry with a custom index resolved against the port.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "model/language.h"

namespace zelvane::diffing {

struct BatchCheckInputs {
  std::string crate_lib;
  std::optional<double> float_tolerance;
  bool ignore_key_order = false;
  bool messages = false;
  Language language = Language::Ts;
  std::vector<json::Value> cases;  // cases.jsonl, in file order
  std::vector<json::Value>
      known_diffs;  // known-diffs.jsonl; a position is a known-difference number
};

struct BatchTestSpec {
  std::string function;
  std::string index;  // the index type's path below the crate's `port` module
  std::string item_type;
  size_t item_position = 0;
  std::vector<std::pair<std::string, std::string>> params;  // name, Rust type text
  std::string result_type;
  bool index_has_rank = false;
  std::optional<std::vector<std::string>> recorded_params;
  bool port_uses_json = false;
};

/// Whether values of `type` lose the JavaScript marker escapes before they become literals.
bool convert_markers(const BatchCheckInputs& inputs, const BatchTestSpec& spec,
                     std::string_view type);

}  // namespace zelvane::diffing
