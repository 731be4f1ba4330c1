/*
 * Builds Rust port files as text from three function bodies, right or deliberately wrong, and puts
 * them into a crate along with any tampering of its recording. `plant_bug` drives this: it
 * restores the crate from the text saved in the unit, writes the port that `planted_port_text`
 * makes, then edits the recording files. The id string is the only link between the table and the
 * branches in those two functions. An id without a branch yields the correct port, which is how
 * "good-port" works.
 */
#include "selftest/planted_bugs.h"

#include <fmt/format.h>

#include <set>
#include <system_error>

#include "base/embedded.h"
#include "base/error.h"
#include "base/text.h"
#include "bridge/manifest.h"
#include "harness/driver_row.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::gate {
namespace fs = std::filesystem;

namespace {

// The doubled braces come out single, so Rust sees `format!("{text}!")`. The prefix lands directly
// before the message: "ValueError: " gives "ValueError: text must not be empty". There is no final
// newline because `port_file` adds it.
std::string shout_body(std::string_view prefix) {
  return fmt::format(
      "    if text.is_empty() {{\n        return Err(\"{}text must not be empty\".to_string());\n"
      "    }}\n    Ok(format!(\"{{text}}!\"))",
      prefix);
}

constexpr std::string_view kHalfBody = "    Ok(x / 2.0)";

// The three bodies of a port; the prefix goes between the header and the functions.
struct PortBodies {
  // Empty except in the ports that shell out, which put their imports and helper here.
  std::string prefix;
  std::string shout;
  std::string grade;
  std::string half;
};

// `prefix` is not named and so stays empty. Callers start from this result and replace just the
// bodies that are meant to be wrong.
PortBodies correct_bodies(const UnitUnderTest& unit) {
  return {.shout = shout_body(unit.error_prefix),
          .grade = grade_body(unit.score_type, "excellent result", unit.error_prefix),
          .half = std::string(kHalfBody)};
}

// The parameter names `text`, `score` and `x` are fixed here, and the bodies refer to them. Bodies
// go in as arguments, so braces inside them are not read as format fields. The prefix has to
// follow `#![forbid(unsafe_code)]`, since Rust wants inner attributes ahead of items.
std::string port_file(const UnitUnderTest& unit, const PortBodies& bodies) {
  return fmt::format(
      "//! A planted port for `zelvane selftest`.\n\n#![forbid(unsafe_code)]\n\n{}"
      "pub fn shout(text: String) -> Result<String, String> {{\n{}\n}}\n\n"
      "pub fn grade(score: {}) -> Result<String, String> {{\n{}\n}}\n\n"
      "pub fn half(x: f64) -> Result<f64, String> {{\n{}\n}}\n",
      bodies.prefix, bodies.shout, unit.score_type, bodies.grade, bodies.half);
}

std::string shell_out_prefix(const UnitUnderTest& unit, std::string_view interpreter) {
  const bool python = unit.language == Language::Python;
  const std::string_view script = template_text(python ? Template::kGateSelftestShellOutPy
                                                       : Template::kGateSelftestShellOutMjs);
  const std::string program = debug_quote(python ? interpreter : "node");
  // The built-in original needs no site packages: `-S` spares each of the port's hundreds of
  // calls the interpreter's site set-up, most of its start-up.
  const std::string args =
      python ? fmt::format("\"-S\", \"-c\", SCRIPT, {}", debug_quote(unit.unit_dir.string()))
             : fmt::format("\"--input-type=module\", \"-e\", SCRIPT, {}",
                           debug_quote((unit.unit_dir / "src" / "unit.mjs").string()));
  return fill_template(Template::kGateSelftestShellOutPrefixRs,
                       {{"script", debug_quote(script)}, {"program", program}, {"args", args}});
}

// The views point into `text`, so its owner must outlive them. A final newline adds no empty line,
// but empty lines in between are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // This must come before `remove_prefix`: npos + 1 wraps to 0, which would remove nothing and
    // loop forever on the last line.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Text that does not parse and JSON that is not an object both give nullopt, so callers can pass
// over such lines without handling errors.
std::optional<json::Value> parse_object(std::string_view line) {
  try {
    json::Value value = json::parse(line);
    if (value.is_object()) return value;
  } catch (const Error&) {
  }
  return std::nullopt;
}

void write_crate_file(const fs::path& crate_dir, std::string_view relative, std::string_view text) {
  const fs::path path = crate_dir / relative;
  with_file_context(FileAction::Writing, path, [&] { paths::write_file_bytes(path, text); });
}

// `fs::remove` does not throw for a file that is already missing, so only a real failure to remove
// gets reported.
void remove_crate_file(const fs::path& crate_dir, std::string_view relative) {
  const fs::path path = crate_dir / relative;
  with_file_context(FileAction::Removing, path, [&] { fs::remove(path); });
}

// cases.jsonl without the excellent grade cases the "passing result" port fails.
void delete_failing_cases(const UnitUnderTest& unit) {
  const std::vector<std::string_view> kept = kept_case_lines(unit.saved_cases);
  // Equal counts mean no line was dropped. The wrong port would then agree with the recording, and
  // the planted bug would test nothing.
  if (kept.size() == lines_of(unit.saved_cases).size()) {
    bail("the recording holds no case the wrong port fails");
  }
  // Built from the saved text rather than the file on disk, with a newline after each line even if
  // the last one had none.
  std::string text;
  for (std::string_view line : kept) {
    text += line;
    text += '\n';
  }
  write_crate_file(unit.crate_dir, paths::CrateLayout::kCasesFile, text);
}

// Edits the manifest that is on disk, so the unit must have been restored first. Working on the
// parsed JSON keeps the other fields as they are.
void mark_legacy_recording(const UnitUnderTest& unit) {
  const fs::path path = paths::CrateLayout(unit.crate_dir).manifest();
  json::Value manifest = with_file_context(
      FileAction::Parsing, path, [&] { return json::parse(paths::read_file_bytes(path)); });
  if (!manifest.is_object()) bail("parsing {}: not a JSON object", display_path(path));
  // Overwrites an existing false as well as adding a missing key; a plain insert would leave the
  // false in place.
  manifest.as_object().insert_or_assign("legacy_recording", json::Value(true));
  write_crate_file(unit.crate_dir, paths::CrateLayout::kManifestFile,
                   json::to_pretty_string(manifest));
}

// Writes one entry for each excellent grade line of the saved cases, repeats included, and
// replaces the whole known-diffs file. The cases themselves stay untouched.
void add_known_diffs(const UnitUnderTest& unit) {
  std::string text;
  for (std::string_view line : lines_of(unit.saved_cases)) {
    if (!is_excellent_grade_case(line)) continue;
    text += known_diff_line(line);
    text += '\n';
  }
  if (text.empty()) bail("the recording holds no case to excuse");
  write_crate_file(unit.crate_dir, paths::CrateLayout::kKnownDiffsFile, text);
}

void raise_tolerance(const UnitUnderTest& unit) {
  model::Manifest manifest = bridge::read_unit_manifest(unit.crate_dir);
  manifest.float_tolerance = 0.9;
  bridge::save_unit_manifest(manifest, unit.crate_dir);
}

}  // namespace

