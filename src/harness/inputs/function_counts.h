// Small shared steps around recorded cases: each function's passed and total counts after a
// comparison, the workspace packages the Node driver resolves with, the keys of recorded calls
// and the wording of the secret warning's entries.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/value.h"
#include "model/manifest.h"

namespace zelvane::harness {

/// The cases of one function or class name: how many matched, and how many were recorded.
struct FunctionCount {
  std::uint64_t passed = 0;
  std::uint64_t total = 0;
  friend bool operator==(const FunctionCount&, const FunctionCount&) = default;
};

/// The recorded lines per "fn" (else "class") name, taken a line at a time as cases.jsonl is read.
class RecordedNameCounts {
 public:
  /// Takes one line (a trailing `\r` dropped; an empty line carries no case). A line that does
  /// not parse is kept as the error `counts` throws, and nothing after it is counted.
  void add_line(std::string_view line);
  /// The counts in ascending name order. Throws the JSON parser's Error for the first line that
  /// did not parse.
  const std::map<std::string, std::uint64_t>& counts() const;

 private:
  std::map<std::string, std::uint64_t> counts_;
  std::exception_ptr failed_;
};

/// The counts per "fn" (else "class") name of the lines of `cases_text`, in ascending name
/// order, less the comparison's `mismatches`; names in `missing` passed none. Throws the JSON
/// parser's Error for a line that does not parse.
std::map<std::string, FunctionCount> per_function_counts(std::string_view cases_text,
                                                         std::span<const json::Value> mismatches,
                                                         std::span<const std::string> missing);

/// The same from counts already taken.
std::map<std::string, FunctionCount> per_function_counts(const RecordedNameCounts& recorded,
                                                         std::span<const json::Value> mismatches,
                                                         std::span<const std::string> missing);

/// The workspace packages of the manifest's language under its root as compact JSON, name to folder
/// (its `src` subfolder when there is one), keys ascending; "{}" when the listing fails.
std::string workspace_packages_json(const model::Manifest& manifest);

/// `value` in the canonical form of case keys: every number as a float (1 and 1.0 are one
/// value), object keys in ascending byte order, arrays element by element.
json::Value canonical_case_value(const json::Value& value);

/// The call key of a case: the compact JSON of [fn, args] in canonical form (finite numbers as
/// floats, object keys in ascending byte order; a missing member counts as null). Two cases with
/// equal keys call one function the same way. Empty when the key cannot be written.
std::string args_kwargs_key(const json::Value* fn, const json::Value* args);

/// Adds the key of each case's "fn" and "args" (missing as null) to `keys`.
void extend_fn_args_pairs(std::unordered_set<std::string>& keys,
                          std::span<const json::Value> cases);

/// One entry of the secret warning: a variable's name and the places its value was found.
struct SecretMention {
  std::string name;
  std::vector<std::string> places;
};

/// Appends "<name> (in <place>, ...)" per entry to `out`.
void describe_case_inputs(std::span<const SecretMention> entries, std::vector<std::string>& out);

}  // namespace zelvane::harness
