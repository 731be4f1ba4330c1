/*
 * Checks the custom batch indexes of a port by generating a cargo test from the recorded cases,
 * running it and collecting one report file per index. `run_batch_index_check` takes the batch
 * lock and calls `check_custom_batch_indexes`, which finds the entries, writes the test, runs
 * cargo and reads the reports. Entries, report slots and returned records share one order, and
 * they are matched by position. An `Error` on the way becomes failed records that name the
 * affected indexes. The generated test and the report directory are temporary and are removed by
 * scope guards, on exceptions too.
 */
#include "diffing/batch/batch_check.h"

#include <fmt/format.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <variant>

#include "base/error.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "cache/shared_target.h"
#include "codegen/common/batch_plan.h"
#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "codegen/glue_row.h"
#include "diffing/batch/batch_cases.h"
#include "diffing/batch/batch_helpers.h"
#include "diffing/batch/batch_lock.h"
#include "diffing/batch/batch_outcomes.h"
#include "diffing/batch/batch_render.h"
#include "diffing/diff_report.h"
#include "json/read.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"
#include "recording/known_diffs.h"
#include "toml/document.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAllowLine =
    "#![allow(clippy::all, dead_code, unused_mut, unused_variables, trivial_numeric_casts)]";
constexpr size_t kTailLines = 25;

// Lines at "\n" with a "\r" before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no
  // lines. The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// A missing file and one that does not parse both come back as nullopt, so callers fall to their
