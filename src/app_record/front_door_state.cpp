/*
 * Converts the front door's state between its structs and the JSON manifest under the application
 * root. Reading goes from the file's bytes through parse_state to one reader function per struct,
 * each pairing a field table with a switch over the table's indexes. Writing builds the JSON value
 * with the to_json overloads, turns it into text and replaces the manifest through a temporary
 * file. The two directions have to change together: a key added to a to_json needs a table entry
 * and a case in the matching reader, or it is skipped on reading.
 */
#include "app_record/front_door_state.h"

#include <unistd.h>

#include <array>
#include <system_error>

#include "app_record/json_fields.h"
#include "base/error.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;
namespace {

// read_state switches on positions in this table, so the order here and the case numbers there
// must agree. The entries marked true are keys that to_json writes every time.
constexpr std::array<FieldSpec, 8> kStateFields = {{
    {"schema", true},
    {"name", true},
    {"commands", true},
    {"units"},
    {"lifted"},
    {"kind"},
    {"routes"},
    {"api"},
}};

// Positions match the cases of read_unit. Its `default` stands for index 8, "kept", so a tenth
// entry without a case of its own would overwrite that field.
constexpr std::array<FieldSpec, 9> kUnitFields = {{
    {"name", true},
    {"crate", true},
    {"path", true},
    {"commands"},
    {"routes"},
    {"switch", true},
    {"unit"},
    {"shadow"},
    {"kept"},
}};

// Positions match the cases of read_api_unit, where `default` stands for index 2, "exports".
constexpr std::array<FieldSpec, 3> kApiFields = {{
    {"unit", true},
    {"module", true},
    {"exports", true},
}};

// A JSON null reads the same as an absent value; to_json leaves the key out instead of writing
// null.
std::optional<std::string> optional_text(FieldReader& reader) {
  if (reader.null()) return std::nullopt;
  return reader.text();
}

// The accepted words must stay the ones kind_name gives, or a written manifest could not be read
// back. Matching is exact, so "CLI" is refused.
FrontDoorKind read_kind(FieldReader& reader) {
  const std::string text = reader.text();
  if (text == "cli") return FrontDoorKind::Cli;
  if (text == "http") return FrontDoorKind::Http;
  if (text == "library") return FrontDoorKind::Library;
  bail("unknown variant `{}`, expected one of `cli`, `http`, `library`", text);
}

WiredUnit read_unit(FieldReader& reader) {
  WiredUnit unit;
  reader.record("struct WiredUnit", kUnitFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        unit.name = reader.text();
        break;
      case 1:
        unit.crate = reader.text();
        break;
      case 2:
        unit.path = reader.text();
        break;
      case 3:
        unit.commands = reader.text_list();
        break;
      case 4:
        unit.routes = reader.text_list();
        break;
      case 5:
        unit.switch_ = reader.text();
        break;
      case 6:
        unit.unit = optional_text(reader);
        break;
      case 7:
        unit.shadow = optional_text(reader);
        break;
      default:
        unit.kept = reader.text_list();
    }
  });
  return unit;
}

ApiUnit read_api_unit(FieldReader& reader) {
  ApiUnit api;
  reader.record("struct ApiUnit", kApiFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        api.unit = reader.text();
        break;
      case 1:
        api.module = reader.text();
        break;
      default:
        api.exports = reader.text_list();
    }
  });
  return api;
}

State read_state(FieldReader& reader) {
  State state;
  reader.record("struct State", kStateFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        state.schema = reader.text();
        break;
      case 1:
        state.name = reader.text();
        break;
      case 2:
        state.commands = reader.text_list();
        break;
      case 3:
        // Emptied first so that the list holds only what this key's array gives.
        state.units.clear();
        reader.list([&] { state.units.push_back(read_unit(reader)); });
        break;
      case 4:
        state.lifted = reader.boolean();
        break;
      case 5:
        state.kind = read_kind(reader);
        break;
      case 6:
        state.routes = reader.text_list();
        break;
      default:
        state.api.clear();
        reader.list([&] { state.api.push_back(read_api_unit(reader)); });
    }
  });
  return state;
}

}  // namespace

