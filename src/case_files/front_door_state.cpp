/*
 * Converts the front door state between structs and a JSON file. Reading takes the file's text
 * through tables of rows, each naming a key, how to read it and whether it is required. Writing
 * builds the JSON object key by key and moves the finished text into place by a rename. The two
 * directions depend on each other: a key left out on writing must be one whose struct default
 * means the same on reading.
 */
#include "case_files/front_door_state.h"

#include <unistd.h>

#include <array>
#include <system_error>

#include "base/error.h"
#include "json/field_reader.h"
#include "json/write.h"
#include "paths/file_io.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;
namespace {

// A null gives the same empty result as a missing key, whose row never runs.
std::optional<std::string> optional_text(FieldReader& reader) {
  if (reader.null()) return std::nullopt;
  return reader.text();
}

// The match is exact, and the spellings must stay those of `kind_name`, or a written file could
// not be read back.
FrontDoorKind read_kind(FieldReader& reader) {
  const std::string text = reader.text();
  if (text == "cli") return FrontDoorKind::Cli;
  if (text == "http") return FrontDoorKind::Http;
  if (text == "library") return FrontDoorKind::Library;
  bail("unknown variant `{}`, expected one of `cli`, `http`, `library`", text);
}

WiredUnit read_unit(FieldReader& reader) {
  // Row order is part of the format, because a unit given as an array is read by position: in
  // `["u","u-rs","p",["c"],[],"S"]` the sixth element is the switch. The trailing `true` marks a
  // required key.
  static constexpr std::array<FieldRow<WiredUnit>, 9> kRows = {{
      {"name", [](FieldReader& r, WiredUnit& u) { u.name = r.text(); }, true},
      {"crate", [](FieldReader& r, WiredUnit& u) { u.crate = r.text(); }, true},
      {"path", [](FieldReader& r, WiredUnit& u) { u.path = r.text(); }, true},
      {"commands", [](FieldReader& r, WiredUnit& u) { u.commands = r.text_list(); }},
      {"routes", [](FieldReader& r, WiredUnit& u) { u.routes = r.text_list(); }},
      {"switch", [](FieldReader& r, WiredUnit& u) { u.switch_ = r.text(); }, true},
      {"unit", [](FieldReader& r, WiredUnit& u) { u.unit = optional_text(r); }},
      {"shadow", [](FieldReader& r, WiredUnit& u) { u.shadow = optional_text(r); }},
      {"kept", [](FieldReader& r, WiredUnit& u) { u.kept = r.text_list(); }},
  }};
  WiredUnit unit;
  read_fields(reader, "struct WiredUnit", kRows, UnknownKeys::Skip, unit);
  return unit;
}

ApiUnit read_api_unit(FieldReader& reader) {
  // With all three rows required, an array of two elements such as `["u","m"]` is refused.
  static constexpr std::array<FieldRow<ApiUnit>, 3> kRows = {{
      {"unit", [](FieldReader& r, ApiUnit& a) { a.unit = r.text(); }, true},
      {"module", [](FieldReader& r, ApiUnit& a) { a.module = r.text(); }, true},
      {"exports", [](FieldReader& r, ApiUnit& a) { a.exports = r.text_list(); }, true},
  }};
  ApiUnit api;
  read_fields(reader, "struct ApiUnit", kRows, UnknownKeys::Skip, api);
  return api;
}

State read_state(FieldReader& reader) {
  // Here too the order fixes the array form, where `lifted` is the fifth element. A new optional
  // row belongs at the end, so that existing arrays keep their meaning.
  static constexpr std::array<FieldRow<State>, 8> kRows = {{
      {"schema", [](FieldReader& r, State& s) { s.schema = r.text(); }, true},
      {"name", [](FieldReader& r, State& s) { s.name = r.text(); }, true},
      {"commands", [](FieldReader& r, State& s) { s.commands = r.text_list(); }, true},
      {"units",
       [](FieldReader& r, State& s) {
         s.units.clear();
         r.list([&] { s.units.push_back(read_unit(r)); });
       }},
      {"lifted", [](FieldReader& r, State& s) { s.lifted = r.boolean(); }},
      {"kind", [](FieldReader& r, State& s) { s.kind = read_kind(r); }},
      {"routes", [](FieldReader& r, State& s) { s.routes = r.text_list(); }},
      {"api",
       [](FieldReader& r, State& s) {
         s.api.clear();
         r.list([&] { s.api.push_back(read_api_unit(r)); });
       }},
  }};
  State state;
  read_fields(reader, "struct State", kRows, UnknownKeys::Skip, state);
  return state;
}

}  // namespace

std::string_view kind_name(FrontDoorKind kind) {
  // There is no default label, so compiler warnings can point out an enumerator without a case.
  // Cli leaves the switch and takes the last return.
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
  // Keys come out in the order they are added, so `switch` has to wait until the optional `routes`
  // has been dealt with.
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
  // These keys appear only when they differ from the defaults in `State`, so a plain command-line
  // state has just the four keys above.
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

std::string state_text(const State& state) {
  std::string text = json::to_pretty_string(to_json(state));
  text += '\n';
  return text;
}

State parse_state(std::string_view text) {
  // The text must hold one value and nothing more: a stray `x` after the closing brace fails with
  // "trailing characters".
  return read_whole(text, [](FieldReader& reader) { return read_state(reader); });
}

State read_front_door_manifest(const fs::path& root) {
  const fs::path path = state_path(root);
  const std::string text = with_context(
      [&] { return paths::read_file_bytes(path); },
      [&] {
        return fmt::format("reading {}: run `zelvane app front-door` first", display_path(path));
      });
  return with_file_context(FileAction::Parsing, path, [&] { return parse_state(text); });
}

void write_front_door_state(const State& state, const fs::path& root) {
  const fs::path target = state_path(root);
  // The temporary file sits beside the target so that the rename stays within one folder. The
  // process id separates processes, but calls within one process for the same root share the name
  // and must not overlap.
  const fs::path temporary =
      target.parent_path() / fmt::format("zelvane.json.{}.tmp", static_cast<long>(::getpid()));
  // The text is built before anything touches the disk, so a failure here leaves no file to
  // remove.
  const std::string text = state_text(state);
  try {
    with_file_context(FileAction::Writing, target, [&] {
      paths::write_file_bytes(temporary, text);
      std::error_code failure;
      // On POSIX the rename replaces an existing file in one step, so a reader sees either the old
      // text or the new. It fails when a folder stands at the target.
      fs::rename(temporary, target, failure);
      if (failure) throw Error::from_code(failure);
    });
  } catch (...) {
    // The removal reports into its own error code, so the error rethrown below is still the one
    // that stopped the write. If the temporary file was never made, there is simply nothing to
    // remove.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

}  // namespace zelvane::app_record