// defaults and do not fail.
std::optional<toml::Document> read_cargo_toml(const fs::path& crate_dir) {
  const std::optional<std::string> text = paths::try_read_file(crate_dir / "Cargo.toml");
  if (!text) return std::nullopt;
  try {
    return toml::Document::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// A custom batch entry of the crate and what its test is rendered from.
struct CustomEntry {
  BatchTestSpec spec;
};

struct CrateBatches {
  model::Manifest manifest;
  std::vector<CustomEntry> entries;
};

// The manifest's batches whose port declares its own index, in manifest order; none when the
// crate lists no batches, has no recorded cases, or its port cannot be read.
std::optional<CrateBatches> custom_batches(const fs::path& crate_dir) {
  // An `Error` from reading the manifest leaves this function, unlike the nullopt cases below;
  // `run_batch_index_check` catches it.
  CrateBatches out{.manifest = bridge::read_unit_manifest(crate_dir), .entries = {}};
  const model::Manifest& manifest = out.manifest;
  if (manifest.batches.empty()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(paths::CrateLayout(crate_dir).cases(), ec)) return std::nullopt;
  const std::optional<std::string> port = paths::try_read_file(crate_dir / "src/port.rs");
  if (!port) return std::nullopt;
  model::PortScan scan = codegen::scan_port_source(*port);
  // Runs before the loop, as `plan_batch` works from the same scan.
  codegen::match_port_names(manifest, scan.functions);
  const bool allow_json = codegen::glue_row(manifest.language).batch_json_items;
  for (const model::Batch& batch : manifest.batches) {
    const auto planned = codegen::plan_batch(batch, scan, allow_json);
    const codegen::BatchPlan* plan = std::get_if<codegen::BatchPlan>(&planned);
    // Batches that cannot be planned or have no custom index are skipped without a message, so a
    // position in `entries` can differ from the position in the manifest.
    if (plan == nullptr || !plan->has_custom_index) continue;
    BatchTestSpec spec;
    spec.function = batch.function;
    spec.index = plan->index_type;
    // Drops the six characters of "port::", as the spec holds the path below that module:
    // "port::index::ByName" becomes "index::ByName".
    if (spec.index.starts_with("port::")) spec.index.erase(0, 6);
    spec.item_type = plan->item_type;
    spec.item_position = plan->param_index;
    for (const model::PortParam& param : plan->function->params)
      spec.params.emplace_back(param.name, param.ty);
    spec.result_type = plan->function->returns;
    spec.index_has_rank = plan->index_has_rank;
    // `spec.params` holds the port's names and types, while this keeps the names from the
    // manifest's export. With no export of that name the optional stays empty, which differs from
    // an export with an empty parameter list.
    for (const model::ExportedFn& fn : manifest.exports) {
      if (fn.name != batch.function) continue;
      std::vector<std::string> names;
      for (const model::Param& param : fn.params)
        names.push_back(param.name);
      spec.recorded_params = std::move(names);
      break;
    }
    spec.port_uses_json = scan.marker_mode;
    out.entries.push_back({std::move(spec)});
  }
  if (out.entries.empty()) return std::nullopt;
  return out;
}

std::vector<json::Value> read_cases(const fs::path& path) {
  const std::string text = with_context([&] { return paths::read_file_bytes(path); },
                                        [&] { return fmt::format("reading {}", path.string()); });
  std::vector<json::Value> cases;
  for (const std::string_view line : split_lines(text)) {
    // Blank lines are skipped and take no position, so a case's index counts recorded cases and
    // not file lines. A line that is not valid JSON makes the whole read throw.
    if (blank(line)) continue;
    cases.push_back(json::parse(line));
  }
  return cases;
}

std::string go_sentinels_for(const model::Manifest& manifest,
                             codegen::ErrorSentinelsFn error_sentinels) {
  std::vector<GoSentinel> entries;
  try {
    for (codegen::ErrorSentinel& s : error_sentinels(manifest))
      entries.push_back({std::move(s.name), std::move(s.message), std::move(s.alias_of)});
  } catch (const Error&) {
    // A package that does not parse declares no sentinels the test can name.
  }
  // Reached after a failure too, then with an empty list, so the caller gets a constant in either
  // case.
  return go_sentinels_const(entries);
}

// Runs `cleanup` when it goes out of scope, unless released.
template <typename F>
class OnExit {
 public:
  explicit OnExit(F f) : f_(std::move(f)) {}
  // Not copyable, since each copy would run the cleanup again.
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;
  ~OnExit() {
    if (armed_) f_();
  }
  // Runs the cleanup early and disarms the guard, so the destructor does not repeat it.
  void run_now() {
    if (armed_) f_();
    armed_ = false;
  }

 private:
  F f_;
  bool armed_ = true;
};

// What became of one entry's report. `record` has meaning for `Parsed` and `message` for
// `ParseFailed`; the default `Missing` stands when no report could be read.
struct Slot {
  enum Kind { Parsed, ParseFailed, Missing } kind = Missing;
  model::BatchDiff record;
  std::string message;
};

model::BatchDiff failed_record(std::string function, std::string index, std::string error) {
  model::BatchDiff out;
  out.function = std::move(function);
  out.index = std::move(index);
  out.error = std::move(error);
  return out;
}

// An entry passes when its check ran without an error and neither the plain nor the rank
// comparison counted a failure.
bool passing(const model::BatchDiff& b) {
  return !b.error && b.failed == 0 && b.rank_failed == 0;
}

}  // namespace

std::string library_crate_name(const fs::path& crate_dir, std::string_view fallback) {
  std::string name(fallback);
  if (const std::optional<toml::Document> doc = read_cargo_toml(crate_dir)) {
    const toml::Value* lib = doc->value({"lib", "name"});
    const toml::Value* package = doc->value({"package", "name"});
    // A `lib.name` that is not a string is passed over for `package.name`. The fallback gets the
    // same replacement as the other two, so "my-unit" gives "my_unit" from any source.
    if (lib != nullptr && lib->as_string() != nullptr) {
      name = *lib->as_string();
    } else if (package != nullptr && package->as_string() != nullptr) {
      name = *package->as_string();
    }
  }
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

bool wants_unbounded_depth(const fs::path& crate_dir) {
  const std::optional<toml::Document> doc = read_cargo_toml(crate_dir);
  if (!doc) return false;
  // Looks at the `[dependencies]` entry alone. If the file is unreadable or `features` is absent
  // or not an array, the answer is false.
  const toml::Value* features = doc->value({"dependencies", "serde_json", "features"});
  if (features == nullptr || !features->is_array()) return false;
  for (const toml::Value& item : features->items()) {
    if (item.as_string() != nullptr && *item.as_string() == "unbounded_depth") return true;
  }
  return false;
}

std::string tail_nonblank_lines(std::string_view bytes) {
  // `kept` holds views into this decoded copy, so it has to live until the result is joined.
  const std::string text = utf8_lossy(bytes);
  std::vector<std::string_view> kept;
  for (const std::string_view line : split_lines(text))
    if (!blank(line)) kept.push_back(line);
  const size_t from = kept.size() > kTailLines ? kept.size() - kTailLines : 0;
  std::string out;
  for (size_t i = from; i < kept.size(); ++i) {
    if (i > from) out += '\n';
    out += kept[i];
  }
  return out;
}

std::string failure_output_text(const process::CapturedOutput& output) {
  const std::string err = tail_nonblank_lines(output.stderr);
  const std::string out = tail_nonblank_lines(output.stdout);
  if (!err.empty() && !out.empty()) return err + "\n--- stdout ---\n" + out;
  if (!err.empty()) return err;
  if (!out.empty()) return out;
  return "(no output)";
}

namespace {

// One entry of the generated test and the report file it writes.
struct RenderedEntry {
  std::string function;
  std::string index;
  std::string report_file;
};

// The recorded material every entry's test is rendered from; the options given win over the
// manifest's.
BatchCheckInputs batch_check_inputs(const fs::path& crate_dir, const model::Manifest& manifest,
                                    std::optional<double> float_tolerance, bool ignore_key_order) {
  BatchCheckInputs inputs;
  inputs.crate_lib = library_crate_name(crate_dir, manifest.crate_name);
  // Tests whether an option was given, not its value, so a tolerance of 0.0 still replaces the
  // manifest's.
  inputs.float_tolerance = float_tolerance ? float_tolerance : manifest.float_tolerance;
  // Either side can switch this on, but passing false does not undo a manifest that sets it.
  inputs.ignore_key_order = ignore_key_order || manifest.ignore_key_order;
  inputs.messages = manifest.messages;
  inputs.language = manifest.language;
  inputs.cases = read_cases(paths::CrateLayout(crate_dir).cases());
  for (recording::KnownDiff& known : recording::read_known_diffs(crate_dir))
    inputs.known_diffs.emplace_back(std::move(known.entry));
  return inputs;
}

// Renders one test per custom batch entry, with the helper blocks they call, and publishes them
// as the generated batch test at `test_path`.
std::vector<RenderedEntry> write_batch_test(const fs::path& crate_dir, const CrateBatches& found,
                                            const BatchCheckInputs& inputs,
                                            const fs::path& test_path) {
  const model::Manifest& manifest = found.manifest;
  std::vector<RenderedEntry> entries;
  bool needs_json = false;
  bool needs_rank = false;
  bool needs_errors = false;
  std::string body;
  for (size_t n = 0; n < found.entries.size(); ++n) {
    const BatchTestSpec& spec = found.entries[n].spec;
    // The entry number keeps report names apart when two entries use the same function: one starts
    // with "0_", the other with "1_".
    std::string report_file =
        fmt::format("{}_{}.json", n, codegen::snake_case_ident(spec.function));
    const RenderedBatchTest test = render_batch_cases(inputs, spec, report_file);
    // Needs add up over all entries because the file has a single helper section. The tests are
    // therefore rendered first, and the helpers are placed before them at the end.
    needs_json = needs_json || test.needs_json_helpers;
    needs_rank = needs_rank || test.needs_rank_helpers;
    needs_errors = needs_errors || test.needs_error_helpers;
    // `report_file` is moved only after the rendered test has used it; both must carry the same
    // name, or the report would not be found.
    entries.push_back({spec.function, spec.index, std::move(report_file)});
    body += "\n";
    body += test.text;
  }

  BatchHelperBlocks blocks;
  blocks.errors = needs_errors;
  const std::optional<codegen::ErrorSentinelsFn>& error_sentinels =
      codegen::glue_row(manifest.language).error_sentinels.get();
  if (needs_errors && error_sentinels)
    blocks.go_sentinels = go_sentinels_for(manifest, *error_sentinels);
  blocks.rank = needs_rank;
  if (needs_json)
    blocks.json = wants_unbounded_depth(crate_dir) ? JsonHelpers::Unbounded : JsonHelpers::Plain;
  const std::string contents = fmt::format("{}\n\n{}\n\n{}{}", kBatchTestHeader, kAllowLine,
                                           batch_test_helpers(blocks), body);
  publish_batch_test(test_path, contents);
  return entries;
}

// The report of each entry, as read from `report_dir`; `parsed` is set to the number read whole.
std::vector<Slot> read_batch_reports(const fs::path& report_dir,
                                     const std::vector<RenderedEntry>& entries, size_t& parsed) {
  std::vector<Slot> slots;
  // Adds one slot per entry, whatever happened to its report, because the caller pairs `slots[i]`
  // with `entries[i]`.
  for (const RenderedEntry& entry : entries) {
    Slot slot;
    const fs::path report = report_dir / entry.report_file;
    if (const std::optional<std::string> text = paths::try_read_file(report)) {
      try {
        slot.record = batch_diff_from_value(
            json::parse(*text, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse}));
        // Set only after parsing and conversion both succeed. If either throws, the slot becomes
        // `ParseFailed` and `parsed` is not raised.
        slot.kind = Slot::Parsed;
        ++parsed;
      } catch (const Error& e) {
        slot.kind = Slot::ParseFailed;
        slot.message =
            fmt::format("parsing batch index result from {}: {}", report.string(), e.render());
      }
    }
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace

std::vector<model::BatchDiff> check_custom_batch_indexes(const fs::path& crate_dir,
                                                         std::optional<double> float_tolerance,
                                                         bool ignore_key_order) {
  // Clears a test left by an earlier run before anything else, so it is gone even if reading the
  // manifest throws.
  remove_generated_batch_test(crate_dir);
  std::optional<CrateBatches> found = custom_batches(crate_dir);
  if (!found) {
    remove_generated_batch_test(crate_dir);
    return {};
  }
  const model::Manifest& manifest = found->manifest;
  const fs::path test_path = batch_test_path(crate_dir);
  std::error_code ec;
  // Uses `symlink_status` so that a dangling link counts as existing too. A file zelvane did not
  // generate stops the check here, before the write below could replace it.
  if (fs::exists(fs::symlink_status(test_path, ec)) && !is_generated_batch_test(test_path)) {
    bail(
        "{} exists and was not generated by zelvane; move or rename it so custom batch index "
        "checks can run",
        test_path.string());
  }

  const BatchCheckInputs inputs =
      batch_check_inputs(crate_dir, manifest, float_tolerance, ignore_key_order);
  const std::vector<RenderedEntry> entries = write_batch_test(crate_dir, *found, inputs, test_path);
  OnExit remove_test([&] { remove_generated_batch_test(crate_dir); });

  // Process id and sequence number keep concurrent checks apart. The path is still emptied first,
  // as process ids get reused and an old report would be read as a result of this run.
  const fs::path report_dir =
      fs::temp_directory_path() /
      fmt::format("zelvane-batch-results-{}-{}", ::getpid(), next_batch_sequence());
  fs::remove_all(report_dir, ec);
  with_context(
      [&] {
        std::error_code create;
        fs::create_directories(report_dir, create);
        // Turns the error code into an `Error`, which `with_context` can extend with the
        // directory's path.
        if (create) throw Error::from_code(create);
      },
      [&] { return fmt::format("creating batch result dir {}", report_dir.string()); });
  OnExit remove_reports([&] {
    std::error_code ignored;
    fs::remove_all(report_dir, ignored);
  });

  const cache::SharedTarget target = cache::shared_target_for(crate_dir);
  process::Command cargo("cargo");
  cargo.args_from({"test", "--manifest-path"})
      .arg(crate_dir / "Cargo.toml")
      .args_from({"--test", "zelvane_batch"})
      .set_env("CARGO_TARGET_DIR", target.path)
      .set_env("ZELVANE_BATCH_OUT_DIR", report_dir);
  // A nonzero exit is not an error at this point. It is weighed further down, together with the
  // reports that were written.
  const process::CapturedOutput output = with_context(
      [&] { return process::run_with_capture(cargo, process::kLongRunTimeout); },
      [&] { return fmt::format("running custom batch index check in {}", crate_dir.string()); });

  size_t parsed = 0;
  std::vector<Slot> slots = read_batch_reports(report_dir, entries, parsed);
  // All that is needed from the files is now in `slots`, so the directory can go before any of the
  // exits below.
  remove_reports.run_now();

  const bool failed_run = !output.status.success();
  const std::string status = output.status.to_string();
  const auto run_failure = [&] {
    return fmt::format("batch index check failed to run ({}):\n{}", status,
                       failure_output_text(output));
  };
  // With no usable report there is nothing to return, so the check throws the best explanation it
  // has: the failed run first, then the first unreadable report, then the bare count.
  if (parsed == 0) {
    if (failed_run) throw Error(run_failure());
    for (const Slot& slot : slots)
      if (slot.kind == Slot::ParseFailed) throw Error(slot.message);
    bail("batch index check reported 0 of {} custom batch results", entries.size());
  }
  std::vector<model::BatchDiff> out;
  if (parsed == entries.size()) {
    bool all_pass = true;
    for (Slot& slot : slots) {
      all_pass = all_pass && passing(slot.record);
      out.push_back(std::move(slot.record));
    }
    // A failed run is expected when some record has failures, and those records are returned as
    // they are. If all of them pass, the exit status contradicts them, and returning them would
    // hide the failure.
    if (failed_run && all_pass) {
      bail("batch index test binary exited with {} after reporting passing results:\n{}", status,
           failure_output_text(output));
    }
    return out;
  }
  const std::string failure =
      failed_run ? run_failure() : "batch index check did not produce a report for this index";
  // Only some reports were read, so each remaining entry gets an error record. The full cargo
  // output goes to the first of them alone: if entry 0 parsed and 1 and 2 are missing after a
  // failed run, 1 carries the output and 2 a single line with the status. After a successful run,
  // each missing entry gets the same short message.
  bool failure_shown = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    Slot& slot = slots[i];
    const RenderedEntry& entry = entries[i];
    switch (slot.kind) {
      case Slot::Parsed:
        out.push_back(std::move(slot.record));
        break;
      case Slot::Missing: {
        std::string error = failure;
        if (failed_run) {
          if (failure_shown) {
            error = fmt::format("batch index check failed to run ({}): no report produced for {}",
                                status, entry.index);
          }
          failure_shown = true;
        }
        out.push_back(failed_record(entry.function, entry.index, std::move(error)));
        break;
      }
      case Slot::ParseFailed: {
        // The entry's own parse message comes first; the run's output is added only if no earlier
        // entry has shown it.
        std::string error = slot.message;
        if (failed_run && !failure_shown) {
          error += "\n" + failure;
          failure_shown = true;
        }
        out.push_back(failed_record(entry.function, entry.index, std::move(error)));
        break;
      }
    }
  }
  return out;
}

std::vector<model::BatchDiff> run_batch_index_check(const fs::path& crate_dir,
                                                    std::optional<double> float_tolerance,
                                                    bool ignore_key_order) {
  std::string text;
  try {
    return with_batch_lock(crate_dir, [&] {
      return check_custom_batch_indexes(crate_dir, float_tolerance, ignore_key_order);
    });
  } catch (const Error& e) {
    // Kept as text so that the entries can be looked up again outside the lock and each be given a
    // record.
    text = e.render();
  }
  std::vector<CustomEntry> entries;
  try {
    // May throw for the same reason the check did, hence its own `try`.
    if (std::optional<CrateBatches> found = custom_batches(crate_dir))
      entries = std::move(found->entries);
  } catch (const Error&) {
    // Without a readable manifest there are no entries to name.
  }
  // The failure must still be reported when no index can be named, since an empty result means
  // that the crate has no custom indexes.
  if (entries.empty()) return {failed_record("*", "BatchIndex", text)};
  // The first record carries the whole text and the others its first line: "a:\nb" gives "a:\nb"
  // once and then "a:" for each further entry.
  std::string first_line = text.substr(0, text.find('\n'));
  if (!first_line.empty() && first_line.back() == '\r') first_line.pop_back();
  if (text.empty()) first_line = "batch index check failed to run";
  std::vector<model::BatchDiff> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    out.push_back(
        failed_record(entries[i].spec.function, entries[i].spec.index, i == 0 ? text : first_line));
  }
  return out;
}

}  // namespace zelvane::diffing
