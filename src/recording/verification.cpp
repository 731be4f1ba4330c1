/*
 * Checks a recording against the facts stored beside it and turns the findings into problems,
 * notes and JSON. `verify_recording` first puts back anything an interrupted `fuzz` left, then
 * reads recorded-from.json, and then takes one pass over cases.jsonl, because the recorded case
 * count decides how many lines that pass hashes. The later checks compare the pass, the manifest
 * and the recorded facts, each adding to the same `Verification`. A caller may make the pass
 * beforehand with `scan_for_verdicts` and hand it in.
 */
#include "recording/verification.h"

#include <fmt/format.h>

#include <cstdio>
#include <set>
#include <system_error>

#include "base/error.h"
#include "base/numbers.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/common/utilities.h"
#include "json/read.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/shell_words.h"
#include "recording/case_files.h"
#include "recording/recorded_from.h"
#include "recording/recording_lock.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifestFile = paths::CrateLayout::kManifestFile;

// A missing key and a value of the wrong type, such as a string or a negative number, both come
// out as absent, so callers need no separate error path.
std::optional<std::uint64_t> non_negative(const json::Value* value) {
  if (value == nullptr || !value->is_u64()) return std::nullopt;
  return value->as_u64();
}

// Reads the manifest file itself, not the parsed `model::Manifest`. Only a JSON `true` counts; an
// unreadable file, a missing key, 1 or "true" all mean not marked.
bool legacy_marked(const fs::path& crate_dir) {
  const std::optional<json::Value> raw = paths::read_json_file(crate_dir / kManifestFile);
  const json::Value* legacy = raw ? raw->find("legacy_recording") : nullptr;
  return legacy != nullptr && legacy->is_bool() && legacy->as_bool();
}

std::string unverifiable(std::string_view reason, std::string_view crate) {
  return fmt::format(
      "{}, so the recording cannot be verified: the original may have changed or {} may have been "
      "edited. Run `zelvane record {}` again; only a recording made by an older zelvane may be "
      "marked `\"legacy_recording\": true` in {}",
      reason, kCasesFile, crate, kManifestFile);
}

std::string tolerance_text(const std::optional<double>& tolerance) {
  return tolerance ? display_f64(*tolerance) : "none";
}

// The stale check: the unit's sources now against the recorded fingerprint.
void check_stale(const model::Manifest& manifest, const std::string& recorded,
                 std::string_view crate, Verification& out) {
  // A fingerprint that can be computed settles the check either way. The code after this block
  // only explains why none could be computed.
  if (const std::optional<UnitFingerprint> now = unit_fingerprint(manifest)) {
    if (now->fingerprint != recorded) {
      out.problems.push_back(fmt::format(
          "{} changed since it was recorded: re-run `zelvane record {}` so the port is checked "
          "against what the original does now",
          manifest.unit, crate));
    }
    return;
  }
  std::error_code ec;
  const bool exists = fs::exists(model::unit_path(manifest), ec);
  // Only a clear "does not exist" gives the milder note. When `exists` itself fails, for example
  // on a permission error, the unit is reported as a problem, because its absence was not
  // established.
  if (!ec && !exists) {
    out.notes.push_back(
        fmt::format("the original unit {} was not found, so the stale-recording check did not run",
                    manifest.unit));
  } else {
    out.problems.push_back(fmt::format(
        "the original unit {} exists but could not be read, so the stale-recording check could "
        "not run",
        manifest.unit));
  }
}

