/*
 * Converts the app config, the case index and case inputs between JSON and their model types. Each
 * `parse_` function hands a `read_` function to `read_whole`, and that one takes fields from a
 * `FieldReader` by their position in a table of names. The `_json` functions go the other way and
 * mostly leave out empty or unset members, so a file stays short and reading it relies on the
 * defaults of the types. Inputs are only read here.
 */
#include "app_record/app_cases_json.h"

#include <array>

#include "json/write.h"

namespace zelvane::app_record {
namespace {

using model::CaseEntry;
using model::CaseMeta;
using model::Config;
using model::EffectsConfig;
using model::HttpConfig;
using model::HttpResponseRule;
using model::Input;

// The position in this table is the case number in `read_http_config`: `pace_ms` is entry 3 and is
// read by `case 3`. Moving an entry, or adding one in the middle, without renumbering the switch
// would send values to the wrong members. The last entry is read by `default`. The other tables
// here are tied to their readers in the same way.
constexpr std::array<FieldSpec, 6> kHttpFields = {{
    {"port"},
    {"args"},
    {"fresh"},
    {"pace_ms"},
    {"ready_secs"},
    {"ready_request"},
}};

// The entries marked `true` are ones the writer puts out without a condition, so text written here
// has them.
constexpr std::array<FieldSpec, 6> kResponseFields = {{
    {"method", true},
    {"path", true},
    {"status", true},
    {"content_type"},
    {"body"},
    {"body_base64"},
}};

constexpr std::array<FieldSpec, 7> kEffectsFields = {{
    {"http"},
    {"smtp"},
    {"smtp_parts"},
    {"env"},
    {"http_responses"},
    {"db_reset"},
    {"db_dump"},
}};

// A new config field needs an entry here, a case in `read_config` and a line in `config_json`.
// Added at the end, it also takes over `default`, so `recorded` would then need a case number.
constexpr std::array<FieldSpec, 14> kConfigFields = {{
    {"schema", true},
    {"name", true},
    {"run", true},
    {"normalize"},
    {"normalizers"},
    {"timeout_secs"},
    {"http"},
    {"float_tolerance"},
    {"float_files"},
    {"unordered"},
    {"across_lines"},
    {"effects"},
    {"fresh"},
    {"recorded"},
}};

constexpr std::array<FieldSpec, 2> kCaseEntryFields = {{{"digest", true}, {"wild"}}};

constexpr std::array<FieldSpec, 3> kCaseMetaFields = {{{"schema"}, {"original"}, {"cases"}}};

constexpr std::array<FieldSpec, 6> kInputFields = {{
    {"name"},
    {"args"},
    {"stdin"},
    {"env"},
    {"files"},
    {"remove"},
}};

// An explicit null gives no value, so the null check has to come before the text is read.
std::optional<std::string> optional_text(FieldReader& reader) {
  if (reader.null()) return std::nullopt;
  return reader.text();
}

// The result is 64 bits wide whatever `bits` is. A caller that narrows it passes the width it
// narrows to, as `port` does with 16.
std::optional<std::uint64_t> optional_count(FieldReader& reader, int bits = 64) {
  if (reader.null()) return std::nullopt;
  return reader.count(bits);
}

// The map hands over its keys in sorted order, so equal maps are written in the same way.
json::Value text_map_json(const std::map<std::string, std::string>& entries) {
  json::Object object;
  object.reserve(entries.size());
  for (const auto& [key, value] : entries)
    object.insert_or_assign(key, json::Value(value));
  return json::Value(std::move(object));
}

json::Value text_list_map_json(const std::map<std::string, std::vector<std::string>>& entries) {
  json::Object object;
  object.reserve(entries.size());
  for (const auto& [key, value] : entries)
    object.insert_or_assign(key, json::text_list(value));
  return json::Value(std::move(object));
}

}  // namespace

HttpConfig read_http_config(FieldReader& reader) {
  HttpConfig http;
  reader.record("struct HttpConfig", kHttpFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        // A null port leaves the member as it was. The width of 16 belongs to the cast below, and
        // the two must change together.
        if (const auto port = optional_count(reader, 16))
          http.port = static_cast<std::uint16_t>(*port);
        break;
      case 1:
        http.args = reader.text_list();
        break;
      case 2:
        http.fresh = reader.text_list();
        break;
      case 3:
        http.pace_ms = optional_count(reader);
        break;
      case 4:
        http.ready_secs = optional_count(reader);
        break;
      default:
        http.ready_request = optional_text(reader);
    }
  });
  return http;
}

