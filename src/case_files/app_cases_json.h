// The JSON forms of the cases configuration, the cases index and a case input: read from text
// with the record rules of the whole-app files, and written pretty in their key order with the
// keys that are empty or absent left out.
#pragma once

#include <string>
#include <string_view>

#include "json/field_reader.h"
#include "json/value.h"
#include "model/app_cases.h"

namespace zelvane::app_record {

// Readers of one record at the reader's position (the caller checks what follows).
model::HttpConfig read_http_config(FieldReader& reader);
model::HttpResponseRule read_http_response_rule(FieldReader& reader);
model::EffectsConfig read_effects_config(FieldReader& reader);
model::Config read_config(FieldReader& reader);
model::CaseEntry read_case_entry(FieldReader& reader);
model::CaseMeta read_case_meta(FieldReader& reader);
model::Input read_input(FieldReader& reader);

/// The record that the whole of `text` holds; throws the reader's Error.
model::Config parse_config(std::string_view text);
model::CaseMeta parse_case_meta(std::string_view text);
model::Input parse_input(std::string_view text);

// JSON values in the key order the files use, leaving out what is written only when present.
json::Value http_config_json(const model::HttpConfig& http);
json::Value effects_config_json(const model::EffectsConfig& effects);
json::Value config_json(const model::Config& config);
json::Value case_entry_json(const model::CaseEntry& entry);
json::Value case_meta_json(const model::CaseMeta& index);

/// The pretty JSON of `value` (two-space indent) followed by one line break.
std::string pretty_file_text(const json::Value& value);

}  // namespace zelvane::app_record