void check_loosened(const json::Value& loosened, const model::Manifest& manifest,
                    Verification& out) {
  const json::Value* tolerance = loosened.find("float_tolerance");
  std::optional<double> recorded_tolerance;
  // A tolerance that is not a number stays absent, so it equals a manifest that sets none.
  if (tolerance != nullptr && tolerance->is_number()) recorded_tolerance = tolerance->as_f64();
  const json::Value* key_order = loosened.find("ignore_key_order");
  const bool recorded_key_order =
      key_order != nullptr && key_order->is_bool() && key_order->as_bool();
  // Any difference in these two settings is reported, whichever way it goes: a recorded 0.001
  // against no tolerance now gives "0.001 -> none".
  if (recorded_tolerance != manifest.float_tolerance ||
      recorded_key_order != manifest.ignore_key_order) {
    out.problems.push_back(fmt::format(
        "the comparison was loosened after `record`: float tolerance {} -> {}, key order ignored "
        "{} -> {}; record again with the setting you mean, so the recording and its verdicts "
        "agree",
        tolerance_text(recorded_tolerance), tolerance_text(manifest.float_tolerance),
        recorded_key_order, manifest.ignore_key_order));
  }
  const json::Value* messages = loosened.find("messages");
  // Unlike the settings above, this looks one way only: messages compared at recording time and
  // not compared now. A missing or false recorded value reports nothing.
  if (messages != nullptr && messages->is_bool() && messages->as_bool() && !manifest.messages) {
    out.problems.push_back(
        "the comparison was loosened after `record`: error messages were compared and no longer "
        "are; record again with the setting you mean, so the recording and its verdicts agree");
  }
}

// Names of functions and classes without a case are gathered in manifest order, functions first,
// and reported as one problem. `fns` and `classes` are filled only by a pass that was asked for
// names.
void check_case_per_export(const std::set<std::string>& fns, const std::set<std::string>& classes,
                           const model::Manifest& manifest, std::string_view crate,
                           Verification& out) {
  std::vector<std::string> without;
  for (const model::ExportedFn& fn : manifest.exports) {
    if (!fns.contains(fn.name)) without.push_back(fn.name);
  }
  for (const model::ExportedClass& cls : manifest.classes) {
    if (!classes.contains(cls.name)) without.push_back(cls.name);
  }
  if (without.empty()) return;
  out.problems.push_back(fmt::format(
      "no recorded case for {}: a port nothing checks proves nothing; give inputs with `zelvane "
      "record {} --inputs <file>`, or keep the function in the original",
      join(without, ", "), crate));
}

json::Value optional_count(const std::optional<std::uint64_t>& count) {
  return count ? json::Value(*count) : json::Value();
}

// This count goes into the scan as the number of lines to hash. It must be derived the same way in
// `scan_for_verdicts` and `verify_recording`, or the pass made by the first would not match in the
// second.
std::optional<std::uint64_t> recorded_case_count(const std::optional<json::Value>& recorded) {
  if (!recorded || !recorded->is_object()) return std::nullopt;
  return non_negative(recorded->find("cases"));
}

}  // namespace

// Names are not requested here, so a verification that needs a case per export makes its own pass.
std::optional<CaseScan> scan_for_verdicts(const fs::path& crate_dir) {
  CaseScanOptions options;
  options.hash_lines = recorded_case_count(paths::read_json_file(crate_dir / kRecordedFromFile));
  options.errors = true;
  return scan_recording_file(cases_path(crate_dir), options);
}

namespace {

// The pass this verification takes: the caller's when it still holds, else a new one. Nothing
// when the file is missing, not a regular file, unreadable or not UTF-8.
std::optional<CaseScan> verdict_scan(const fs::path& crate_dir, const CaseScan* known,
                                     std::optional<std::uint64_t> hash_lines, bool names) {
  if (known != nullptr && known->hashed_lines == hash_lines && !names) {
    // A pass stopped by an overlong line is let through even when it is not marked as valid UTF-8.
    // The caller can then report that line instead of treating the file as missing.
    if (!known->valid_utf8 && !known->too_long_line) return std::nullopt;
    return *known;
  }
  CaseScanOptions options;
  options.hash_lines = hash_lines;
  options.names = names;
  std::optional<CaseScan> scan = try_scan_cases(cases_path(crate_dir), options);
  if (scan && !scan->valid_utf8 && !scan->too_long_line) return std::nullopt;
  return scan;
}

}  // namespace

