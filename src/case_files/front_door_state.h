// The front door state file `<repo>/rust/app/zelvane.json`: what the front door crate stands in
// for, the commands its parser knows, the units wired into it and whether it has been lifted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zelvane::app_record {

/// The schema every write puts into the file; reading accepts any text.
inline constexpr std::string_view kStateSchema = "zelvane/front-door@1";

/// What a front door stands in for.
enum class FrontDoorKind { Cli, Http, Library };

/// "cli", "http" or "library".
std::string_view kind_name(FrontDoorKind kind);

/// One unit crate wired into the front door.
struct WiredUnit {
  std::string name;
  std::string crate;
  std::string path;
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  std::string switch_;
  std::optional<std::string> unit;
  std::optional<std::string> shadow;
  std::vector<std::string> kept;

  friend bool operator==(const WiredUnit&, const WiredUnit&) = default;
};

/// One unit of a library front door's public API.
struct ApiUnit {
  std::string unit;
  std::string module;
  std::vector<std::string> exports;

  friend bool operator==(const ApiUnit&, const ApiUnit&) = default;
};

/// The whole state file.
struct State {
  std::string schema{kStateSchema};
  std::string name;
  std::vector<std::string> commands;
  std::vector<WiredUnit> units;
  bool lifted = false;
  FrontDoorKind kind = FrontDoorKind::Cli;
  std::vector<std::string> routes;
  std::vector<ApiUnit> api;

  friend bool operator==(const State&, const State&) = default;
};

/// `<root>/rust/app/zelvane.json`.
std::filesystem::path state_path(const std::filesystem::path& root);

/// The JSON forms, keys in declaration order, optional keys left out when absent or empty
/// (`lifted` when false, `kind` when `cli`).
json::Value to_json(const WiredUnit& unit);
json::Value to_json(const ApiUnit& unit);
json::Value to_json(const State& state);

/// The file's text: the pretty JSON of `state` and one line feed.
std::string state_text(const State& state);

/// Parses the file's text with the derived-record rules: required `schema`, `name` and
/// `commands` (and `name`, `crate`, `path`, `switch` of a unit; every member of an API unit),
/// unknown keys ignored, repeated keys refused, arrays read positionally. Throws Error with the
/// JSON reader's message ("missing field `commands` at line 1 column 30", "unknown variant
/// `server`, expected one of `cli`, `http`, `library`").
State parse_state(std::string_view text);

/// Reads `<root>/rust/app/zelvane.json`. Throws "reading {}: run `zelvane app front-door`
/// first" over the cause when it is missing or unreadable, "parsing {}" over the JSON error.
State read_front_door_manifest(const std::filesystem::path& root);

/// Writes `state` to `<root>/rust/app/zelvane.json` through `zelvane.json.<pid>.tmp` renamed
/// over it; on failure removes the temporary file and throws "writing {}" naming the target.
void write_front_door_state(const State& state, const std::filesystem::path& root);

}  // namespace zelvane::app_record
