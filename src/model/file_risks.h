// The result of scanning one source file: its imports, lines of code, risk lines by kind,
// runtimes, loops and parse errors.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/risk_kind.h"

namespace zelvane::model {

/// One import of a file, as written.
struct ImportRef {
  std::string specifier;
  /// An import of types only; never counted as an outside package or an unknown import.
  bool type_only = false;
  /// A run-time `require(...)` or `import(...)` call.
  bool dynamic = false;
  /// A name imported from a module, written as the module, a dot and the name (Python
  /// `from m import n`); like `type_only`, never counted as an outside package or an unknown
  /// import of its own.
  bool from_name = false;
};

/// A parameter that a function decodes from text inside its body.
struct DecodedInput {
  std::string function;
  std::string param;
  std::string decoder;
  std::uint32_t line = 0;
};

struct FileRisks {
  std::vector<ImportRef> imports;
  std::vector<DecodedInput> decoded_inputs;
  std::uint64_t loc = 0;
  /// For each kind met, the 1-based lines in the order noted (duplicates kept).
  std::map<RiskKind, std::vector<std::uint32_t>> risk_lines;
  std::set<Runtime> runtimes;
  std::uint64_t loops = 0;
  std::uint64_t parse_errors = 0;
  /// Where the first syntax error starts, 1-based (the column counts bytes); 0 when unknown.
  std::uint32_t parse_error_line = 0;
  std::uint32_t parse_error_column = 0;
};

/// A 0-based row as a 1-based line, saturating at the largest u32.
inline std::uint32_t line_of_row(std::uint64_t row) {
  return row >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(row + 1);
}

/// Appends `line` to the lines of `kind`.
inline void note_risk(FileRisks& risks, RiskKind kind, std::uint32_t line) {
  risks.risk_lines[kind].push_back(line);
}

}  // namespace zelvane::model