// Some findings end the verification early: a failed restore, no usable pass, or an overlong line.
// Past those points the checks add up, so one call can return several problems, in the order the
// checks run.
Verification verify_recording(const fs::path& crate_dir, const model::Manifest& manifest,
                              const VerifyOptions& options, const CaseScan* known) {
  Verification out;
  const std::string crate = process::quote_path_for_shell(crate_dir);

  try {
    // This has to come before any file is read, since it can replace the recording. A pass the
    // caller made earlier describes the old contents, so it is dropped.
    if (const std::optional<std::string> notice = restore_fuzz_leftovers_locked(crate_dir)) {
      std::fprintf(stderr, "%s\n", notice->c_str());
      out.restored = true;
      known = nullptr;
    }
  } catch (const Error& e) {
    out.problems.push_back(fmt::format(
        "the recording could not be restored from the copy an interrupted `fuzz` left: {}",
        e.render()));
    return out;
  } catch (const std::system_error& e) {
    out.problems.push_back(fmt::format(
        "the recording could not be restored from the copy an interrupted `fuzz` left: {}",
        Error::from_code(e.code()).render()));
    return out;
  }

  const fs::path recorded_from_path = crate_dir / kRecordedFromFile;
  const std::optional<json::Value> recorded = paths::read_json_file(recorded_from_path);
  const std::optional<CaseScan> text = verdict_scan(crate_dir, known, recorded_case_count(recorded),
                                                    options.require_case_per_export);
  if (!text) {
    std::error_code ec;
    // With neither file present the result is empty: no problem, no note and 0 cases. A caller
    // that needs a recording to exist cannot rely on `problems` alone.
    if (fs::exists(recorded_from_path, ec)) {
      out.problems.push_back(fmt::format(
          "{} is missing although {} says a recording was made: run `zelvane record {}` again",
          kCasesFile, kRecordedFromFile, crate));
    }
    return out;
  }
  if (text->too_long_line) {
    out.problems.push_back(too_long_line_message(cases_path(crate_dir), *text->too_long_line));
    return out;
  }
  // Appended lines are counted too, so this can exceed the recorded `cases`.
  out.cases = text->nonblank;
  const bool legacy_recording = legacy_marked(crate_dir);

  if (!recorded || !recorded->is_object()) {
    if (legacy_recording) {
      out.legacy = true;
    } else {
      out.problems.push_back(
          unverifiable(fmt::format("{} is missing or unreadable", kRecordedFromFile), crate));
    }
  } else {
    // `generated` and `dropped` stay optional, so "not recorded" remains distinct from 0 in the
    // JSON. The other three counts fall back to 0.
    out.generated = non_negative(recorded->find("generated"));
    out.dropped = non_negative(recorded->find("dropped"));
    out.inapplicable = non_negative(recorded->find("inapplicable")).value_or(0);
    out.timed_out = non_negative(recorded->find("timed_out")).value_or(0);
    out.too_large = non_negative(recorded->find("too_large")).value_or(0);

    const json::Value* fingerprint = recorded->find("fingerprint");
    const std::optional<std::uint64_t> recorded_cases = non_negative(recorded->find("cases"));
    const json::Value* cases_hash = recorded->find("cases_hash");
    // The three values are used together or not at all. If only `cases_hash` is missing, the stale
    // check is skipped as well, and the recording is handled as legacy or unverifiable.
    if (fingerprint != nullptr && fingerprint->is_string() && recorded_cases &&
        cases_hash != nullptr && cases_hash->is_string()) {
      check_stale(manifest, fingerprint->as_string(), crate, out);
      const std::uint64_t n = *recorded_cases;
      // The hash covers the first `n` lines, which is why appending is allowed: with 5 recorded
      // and 7 present, only the first 5 are compared. The count test catches a file that has
      // become shorter than the recording.
      const bool intact = n <= text->case_lines && text->hash == cases_hash->as_string();
      if (!intact) {
        out.problems.push_back(fmt::format(
            "{} changed since `record` wrote it: its {} recorded lines were edited or removed "
            "(appending cases is fine); record again instead of editing the recording",
            kCasesFile, n));
      }
    } else if (legacy_recording) {
      out.legacy = true;
    } else {
      out.problems.push_back(unverifiable(
          fmt::format("{} has no fingerprint or case hash", kRecordedFromFile), crate));
    }

    // Runs for legacy recordings as well; being marked legacy does not excuse changed settings. A
    // file without `loosened` skips the check.
    if (const json::Value* loosened = recorded->find("loosened");
        loosened != nullptr && loosened->is_object()) {
      check_loosened(*loosened, manifest, out);
    }
  }

  if (out.cases == 0) {
    out.problems.push_back(fmt::format(
        "{} holds no recorded case: run `zelvane record {}` (a port checked against nothing "
        "proves nothing)",
        kCasesFile, crate));
  }

  // With 3 dropped, accepting 3 passes and accepting 2 does not. When recorded-from.json gives no
  // dropped count, nothing is reported.
  const std::uint64_t accepted = options.accept_dropped.value_or(0);
  if (out.dropped && *out.dropped > accepted) {
    out.problems.push_back(fmt::format(
        "`record` could not record {} of the {} cases it generated (the driver could not encode, "
        "decode or finish them), so the port is not checked on them: change the inputs or the "
        "original so they record, then `zelvane record {}` again; if you have looked at them and "
        "they cannot be recorded, `gate --accept-dropped {}` says so in the verdict and the audit "
        "log",
        *out.dropped, out.generated ? fmt::format("{}", *out.generated) : "some", crate,
        *out.dropped));
  }

  // An empty recording already has its own problem above; without the count test every export
  // would be listed as well.
  if (options.require_case_per_export && out.cases > 0) {
    check_case_per_export(text->fns, text->classes, manifest, crate, out);
  }

  // Two branches above can set `legacy`, so the note is added once here.
  if (out.legacy) {
    out.notes.push_back(
        "legacy recording: no fingerprint or case hash, so the stale and edited-recording checks "
        "did not run");
  }
  return out;
}

