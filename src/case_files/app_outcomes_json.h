// The JSON forms of the whole-app answers: what `app record`, `app replay` and `app drift`
// print with `--json` and hand to MCP tools, keys in their fixed order with the optional ones
// left out, and the replay answer read back from text.
#pragma once

#include <string_view>

#include "json/field_reader.h"
#include "json/value.h"
#include "model/app_outcomes.h"

namespace zelvane::app_record {

/// "values", "order" or "lines".
json::Value noise_kind_json(model::NoiseKind kind);
/// {"case", "field", "kind"}.
json::Value noise_json(const model::Noise& noise);
/// Every key always, except `trycmd_test` and `same_failure` (when absent), `duplicate_inputs`
/// and `skipped_examples` (when empty) and `no_args` and `traps_dropped` (when 0). Throws
/// "path contains invalid UTF-8 characters" for a folder JSON cannot hold.
json::Value record_outcome_json(const model::RecordOutcome& outcome);
/// {"field", "detail", "at"?}.
json::Value problem_json(const model::Problem& problem);
/// {"case", "args", "problems"}.
json::Value failure_json(const model::Failure& failure);
/// {"cases", "total", "rate", "names"}; a rate that is not finite is null.
json::Value fallback_json(const model::Fallback& fallback);
/// Every key always (`fallback` null when absent), `groups` only when not empty. Throws like
/// `record_outcome_json` for the report path.
json::Value replay_outcome_json(const model::ReplayOutcome& outcome);
/// {"case", "args", "fields", "verdict"}.
json::Value drifted_json(const model::Drifted& drifted);
/// Every key always, `build` null when absent. Throws like `record_outcome_json`.
json::Value drift_outcome_json(const model::DriftOutcome& outcome);

// Readers of one record at the reader's position, with the whole-app record rules: keys by
// name in any order or as an array in table order, unknown keys skipped.
model::Problem read_problem(FieldReader& reader);
model::Failure read_failure(FieldReader& reader);
model::Fallback read_fallback(FieldReader& reader);
model::ReplayOutcome read_replay_outcome(FieldReader& reader);

/// The replay answer that the whole of `text` holds; throws the reader's Error.
model::ReplayOutcome parse_replay_outcome(std::string_view text);
/// The replay answer held in a JSON value (as a journal keeps it), read by the same rules.
model::ReplayOutcome replay_outcome_from_value(const json::Value& value);

}  // namespace zelvane::app_record