// The switch has no `default`, which lets a compiler warn about a kind added without a name. Cli
// leaves it by `break`, and the final return also covers a value outside the enum.
std::string_view kind_name(FrontDoorKind kind) {
  switch (kind) {
    case FrontDoorKind::Http:
      return "http";
    case FrontDoorKind::Library:
      return "library";
    case FrontDoorKind::Cli:
      break;
  }
  return "cli";
}

fs::path state_path(const fs::path& root) {
  return root / "rust" / "app" / "zelvane.json";
}

json::Value to_json(const WiredUnit& unit) {
  json::Object object{
      {"name", unit.name},
      {"crate", unit.crate},
      {"path", unit.path},
      {"commands", json::text_list(unit.commands)},
  };
  // Empty lists and unset optionals are left out, while `commands` above is written even when
  // empty.
  if (!unit.routes.empty()) object["routes"] = json::text_list(unit.routes);
  object["switch"] = unit.switch_;
  if (unit.unit) object["unit"] = *unit.unit;
  if (unit.shadow) object["shadow"] = *unit.shadow;
  if (!unit.kept.empty()) object["kept"] = json::text_list(unit.kept);
  return json::Value(std::move(object));
}

json::Value to_json(const ApiUnit& unit) {
  return json::Value(json::Object{
      {"unit", unit.unit},
      {"module", unit.module},
      {"exports", json::text_list(unit.exports)},
  });
}

json::Value to_json(const State& state) {
  json::Array units;
  units.reserve(state.units.size());
  for (const WiredUnit& unit : state.units)
    units.push_back(to_json(unit));
  json::Object object{
      {"schema", state.schema},
      {"name", state.name},
      {"commands", json::text_list(state.commands)},
      {"units", json::Value(std::move(units))},
  };
  // False, Cli and empty lists are expressed by leaving the key out, so a plain command-line state
  // has just the four keys above.
  if (state.lifted) object["lifted"] = true;
  if (state.kind != FrontDoorKind::Cli) object["kind"] = kind_name(state.kind);
  if (!state.routes.empty()) object["routes"] = json::text_list(state.routes);
  if (!state.api.empty()) {
    json::Array api;
    api.reserve(state.api.size());
    for (const ApiUnit& unit : state.api)
      api.push_back(to_json(unit));
    object["api"] = json::Value(std::move(api));
  }
  return json::Value(std::move(object));
}

// The final newline belongs to the text, so a comparison with the file on disk has to include it.
std::string state_text(const State& state) {
  std::string text = json::to_pretty_string(to_json(state));
  text += '\n';
  return text;
}

State parse_state(std::string_view text) {
  return read_whole(text, [](FieldReader& reader) { return read_state(reader); });
}

State read_front_door_manifest(const fs::path& root) {
  const fs::path path = state_path(root);
  // Only the read carries the hint to run the command first; a manifest that exists but is
  // malformed fails below with a parsing message instead.
  const std::string text = with_context(
      [&] { return paths::read_file_bytes(path); },
      [&] {
        return fmt::format("reading {}: run `zelvane app front-door` first", display_path(path));
      });
  return with_file_context(FileAction::Parsing, path, [&] { return parse_state(text); });
}

void write_front_door_state(const State& state, const fs::path& root) {
  const fs::path target = state_path(root);
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and readers see either the old or the new manifest, not a partial one. The process id keeps
  // two processes from sharing a temporary file.
  const fs::path temporary =
      target.parent_path() / fmt::format("zelvane.json.{}.tmp", static_cast<long>(::getpid()));
  const std::string text = state_text(state);
  try {
    with_file_context(FileAction::Writing, target, [&] {
      paths::write_file_bytes(temporary, text);
      std::error_code failure;
      fs::rename(temporary, target, failure);
      // Thrown inside the wrapper so that a failed rename is reported with the same writing
      // message, naming the target and not the temporary file.
      if (failure) throw Error::from_code(failure);
    });
  } catch (...) {
    // The overload with an error code keeps a failed clean-up from replacing the error being
    // rethrown.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

}  // namespace zelvane::app_record
