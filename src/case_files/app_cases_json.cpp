/*
 * Converts the configuration, the case index and the inputs between JSON text and model structs.
 * Reading goes through one table per struct that pairs each key with a small function storing its
 * value; read_fields applies that table, and nested structs are read by the same FieldReader from
 * inside a row. Writing builds a json::Object by hand, mostly leaving out what is empty or unset,
 * and pretty_file_text turns the result into file text. A new field therefore needs a row in the
 * table and a line in the writer; Input is only read here.
 */
#include "case_files/app_cases_json.h"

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

// Null gives nullopt, so a field assigned from this is cleared; the rows in read_config that test
// for null themselves leave the field as it was.
std::optional<std::string> optional_text(FieldReader& reader) {
  if (reader.null()) return std::nullopt;
  return reader.text();
}

// `bits` is the width of the field that takes the number; a caller whose field is narrower than 64
// bits passes it.
std::optional<std::uint64_t> optional_count(FieldReader& reader, int bits = 64) {
  if (reader.null()) return std::nullopt;
  return reader.count(bits);
}

// The std::map yields each key once and in byte order, so equal maps are inserted in the same
// order and nothing is overwritten.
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
  // The array size is spelled out and must grow with the table: more rows than it says do not
  // compile. The functions capture nothing and get the reader and the struct as arguments, so one
  // static table serves all calls.
  static constexpr std::array<FieldRow<HttpConfig>, 6> kRows = {{
      {"port",
       [](FieldReader& r, HttpConfig& h) {
         // The 16 matches the width of `port`: 65535 still fits, while 65536 needs 17 bits and the
         // cast would turn it into 0.
         if (const auto port = optional_count(r, 16)) h.port = static_cast<std::uint16_t>(*port);
       }},
      {"args", [](FieldReader& r, HttpConfig& h) { h.args = r.text_list(); }},
      {"fresh", [](FieldReader& r, HttpConfig& h) { h.fresh = r.text_list(); }},
      {"pace_ms", [](FieldReader& r, HttpConfig& h) { h.pace_ms = optional_count(r); }},
      {"ready_secs", [](FieldReader& r, HttpConfig& h) { h.ready_secs = optional_count(r); }},
      {"ready_request", [](FieldReader& r, HttpConfig& h) { h.ready_request = optional_text(r); }},
  }};
  HttpConfig http;
  read_fields(reader, "struct HttpConfig", kRows, UnknownKeys::Skip, http);
  return http;
}

HttpResponseRule read_http_response_rule(FieldReader& reader) {
  static constexpr std::array<FieldRow<HttpResponseRule>, 6> kRows = {{
      {"method", [](FieldReader& r, HttpResponseRule& u) { u.method = r.text(); }, true},
      {"path", [](FieldReader& r, HttpResponseRule& u) { u.path = r.text(); }, true},
      {"status",
       [](FieldReader& r, HttpResponseRule& u) {
         u.status = static_cast<std::uint16_t>(r.count(16));
       },
       true},
      {"content_type",
       [](FieldReader& r, HttpResponseRule& u) { u.content_type = optional_text(r); }},
      {"body", [](FieldReader& r, HttpResponseRule& u) { u.body = r.text(); }},
      {"body_base64", [](FieldReader& r, HttpResponseRule& u) { u.body_base64 = r.boolean(); }},
  }};
  HttpResponseRule rule;
  read_fields(reader, "struct HttpResponseRule", kRows, UnknownKeys::Skip, rule);
  return rule;
}

EffectsConfig read_effects_config(FieldReader& reader) {
  static constexpr std::array<FieldRow<EffectsConfig>, 7> kRows = {{
      {"http", [](FieldReader& r, EffectsConfig& e) { e.http = r.boolean(); }},
      {"smtp", [](FieldReader& r, EffectsConfig& e) { e.smtp = r.boolean(); }},
      {"smtp_parts", [](FieldReader& r, EffectsConfig& e) { e.smtp_parts = r.boolean(); }},
      {"env", [](FieldReader& r, EffectsConfig& e) { e.env = r.text_map(); }},
      {"http_responses",
       [](FieldReader& r, EffectsConfig& e) {
         // Each element is read in full by the nested reader before it is appended, so the rules
         // keep the order of the file.
         r.list([&] { e.http_responses.push_back(read_http_response_rule(r)); });
       }},
      {"db_reset", [](FieldReader& r, EffectsConfig& e) { e.db_reset = optional_text(r); }},
      {"db_dump", [](FieldReader& r, EffectsConfig& e) { e.db_dump = optional_text(r); }},
  }};
  EffectsConfig effects;
  read_fields(reader, "struct EffectsConfig", kRows, UnknownKeys::Skip, effects);
  return effects;
}