// Key order matters to the tests, which compare the whole serialized text.
json::Value verification_to_json(const Verification& verification) {
  json::Array problems(verification.problems.begin(), verification.problems.end());
  json::Array notes(verification.notes.begin(), verification.notes.end());
  return json::Object{{"problems", std::move(problems)},
                      {"notes", std::move(notes)},
                      {"cases", verification.cases},
                      {"generated", optional_count(verification.generated)},
                      {"dropped", optional_count(verification.dropped)},
                      {"legacy", verification.legacy}};
}

json::Value loosening_to_json(const Loosening& loosening) {
  return json::Object{
      {"float_tolerance",
       loosening.float_tolerance ? json::Value(*loosening.float_tolerance) : json::Value()},
      {"ignore_key_order", loosening.ignore_key_order},
      {"messages", loosening.messages},
      {"unchecked_messages", loosening.unchecked_messages},
      {"known_diffs", loosening.known_diffs},
      {"dropped", loosening.dropped}};
}

// `cases` and `threw` are written even when 0; the two optional counts appear only when known.
json::Value recording_facts_to_json(const std::optional<RecordingFacts>& facts) {
  if (!facts) return json::Value();
  json::Object out{{"cases", facts->cases}};
  if (facts->generated) out.insert_or_assign("generated", *facts->generated);
  if (facts->captured) out.insert_or_assign("captured", *facts->captured);
  out.insert_or_assign("threw", facts->threw);
  return out;
}

std::string unreadable_manifest_problem(std::string_view error) {
  return fmt::format("{} could not be read, so the recording cannot be verified: {}", kManifestFile,
                     error);
}

}  // namespace zelvane::recording
