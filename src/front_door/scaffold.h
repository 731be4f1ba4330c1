// `app front-door`: scaffolding the front door crate `rust/app` of a recorded command-line
// application, then building it and replaying the recorded cases against it.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_cases/case_views.h"
#include "case_files/front_door_state.h"
#include "front_door/cli_sources.h"
#include "json/value.h"
#include "model/app_cases.h"
#include "model/app_outcomes.h"

namespace zelvane::front_door {

/// The report of `app front-door`.
struct FrontDoorOutcome {
  std::filesystem::path dir;
  std::string binary;
  std::vector<std::string> commands;
  std::vector<std::string> routes;
  std::vector<app_record::ApiUnit> api;
  CommandFlags flags;
  std::vector<std::string> files;
  std::vector<std::string> notes;
  std::optional<model::ReplayOutcome> replay;
};

/// The JSON form of the report (`notes` left out when empty, `replay` null when none).
json::Value to_json(const FrontDoorOutcome& outcome);

/// The text `app front-door` prints, `repo` being the repository as the user named it.
std::string front_door_text(const FrontDoorOutcome& outcome, std::string_view repo);

/// `text` as a TOML basic string (the JSON escapes, and DEL escaped too).
std::string toml_string(std::string_view text);

/// The crate name of the application `name`: `My Tool` gives `my-tool`, `42` gives `app-42`.
std::string crate_name(std::string_view name);

/// What the recorded calls tell the generated parser.
struct DerivedCommands {
  std::vector<std::string> commands;
  CommandFlags flags;
  std::vector<std::string> notes;
};

/// The commands (the `given` ones when there are any, else inferred from the succeeding calls),
/// their flags and the free-first-argument note.
DerivedCommands derive_commands(std::span<const app_record::RecordedCall> calls,
                                std::span<const std::string> given);

/// What scaffolding a front door of one kind makes: its state, its files in writing order and
/// the kind's fields of the report.
struct ScaffoldedFrontDoor {
  app_record::State state;
  std::vector<std::pair<std::string, std::string>> files;
  FrontDoorOutcome outcome;
};

/// The server front door of the recording `config` (which has an `http` section) in `root`:
/// one route per distinct recorded method and path (query left off), in the order first met.
ScaffoldedFrontDoor scaffold_server_front_door(const std::filesystem::path& root,
                                               const model::Config& config);

/// Scaffolds `<repo>/rust/app` and, when `check`, builds it and replays the cases.
FrontDoorOutcome generate_front_door(const std::filesystem::path& repo,
                                     std::span<const std::string> commands, bool library,
                                     bool check);

/// Builds `<repo>/rust/app` into `<repo>/rust/app/target` and replays the recorded cases
/// against it, writing the replay report.
model::ReplayOutcome build_and_replay_front_door(const std::filesystem::path& repo,
                                                 const app_record::State& state);

}  // namespace zelvane::front_door
