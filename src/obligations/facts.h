// What a facts reader reports for one file to the obligations scan: the commands, flags,
// routes and environment reads it found, the places it could not enumerate, the outside
// packages it does not know and the detectors it used.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obligations/ledger.h"

namespace zelvane::obligations {

/// The kind byte of a fact; any other value is ignored by the scan.
inline constexpr std::uint8_t kFactCommand = 1;
inline constexpr std::uint8_t kFactFlag = 2;
inline constexpr std::uint8_t kFactRoute = 3;
inline constexpr std::uint8_t kFactEnv = 4;

/// One command, flag, route or environment read found in a file.
struct Fact {
  std::string name;
  std::optional<std::string> command;  // the command a flag belongs to
  std::optional<std::string> detail;
  std::uint32_t line = 0;  // 1-based
  std::uint8_t kind = 0;   // kFactCommand ... kFactEnv
};

/// A place of the file that the reader could not enumerate, for one family.
struct FamilyNote {
  std::string text;
  std::uint32_t line = 0;
  Family family = Family::Export;
};

/// An outside package that the file imports and that the reader does not know.
struct PackageUse {
  std::string name;  // as imported
  std::uint32_t line = 0;
};

/// A detector that a reader used, with the family it serves; ordered by family, then name.
using DetectorUse = std::pair<Family, std::string>;

/// What a facts reader reports for one file.
struct FactsReading {
  std::vector<Fact> facts;
  std::vector<FamilyNote> notes;
  std::vector<PackageUse> packages;
  std::set<DetectorUse> detectors;
};

/// A facts reader: given a file's root-relative path and its text, what the file offers. The
/// scan reads files side by side, so a reader may be called from several threads at once.
using FactsReader = std::function<FactsReading(std::string_view path, std::string_view text)>;

}  // namespace zelvane::obligations