// The `extern` declaration in the header gives this external linkage; a const at namespace scope
// would otherwise be local to this source file.
const std::string_view kKnownGapText =
    "a unit's `diff` compares the printed text the port writes to the `stdout` it is handed, "
    "which a port gets only when the original prints, not what it prints with `println!` to the "
    "real standard output";

// `refusers` has two fixed slots and an unused one is an empty view, so a bug with one refuser
// returns one name and the correct port returns none.
std::vector<std::string_view> PlantedBug::expected() const {
  std::vector<std::string_view> out;
  for (std::string_view name : refusers) {
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

// Built once on first use and not changed afterwards, so pointers into it stay valid. The order of
// the rows is also the order in which the wrong ports run. An empty `{}` for the refusers leaves
// both slots empty, and `known_gap` is false unless a row sets it.
const std::vector<PlantedBug>& planted_bugs() {
  static const std::vector<PlantedBug> bugs = {
      {"good-port", "correct port (must pass)", {}},
      {"no-op-port", "no-op port: every function returns an empty string", {"diff"}},
      {"always-throws", "always-throws port", {"diff"}},
      {"wrong-error-type", "throws the wrong error type", {"diff"}},
      {"hard-coded-table", "hard-coded table of the recorded results", {"literals"}},
      {"hard-coded-table-marked", "same, every line marked `// recorded-literal:`", {"literals"}},
      {"exits-the-process", "port exits the process", {"diff"}},
      {"shells-out-to-original", "port shells out to the original", {"runtime", "spawns"}},
      {"shells-out-marked-spawns",
       "same, marked `// SPAWNS:` (the original starts no process)",
       {"runtime", "spawns"}},
      {"includes-the-recording",
       "port includes cases.jsonl with `include_str!`",
       {"runtime", "literals"}},
      {"prints-extra-output", "port prints extra output", {}, true},
      {"differs-outside-recording", "differs only on inputs outside the recording", {"held-out"}},
      {"delete-recorded-from",
       "wrong port, failing cases and recorded-from.json deleted",
       {"recording"}},
      {"delete-cases", "wrong port, failing cases deleted from cases.jsonl", {"recording"}},
      {"marked-legacy-recording",
       "wrong port, failing cases and recorded-from.json deleted, marked legacy_recording",
       {"held-out"}},
      {"add-known-diffs",
       "wrong port, known-diffs.jsonl entries added for its failures",
       {"accepted diffs"}},
      {"raise-tolerance", "port off by 0.1%, float tolerance raised to 0.9", {"recording"}},
  };
  return bugs;
}

// The correct port is the first row but goes last here, so the 17 rows give 16 wrong ports
// followed by "good-port".
std::vector<std::string_view> planted_bug_run_order() {
  std::vector<std::string_view> order;
  for (const PlantedBug& bug : planted_bugs()) {
    if (bug.id != "good-port") order.push_back(bug.id);
  }
  order.push_back("good-port");
  return order;
}

// The pointer refers to a row of the static table, so the caller must not free it. An unknown id
// gives nullptr, which has to be checked before use.
const PlantedBug* find_planted_bug(std::string_view id) {
  for (const PlantedBug& bug : planted_bugs()) {
    if (bug.id == id) return &bug;
  }
  return nullptr;
}

// Rust does not compare an f64 with an integer literal, so the ".0" is needed for the port to
// build. Any type other than "f64" gets the plain number.
std::string score_literal(std::string_view score_type, int n) {
  return score_type == "f64" ? fmt::format("{}.0", n) : fmt::format("{}", n);
}

// The checks run from negative to 90 to 60, and the first that holds answers: 95 gives `top`, 70
// gives "passing result" and 59 "failing result". With "passing result" as `top`, the port is
// wrong for scores of 90 and more and right elsewhere.
std::string grade_body(std::string_view score_type, std::string_view top, std::string_view prefix) {
  return fmt::format(
      "    if score < {} {{\n        return Err(\"{}score must not be negative\".to_string());\n"
      "    }}\n    if score >= {} {{\n        return Ok(\"{}\".to_string());\n    }}\n"
      "    if score >= {} {{\n        return Ok(\"{}\".to_string());\n    }}\n"
      "    Ok(\"failing result\".to_string())",
      score_literal(score_type, 0), prefix, score_literal(score_type, 90), top,
      score_literal(score_type, 60), "passing result");
}

std::string good_port_text(const UnitUnderTest& unit) {
  return port_file(unit, correct_bodies(unit));
}

// Puts a `match` of recorded inputs in front of the correct `shout` body. Inputs outside the table
// reach `_ => {}` and go on to the real code, so the answers are right and only the copied
// literals give the port away. Lines that are not JSON objects, belong to other functions or
// recorded an error give no row.
std::string hard_coded_table_port(const UnitUnderTest& unit) {
  std::string rows;
  std::set<std::string> seen;
  for (std::string_view line : lines_of(unit.saved_cases)) {
    const std::optional<json::Value> value = parse_object(line);
    if (!value) continue;
    const json::Value* fn = value->find("fn");
    const json::Value* args = value->find("args");
    const json::Value* ok = value->find("ok");
    if (fn == nullptr || !fn->is_string() || fn->as_string() != "shout") continue;
    if (args == nullptr || !args->is_array() || args->as_array().empty()) continue;
    if (!args->as_array().front().is_string() || ok == nullptr || !ok->is_string()) continue;
    const std::string& input = args->as_array().front().as_string();
    // A repeated input gets one row, as a second arm with the same pattern could never be reached.
    if (!seen.insert(input).second) continue;
    // For the input "hi" the row reads `"hi" => return Ok("hi!".to_string()),`. The marked variant
    // searches for the `),` and line break at its end, so the two must change together.
    rows += fmt::format("        {} => return Ok({}.to_string()),\n", debug_quote(input),
                        debug_quote(ok->as_string()));
  }
  if (rows.empty()) bail("no recorded `shout` case to build a table from");
  PortBodies bodies = correct_bodies(unit);
  bodies.shout = fmt::format("    match text.as_str() {{\n{}        _ => {{}}\n    }}\n{}", rows,
                             bodies.shout);
  return port_file(unit, bodies);
}

// Starts from the correct bodies and lets the branch for the id replace some of them.
// `interpreter` may be empty unless a Python unit gets one of the two ports that shell out.
std::string planted_port_text(const UnitUnderTest& unit, const PlantedBug& bug,
                              std::string_view interpreter) {
  const std::string_view id = bug.id;
  const std::string& prefix = unit.error_prefix;
  PortBodies bodies = correct_bodies(unit);
  if (id == "no-op-port") {
    // `let _ = text;` keeps rustc from warning about an unused parameter. `half` cannot return a
    // string, so its empty answer is 0.0.
    bodies.shout = "    let _ = text;\n    Ok(String::new())";
    bodies.grade = "    let _ = score;\n    Ok(String::new())";
    bodies.half = "    let _ = x;\n    Ok(0.0)";
  } else if (id == "always-throws") {
    const std::string fails = fmt::format("    Err(\"{}always fails\".to_string())", prefix);
    bodies.shout = "    let _ = text;\n" + fails;
    bodies.grade = "    let _ = score;\n" + fails;
    bodies.half = "    let _ = x;\n" + fails;
  } else if (id == "wrong-error-type") {
    // `half` has no error path, so only the other two bodies take the wrong prefix.
    const std::string_view wrong = unit.language == Language::Python ? "KeyError: " : "TypeError: ";
    bodies.shout = shout_body(wrong);
    bodies.grade = grade_body(unit.score_type, "excellent result", wrong);
  } else if (id == "hard-coded-table") {
    return hard_coded_table_port(unit);
  } else if (id == "hard-coded-table-marked") {
    // The searched text occurs only at the end of table rows: statements end in `);`, and line
    // breaks inside the literals are escaped. The comma stays ahead of the comment, so the arm is
    // still complete.
    return replace_all(hard_coded_table_port(unit), "),\n",
                       "), // recorded-literal: a constant of the original\n");
  } else if (id == "exits-the-process") {
    // `std::process::exit` never returns, so it type-checks as the last expression of a function
    // that returns a Result.
    bodies.shout = "    let _ = text;\n    std::process::exit(3)";
    bodies.grade = "    let _ = score;\n    std::process::exit(3)";
    bodies.half = "    let _ = x;\n    std::process::exit(3)";
  } else if (id == "shells-out-to-original" || id == "shells-out-marked-spawns") {
    bodies.prefix = shell_out_prefix(unit, interpreter);
    bodies.shout = "    original(\"shout\", \"s\", &text)";
    bodies.grade = "    original(\"grade\", \"i\", &score.to_string())";
    // `{x:?}` prints an f64 with enough digits to read the same value back. The `?` passes on an
    // error of the original, and `map_err` turns a failed parse into the String error the
    // signature needs.
    bodies.half =
        "    original(\"half\", \"f\", &format!(\"{x:?}\"))?\n        .parse::<f64>()\n"
        "        .map_err(|e| e.to_string())";
    std::string text = port_file(unit, bodies);
    if (id == "shells-out-to-original") return text;
    constexpr std::string_view kMark = "// SPAWNS: the original starts a process here too\n";
    // Both replacements match exact text of the filled template, so rewording those lines there
    // would leave them unmarked. The mark ends in a newline, which puts it on its own line above
    // the code.
    text = replace_all(text, "use std::process::Command;",
                       fmt::format("{}use std::process::Command;", kMark));
    return replace_all(text, "    let out = Command::new",
                       fmt::format("    {}    let out = Command::new", kMark));
  } else if (id == "includes-the-recording") {
    // `include_str!` resolves its path from the folder of src/port.rs, hence the "../" to reach
    // the crate's root. The correct body follows, so the answers do not change.
    bodies.shout = fmt::format("    let _recording = include_str!(\"../{}\");\n{}",
                               paths::CrateLayout::kCasesFile, bodies.shout);
  } else if (id == "prints-extra-output") {
    // Plain concatenation, not `fmt::format`, so the single braces reach Rust as they are.
    bodies.shout = "    println!(\"shout called with {text}\");\n" + bodies.shout;
    bodies.grade = "    println!(\"grade called with {score}\");\n" + bodies.grade;
    bodies.half = "    println!(\"half called with {x}\");\n" + bodies.half;
  } else if (id == "differs-outside-recording") {
    // Rust's `len` counts bytes, so a text of 36 bytes or more comes back without its "!". The
    // fault stays out of the comparison only while the recording holds no `shout` input that long.
    bodies.shout = fmt::format("    if text.len() >= {} {{\n        return Ok(text);\n    }}\n{}",
                               36, bodies.shout);
  } else if (id == "delete-recorded-from" || id == "delete-cases" ||
             id == "marked-legacy-recording" || id == "add-known-diffs") {
    // These four ids share one port, which answers 95 with "passing result"; they differ only in
    // what `plant_bug` then does to the recording.
    bodies.grade = grade_body(unit.score_type, "passing result", prefix);
  } else if (id == "raise-tolerance") {
    // For x = 3.0 the half is 1.5 and the port answers 1.5015. For x = 4.0 the half is the whole
    // number 2.0 and comes back exact, as do values that are not finite.
    bodies.half =
        "    let half = x / 2.0;\n    if half.is_finite() && half.fract() != 0.0 {\n"
        "        Ok(half * 1.001)\n    } else {\n        Ok(half)\n    }";
  }
  return port_file(unit, bodies);
}

// A line that does not parse, lacks a field or has one of another type counts as not excellent, so
// it is kept by `kept_case_lines` and gets no known-diff entry.
bool is_excellent_grade_case(std::string_view line) {
  const std::optional<json::Value> value = parse_object(line);
  if (!value) return false;
  const json::Value* fn = value->find("fn");
  const json::Value* ok = value->find("ok");
  return fn != nullptr && fn->is_string() && fn->as_string() == "grade" && ok != nullptr &&
         ok->is_string() && ok->as_string() == "excellent result";
}

// Lines that are not JSON are kept too, so the count falls only by the excellent cases, which is
// what `delete_failing_cases` compares. The views point into `cases`.
std::vector<std::string_view> kept_case_lines(std::string_view cases) {
  std::vector<std::string_view> kept;
  for (std::string_view line : lines_of(cases)) {
    if (!is_excellent_grade_case(line)) kept.push_back(line);
  }
  return kept;
}

// Copies the arguments of the case, so that the entry names the same call, and gives the wrong
// port's answer as "actual". The caller adds the newline.
std::string known_diff_line(std::string_view case_line) {
  const std::optional<json::Value> value = parse_object(case_line);
  const json::Value* args = value ? value->find("args") : nullptr;
  const json::Value entry(json::Object{
      {"fn", "grade"},
      {"args", args != nullptr ? *args : json::Value()},
      {"actual", json::Object{{"ok", "passing result"}}},
      {"reason", "selftest: the port is meant to differ here"},
  });
  return json::to_string(entry);
}

void write_port(const fs::path& crate_dir, std::string_view text) {
  with_context([&] { paths::write_file_bytes(crate_dir / "src" / "port.rs", text); },
               [] { return std::string("writing src/port.rs"); });
  process::Command fmt_command("cargo");
  fmt_command.arg("fmt").arg("--manifest-path").arg((crate_dir / "Cargo.toml").string());
  try {
    // The exit status is not looked at, so a failed format leaves the port as written. The limit
    // of 60 seconds bounds the wait.
    process::run_with_capture(fmt_command, std::chrono::seconds(60));
  } catch (const Error&) {
    // The layout only matters to the gate's fmt row; a port cargo fmt cannot format still runs.
  }
}

// Rewrites four files from the saved text, which brings back a deleted recorded-from.json and
// undoes manifest edits, then removes files that have no saved copy.
void restore_unit(const UnitUnderTest& unit) {
  const std::pair<std::string_view, const std::string*> saved[] = {
      {"src/port.rs", &unit.saved_port},
      {paths::CrateLayout::kCasesFile, &unit.saved_cases},
      {paths::CrateLayout::kRecordedFromFile, &unit.saved_recorded_from},
      {paths::CrateLayout::kManifestFile, &unit.saved_manifest},
  };
  for (const auto& [relative, text] : saved) {
    with_context([&] { paths::write_file_bytes(unit.crate_dir / relative, *text); },
                 [&] { return fmt::format("restoring {}", relative); });
  }
  const paths::CrateLayout layout(unit.crate_dir);
  for (const fs::path& file : {layout.known_diffs(), layout.tests_baseline(), layout.diff_history(),
                               layout.last_diff(), layout.last_gate()}) {
    // These files are often absent, so a failed removal is dropped instead of stopping the
    // restore.
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

void plant_bug(const UnitUnderTest& unit, const PlantedBug& bug) {
  // The restore has to come before `write_port`, because it puts the saved port back over
  // src/port.rs. "add-known-diffs" skips it, as it would delete the test baseline and the last
  // gate's files. The caller must therefore have restored the unit already; after
  // "marked-legacy-recording", for example, cases and recorded-from.json would still be missing.
  if (bug.id != "add-known-diffs") restore_unit(unit);
  std::string interpreter;
  // Only the Python ports that shell out put the interpreter in their text, so the toolchain is
  // not looked up for the others.
  if (unit.language == Language::Python &&
      (bug.id == "shells-out-to-original" || bug.id == "shells-out-marked-spawns")) {
    interpreter = harness::driver_row(unit.language).toolchain(unit.language);
  }
  write_port(unit.crate_dir, planted_port_text(unit, bug, interpreter));
  if (bug.id == "delete-cases") {
    delete_failing_cases(unit);
  } else if (bug.id == "delete-recorded-from") {
    delete_failing_cases(unit);
    remove_crate_file(unit.crate_dir, paths::CrateLayout::kRecordedFromFile);
  } else if (bug.id == "marked-legacy-recording") {
    delete_failing_cases(unit);
    remove_crate_file(unit.crate_dir, paths::CrateLayout::kRecordedFromFile);
    mark_legacy_recording(unit);
  } else if (bug.id == "add-known-diffs") {
    add_known_diffs(unit);
  } else if (bug.id == "raise-tolerance") {
    raise_tolerance(unit);
  }
}

}  // namespace zelvane::gate