HttpResponseRule read_http_response_rule(FieldReader& reader) {
  HttpResponseRule rule;
  reader.record("struct HttpResponseRule", kResponseFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        rule.method = reader.text();
        break;
      case 1:
        rule.path = reader.text();
        break;
      case 2:
        // A status has no null check, unlike the optional fields: every rule needs one.
        rule.status = static_cast<std::uint16_t>(reader.count(16));
        break;
      case 3:
        rule.content_type = optional_text(reader);
        break;
      case 4:
        // The body is kept as written. `body_base64` is stored beside it as a flag, and nothing is
        // decoded here.
        rule.body = reader.text();
        break;
      default:
        rule.body_base64 = reader.boolean();
    }
  });
  return rule;
}

EffectsConfig read_effects_config(FieldReader& reader) {
  EffectsConfig effects;
  reader.record("struct EffectsConfig", kEffectsFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        effects.http = reader.boolean();
        break;
      case 1:
        effects.smtp = reader.boolean();
        break;
      case 2:
        effects.smtp_parts = reader.boolean();
        break;
      case 3:
        effects.env = reader.text_map();
        break;
      case 4:
        // The callback reads one element for each call, and the rules keep the order of the file.
        reader.list([&] { effects.http_responses.push_back(read_http_response_rule(reader)); });
        break;
      case 5:
        effects.db_reset = optional_text(reader);
        break;
      default:
        effects.db_dump = optional_text(reader);
    }
  });
  return effects;
}

Config read_config(FieldReader& reader) {
  Config config;
  reader.record("struct Config", kConfigFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        config.schema = reader.text();
        break;
      case 1:
        config.name = reader.text();
        break;
      case 2:
        config.run = reader.text_list();
        break;
      case 3:
        config.normalize = reader.text_list();
        break;
      case 4:
        config.normalizers = reader.text_map();
        break;
      case 5:
        config.timeout_secs = reader.count();
        break;
      case 6:
        // A null leaves the section unset, while an empty object sets it with all its defaults.
        // The writer keeps the two apart: an unset section is left out and an empty one is written
        // as `{}`.
        if (!reader.null()) config.http = read_http_config(reader);
        break;
      case 7:
        // This null check matters for files written here, since a tolerance that is not finite is
        // written as null.
        if (!reader.null()) config.float_tolerance = reader.number();
        break;
      case 8:
        config.float_files = reader.text_map();
        break;
      case 9:
        config.unordered = reader.text_list_map();
        break;
      case 10:
        // An empty map is kept apart from no map at all here, unlike in `unordered`, where the
        // writer drops an empty one.
        if (!reader.null()) config.across_lines = reader.text_list_map();
        break;
      case 11:
        if (!reader.null()) config.effects = read_effects_config(reader);
        break;
      case 12:
        config.fresh = reader.text_list();
        break;
      default:
        config.recorded = reader.text_list();
    }
  });
  return config;
}

CaseEntry read_case_entry(FieldReader& reader) {
  CaseEntry entry;
  reader.record("struct CaseEntry", kCaseEntryFields, UnknownKeys::Skip, [&](std::size_t i) {
    if (i == 0) {
      entry.digest = reader.text();
    } else {
      entry.wild = reader.text_list();
    }
  });
  return entry;
}

CaseMeta read_case_meta(FieldReader& reader) {
  CaseMeta index;
  reader.record("struct CaseMeta", kCaseMetaFields, UnknownKeys::Skip, [&](std::size_t i) {
    switch (i) {
      case 0:
        index.schema = reader.text();
        break;
      case 1:
        index.original = reader.text_map();
        break;
      default:
        // Starts from an empty map, so reading the field again would replace the earlier cases and
        // not mix with them.
        index.cases.clear();
        reader.map([&](std::string name) {
          // If a case name comes twice, its last entry wins.
          index.cases.insert_or_assign(std::move(name), read_case_entry(reader));
        });
    }
  });
  return index;
}

Input read_input(FieldReader& reader) {
  Input input;
  // The one reader here that refuses unknown keys. A misspelt `arg` is then an error, where
  // skipping it would quietly give an input without its arguments.
  reader.record("struct Input", kInputFields, UnknownKeys::Refuse, [&](std::size_t i) {
    switch (i) {
      case 0:
        input.name = optional_text(reader);
        break;
      case 1:
        input.args = reader.text_list();
        break;
      case 2:
        input.stdin = optional_text(reader);
        break;
      case 3:
        input.env = reader.text_map();
        break;
      case 4:
        input.files = reader.text_map();
        break;
      default:
        input.remove = reader.text_list();
    }
  });
  return input;
}

Config parse_config(std::string_view text) {
  return read_whole(text, read_config);
}

CaseMeta parse_case_meta(std::string_view text) {
  return read_whole(text, read_case_meta);
}

Input parse_input(std::string_view text) {
  return read_whole(text, read_input);
}