Config read_config(FieldReader& reader) {
  // Rows flagged `true` are keys that config_json writes without a condition; timeout_secs is
  // written without one too but carries no flag.
  static constexpr std::array<FieldRow<Config>, 14> kRows = {{
      {"schema", [](FieldReader& r, Config& c) { c.schema = r.text(); }, true},
      {"name", [](FieldReader& r, Config& c) { c.name = r.text(); }, true},
      {"run", [](FieldReader& r, Config& c) { c.run = r.text_list(); }, true},
      {"normalize", [](FieldReader& r, Config& c) { c.normalize = r.text_list(); }},
      {"normalizers", [](FieldReader& r, Config& c) { c.normalizers = r.text_map(); }},
      {"timeout_secs", [](FieldReader& r, Config& c) { c.timeout_secs = r.count(); }},
      {"http",
       [](FieldReader& r, Config& c) {
         // Null leaves `http` untouched, while an empty object `{}` gives an HttpConfig with its
         // defaults, so the two are not the same.
         if (!r.null()) c.http = read_http_config(r);
       }},
      {"float_tolerance",
       [](FieldReader& r, Config& c) {
         if (!r.null()) c.float_tolerance = r.number();
       }},
      {"float_files", [](FieldReader& r, Config& c) { c.float_files = r.text_map(); }},
      {"unordered", [](FieldReader& r, Config& c) { c.unordered = r.text_list_map(); }},
      {"across_lines",
       [](FieldReader& r, Config& c) {
         if (!r.null()) c.across_lines = r.text_list_map();
       }},
      {"effects",
       [](FieldReader& r, Config& c) {
         if (!r.null()) c.effects = read_effects_config(r);
       }},
      {"fresh", [](FieldReader& r, Config& c) { c.fresh = r.text_list(); }},
      {"recorded", [](FieldReader& r, Config& c) { c.recorded = r.text_list(); }},
  }};
  Config config;
  read_fields(reader, "struct Config", kRows, UnknownKeys::Skip, config);
  return config;
}

CaseEntry read_case_entry(FieldReader& reader) {
  static constexpr std::array<FieldRow<CaseEntry>, 2> kRows = {{
      {"digest", [](FieldReader& r, CaseEntry& e) { e.digest = r.text(); }, true},
      {"wild", [](FieldReader& r, CaseEntry& e) { e.wild = r.text_list(); }},
  }};
  CaseEntry entry;
  read_fields(reader, "struct CaseEntry", kRows, UnknownKeys::Skip, entry);
  return entry;
}

CaseMeta read_case_meta(FieldReader& reader) {
  static constexpr std::array<FieldRow<CaseMeta>, 3> kRows = {{
      {"schema", [](FieldReader& r, CaseMeta& m) { m.schema = r.text(); }},
      {"original", [](FieldReader& r, CaseMeta& m) { m.original = r.text_map(); }},
      {"cases",
       [](FieldReader& r, CaseMeta& m) {
         // Starts empty, so the map holds only names from this field; a name that occurs twice in
         // it keeps the later entry.
         m.cases.clear();
         r.map([&](std::string name) {
           m.cases.insert_or_assign(std::move(name), read_case_entry(r));
         });
       }},
  }};
  CaseMeta index;
  read_fields(reader, "struct CaseMeta", kRows, UnknownKeys::Skip, index);
  return index;
}

