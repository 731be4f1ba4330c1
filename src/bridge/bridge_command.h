// The `bridge` command: one unit of the analysed repository, or one file of it, becomes a new
// Rust crate with its manifest, port stubs and bindings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "model/language.h"
#include "model/manifest.h"

namespace zelvane::bridge {

/// What to bridge and how, as the command line gives it.
struct BridgeRequest {
  std::filesystem::path root;
  /// A unit id of the analysis, or the path of a source file inside a unit.
  std::string unit;
  /// `napi` or `wasm` for a TS/JS unit; none takes the plan's choice.
  std::optional<model::BindingKind> kind;
  /// The crate folder; none gives `<root>/rust/<name>`.
  std::optional<std::filesystem::path> out;
  /// The crate name; none gives one made from the unit.
  std::optional<std::string> name;
  bool force = false;
  std::vector<std::string> keep;
  std::vector<std::string> batch;
  std::vector<std::string> as_json;
  model::Allocator allocator = model::Allocator::Mimalloc;
  /// The unit's language when the caller knows it; none detects it.
  std::optional<Language> language;
};

/// Writes the crate of one unit and reports it. Nothing is written until every check has
/// passed; the error's message is the user's instruction (a refused unit, a name clash, a
/// folder that is not empty, ...).
model::Outcome bridge_unit(const BridgeRequest& request);

/// Parses `--batch` values ("function:param"); throws "`--batch {}`: write it as
/// function:param" for a value without both parts.
std::vector<model::Batch> parse_batch_args(const std::vector<std::string>& values);

/// The refusal of `--batch` for a unit of `language` bound as `kind`, when batches are not
/// available there.
std::optional<std::string> batch_refusal(Language language, model::BindingKind kind);

/// Runs `zelvane bridge`: bridges, stores `--end-state`, prints the crate's files and notes.
int bridge_command(const cli::Bridge& options);

}  // namespace zelvane::bridge