// A member that is empty or unset is left out, so a config with nothing set becomes `{}`, which
// still reads back as a present section.
json::Value http_config_json(const HttpConfig& http) {
  json::Object out;
  // Tests whether a port is set, not its value, so a port of 0 is written too.
  if (http.port) out.insert_or_assign("port", *http.port);
  if (!http.args.empty()) out.insert_or_assign("args", json::text_list(http.args));
  if (!http.fresh.empty()) out.insert_or_assign("fresh", json::text_list(http.fresh));
  if (http.pace_ms) out.insert_or_assign("pace_ms", *http.pace_ms);
  if (http.ready_secs) out.insert_or_assign("ready_secs", *http.ready_secs);
  if (http.ready_request) out.insert_or_assign("ready_request", *http.ready_request);
  return json::Value(std::move(out));
}

// Flags are written only when true. Reading the result back gives the same value only while these
// members default to false.
json::Value effects_config_json(const EffectsConfig& effects) {
  json::Object out;
  if (effects.http) out.insert_or_assign("http", true);
  if (effects.smtp) out.insert_or_assign("smtp", true);
  if (effects.smtp_parts) out.insert_or_assign("smtp_parts", true);
  if (!effects.env.empty()) out.insert_or_assign("env", text_map_json(effects.env));
  if (!effects.http_responses.empty()) {
    json::Array rules;
    for (const HttpResponseRule& rule : effects.http_responses) {
      // The three marked fields always go in; the ones below are added only when they say
      // something.
      json::Object item{{"method", rule.method}, {"path", rule.path}, {"status", rule.status}};
      if (rule.content_type) item.insert_or_assign("content_type", *rule.content_type);
      if (!rule.body.empty()) item.insert_or_assign("body", rule.body);
      if (rule.body_base64) item.insert_or_assign("body_base64", true);
      rules.emplace_back(std::move(item));
    }
    out.insert_or_assign("http_responses", json::Value(std::move(rules)));
  }
  if (effects.db_reset) out.insert_or_assign("db_reset", *effects.db_reset);
  if (effects.db_dump) out.insert_or_assign("db_dump", *effects.db_dump);
  return json::Value(std::move(out));
}

// Members are added in the order of `kConfigFields`, which makes it easy to compare the two when a
// field is added.
json::Value config_json(const Config& config) {
  json::Object out{
      {"schema", config.schema}, {"name", config.name}, {"run", json::text_list(config.run)}};
  if (!config.normalize.empty())
    out.insert_or_assign("normalize", json::text_list(config.normalize));
  if (!config.normalizers.empty())
    out.insert_or_assign("normalizers", text_map_json(config.normalizers));
  // Written even at its default value, so the file always states the limit in force.
  out.insert_or_assign("timeout_secs", config.timeout_secs);
  if (config.http) out.insert_or_assign("http", http_config_json(*config.http));
  // A tolerance that is not finite becomes null, which reads back as none.
  if (config.float_tolerance) out.insert_or_assign("float_tolerance", *config.float_tolerance);
  if (!config.float_files.empty())
    out.insert_or_assign("float_files", text_map_json(config.float_files));
  if (!config.unordered.empty())
    out.insert_or_assign("unordered", text_list_map_json(config.unordered));
  // Tests for presence and not for content: an empty map is written as `{}` and so reads back as
  // set.
  if (config.across_lines)
    out.insert_or_assign("across_lines", text_list_map_json(*config.across_lines));
  if (config.effects) out.insert_or_assign("effects", effects_config_json(*config.effects));
  if (!config.fresh.empty()) out.insert_or_assign("fresh", json::text_list(config.fresh));
  if (!config.recorded.empty()) out.insert_or_assign("recorded", json::text_list(config.recorded));
  return json::Value(std::move(out));
}

// Here `wild` is written even when empty, so each entry has the same two keys.
json::Value case_entry_json(const CaseEntry& entry) {
  return json::Value(json::Object{{"digest", entry.digest}, {"wild", json::text_list(entry.wild)}});
}

// `cases` is written even when there are none, as `{}`, while an empty `original` is left out.
json::Value case_meta_json(const CaseMeta& index) {
  json::Object out{{"schema", index.schema}};
  if (!index.original.empty()) out.insert_or_assign("original", text_map_json(index.original));
  json::Object cases;
  cases.reserve(index.cases.size());
  for (const auto& [name, entry] : index.cases)
    cases.insert_or_assign(name, case_entry_json(entry));
  out.insert_or_assign("cases", json::Value(std::move(cases)));
  return json::Value(std::move(out));
}

// Adds a newline after the document so that the file ends in a complete line.
std::string pretty_file_text(const json::Value& value) {
  std::string text = json::to_pretty_string(value);
  text += '\n';
  return text;
}

}  // namespace zelvane::app_record