Input read_input(FieldReader& reader) {
  static constexpr std::array<FieldRow<Input>, 6> kRows = {{
      {"name", [](FieldReader& r, Input& in) { in.name = optional_text(r); }},
      {"args", [](FieldReader& r, Input& in) { in.args = r.text_list(); }},
      {"stdin", [](FieldReader& r, Input& in) { in.stdin = optional_text(r); }},
      {"env", [](FieldReader& r, Input& in) { in.env = r.text_map(); }},
      {"files", [](FieldReader& r, Input& in) { in.files = r.text_map(); }},
      {"remove", [](FieldReader& r, Input& in) { in.remove = r.text_list(); }},
  }};
  Input input;
  // The one struct here that refuses unknown keys: a misspelt `arg` for `args` is an error, where
  // the other readers would skip it and go on.
  read_fields(reader, "struct Input", kRows, UnknownKeys::Refuse, input);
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

json::Value http_config_json(const HttpConfig& http) {
  json::Object out;
  // Tests whether a port is present, not its value, so a port of 0 is written too; the same goes
  // for pace_ms and ready_secs.
  if (http.port) out.insert_or_assign("port", *http.port);
  if (!http.args.empty()) out.insert_or_assign("args", json::text_list(http.args));
  if (!http.fresh.empty()) out.insert_or_assign("fresh", json::text_list(http.fresh));
  if (http.pace_ms) out.insert_or_assign("pace_ms", *http.pace_ms);
  if (http.ready_secs) out.insert_or_assign("ready_secs", *http.ready_secs);
  if (http.ready_request) out.insert_or_assign("ready_request", *http.ready_request);
  return json::Value(std::move(out));
}

json::Value effects_config_json(const EffectsConfig& effects) {
  json::Object out;
  // Flags are written only when true. A false one disappears from the text and reads back as the
  // default of EffectsConfig, which must be false for the round trip to hold.
  if (effects.http) out.insert_or_assign("http", true);
  if (effects.smtp) out.insert_or_assign("smtp", true);
  if (effects.smtp_parts) out.insert_or_assign("smtp_parts", true);
  if (!effects.env.empty()) out.insert_or_assign("env", text_map_json(effects.env));
  if (!effects.http_responses.empty()) {
    json::Array rules;
    for (const HttpResponseRule& rule : effects.http_responses) {
      json::Object item{{"method", rule.method}, {"path", rule.path}, {"status", rule.status}};
      // content_type is optional, so an empty text is still written, whereas an empty body is left
      // out.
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

json::Value config_json(const Config& config) {
  json::Object out{
      {"schema", config.schema}, {"name", config.name}, {"run", json::text_list(config.run)}};
  if (!config.normalize.empty())
    out.insert_or_assign("normalize", json::text_list(config.normalize));
  if (!config.normalizers.empty())
    out.insert_or_assign("normalizers", text_map_json(config.normalizers));
  // A plain number has no unset state to test for, so it is written each time, 0 included.
  out.insert_or_assign("timeout_secs", config.timeout_secs);
  if (config.http) out.insert_or_assign("http", http_config_json(*config.http));
  // A tolerance that is not finite becomes null, which reads back as none.
  if (config.float_tolerance) out.insert_or_assign("float_tolerance", *config.float_tolerance);
  if (!config.float_files.empty())
    out.insert_or_assign("float_files", text_map_json(config.float_files));
  if (!config.unordered.empty())
    out.insert_or_assign("unordered", text_list_map_json(config.unordered));
  // Here presence decides: an empty map is written as `{}` and reads back as an empty map, not as
  // unset. An empty `unordered` is left out instead.
  if (config.across_lines)
    out.insert_or_assign("across_lines", text_list_map_json(*config.across_lines));
  // Effects that are present but have nothing set give `"effects": {}`, which read_config turns
  // into a present EffectsConfig again.
  if (config.effects) out.insert_or_assign("effects", effects_config_json(*config.effects));
  if (!config.fresh.empty()) out.insert_or_assign("fresh", json::text_list(config.fresh));
  if (!config.recorded.empty()) out.insert_or_assign("recorded", json::text_list(config.recorded));
  return json::Value(std::move(out));
}

json::Value case_entry_json(const CaseEntry& entry) {
  // `wild` is written even when empty, as `[]`, unlike `normalize` or `fresh` in config_json.
  return json::Value(json::Object{{"digest", entry.digest}, {"wild", json::text_list(entry.wild)}});
}

json::Value case_meta_json(const CaseMeta& index) {
  json::Object out{{"schema", index.schema}};
  if (!index.original.empty()) out.insert_or_assign("original", text_map_json(index.original));
  json::Object cases;
  cases.reserve(index.cases.size());
  for (const auto& [name, entry] : index.cases)
    cases.insert_or_assign(name, case_entry_json(entry));
  // Written even without cases, as `{}`, while an empty `original` leaves no key.
  out.insert_or_assign("cases", json::Value(std::move(cases)));
  return json::Value(std::move(out));
}

std::string pretty_file_text(const json::Value& value) {
  std::string text = json::to_pretty_string(value);
  // json::to_pretty_string ends at the last bracket, so the line end comes from here, and a caller
  // that adds its own gets an empty last line.
  text += '\n';
  return text;
}

}  // namespace zelvane::app_record
