#include "recording/record.h"

#include <fmt/format.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <future>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/console.h"
#include "base/error.h"
#include "base/numbers.h"
#include "bridge/manifest.h"
#include "harness/android_device.h"
#include "harness/common/protocol.h"
#include "harness/dispatch.h"
#include "harness/driver_results.h"
#include "harness/dropped.h"
#include "harness/inputs/case_keys.h"
#include "harness/inputs/unit_inputs.h"
#include "harness/record_driver.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/sandbox.h"
#include "recording/case_files.h"
#include "recording/coverage.h"
#include "recording/guided_inputs.h"
#include "recording/nested_values.h"
#include "recording/recorded_from.h"
#include "recording/recording_lock.h"
#include "recording/secret_scrub.h"
#include "recording/settings_guard.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kListedDropped = 20;

// The threads that read many inputs side by side each grow a heap of their own, a page at a time
// with a system call each unless the heap starts large: while it lives, new heaps start with room
// for this many more bytes, which they take only as they use them.
class RoomyHeaps {
 public:
  RoomyHeaps() { set_pad(kRoomyPad); }
  RoomyHeaps(const RoomyHeaps&) = delete;
  RoomyHeaps& operator=(const RoomyHeaps&) = delete;
  ~RoomyHeaps() { set_pad(kUsualPad); }

 private:
  static constexpr int kRoomyPad = 32 << 20;
  // The C library's own default.
  static constexpr int kUsualPad = 128 << 10;

  static void set_pad([[maybe_unused]] int bytes) {
#ifdef M_TOP_PAD
    ::mallopt(M_TOP_PAD, bytes);
#endif
  }
};

fs::path absolute_crate_dir(const fs::path& crate_dir) {
  if (crate_dir.empty()) bail("cannot make an empty path absolute");
  std::error_code ec;
  fs::path absolute = fs::absolute(crate_dir, ec);
  if (ec) throw Error::from_code(ec);
  return absolute;
}

// Estimates the left-out inputs from what the run wrote when dropped.json cannot be read.
harness::DroppedFile estimate_dropped(const fs::path& cases_file, const fs::path& work,
                                      std::uint64_t generated) {
  std::uint64_t recorded = 0;
  if (std::optional<std::string> text = read_previous_cases(cases_file))
    recorded = count_nonblank_lines(*text);
  std::uint64_t timed_out = count_timed_out(work);
  std::uint64_t missing = generated > recorded + timed_out ? generated - recorded - timed_out : 0;
  harness::DroppedFile file;
  file.generated = generated;
  file.dropped.assign(missing,
                      harness::DroppedCase{std::string(harness::kDroppedSkipped), "?", ""});
  return file;
}

std::optional<json::Object> run_coverage(const fs::path& crate_dir,
                                         const model::Manifest& manifest) {
  const fs::path dir = coverage_dir(crate_dir);
  std::optional<Coverage> coverage = read_original_coverage(dir, manifest);
  if (!coverage) return std::nullopt;
  return coverage_to_json(*coverage);
}

std::optional<std::string> unmeasured_text(const model::Manifest& manifest) {
  std::optional<harness::UnmeasuredCoverage> unmeasured = unmeasured_coverage(manifest);
  if (!unmeasured) return std::nullopt;
  return std::move(unmeasured->text);
}

// The seed of the inputs a record draws past its count for the guided run.
constexpr std::uint64_t kGuidedSeed = 0x6c8e9cf570932bd5;
// How many drawn inputs in a row that reach no unreached line end the guided run, where its
// driver can stop early: the inputs a rare branch needs rarely come long after the last find.
constexpr std::uint64_t kGuidedPatience = 128;

// A list file of the recording as it was, put back (or removed, when it was absent) on request.
class SavedList {
 public:
  explicit SavedList(fs::path path) : path_(std::move(path)), bytes_(paths::try_read_file(path_)) {}
  void put_back() const {
    if (bytes_) {
      paths::write_file_atomically(path_, *bytes_);
    } else {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

 private:
  fs::path path_;
  std::optional<std::string> bytes_;
};

// `values` in a fixed order that takes them a stride of about 0.618 of their number apart: the
// driver gives up on a function after a run of candidates that reach nothing new, and the kinds
// of input drawn last (texts that start with the body's characters) would otherwise come only
// after such a run.
std::vector<json::Value> spread_out(std::vector<json::Value> values) {
  const std::size_t n = values.size();
  if (n < 3) return values;
  std::size_t stride = std::max<std::size_t>(1, n * 618 / 1000);
  while (std::gcd(stride, n) != 1)
    ++stride;
  std::vector<json::Value> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(std::move(values[i * stride % n]));
  return out;
}

// Runs the original once more, guided by the lines the recording left unreached, on inputs
// drawn past the count (from a seed of their own, none already in the list, at most the row's
// `guided_budget` of them), and appends to the recording those whose case reached one of them, in
// the order tried (`spread_out`). The lists of the first run stay as they were. Returns how many
// were kept; a run that fails keeps none and says so.
std::uint64_t keep_inputs_reaching_unreached_lines(const harness::RecordRequest& first,
                                                   const model::Manifest& manifest,
                                                   const RecordOptions& options,
                                                   const fs::path& recorded,
                                                   const std::unordered_set<std::string>& known) {
  if (!harness::driver_row(manifest.language).guided || options.count == 0) return 0;
  const fs::path& crate_dir = first.crate_dir;
  const std::optional<Coverage> coverage =
      read_original_coverage(coverage_dir(crate_dir), manifest);
  if (!coverage) return 0;
  const UnreachedLines unreached =
      unreached_lines(json::Value(coverage_to_json(*coverage)), manifest);
  if (unreached.empty()) return 0;

  const harness::NestedOps nested = nested_ops();
  harness::UnitInputOptions input_options;
  input_options.crate_dir = crate_dir;
  input_options.count = options.count;
  input_options.module = options.module;
  input_options.nested = &nested;
  std::vector<json::Value> candidates;
  std::unordered_set<std::string> drawn = known;
  for (harness::CaseInput& input :
       harness::generate_unit_inputs(input_options, manifest, kGuidedSeed, {}).cases) {
    json::Value value(std::move(input));
    if (drawn.insert(harness::case_input_key(value)).second) candidates.push_back(std::move(value));
  }
  const std::size_t budget = harness::driver_row(manifest.language).guided_budget;
  if (budget != 0 && candidates.size() > budget) candidates.resize(budget);
  if (candidates.empty()) return 0;
  candidates = spread_out(std::move(candidates));

  const std::string base = paths::try_read_file(recorded).value_or("");
  const SavedList dropped(dropped_path(crate_dir));
  const SavedList timed_out(timed_out_path(crate_dir));
  const UnreachedFile file(crate_dir, unreached);
  harness::RecordRequest request;
  request.crate_dir = crate_dir;
  request.node_args = first.node_args;
  request.resolve_from = first.resolve_from;
  request.sandbox = first.sandbox;
  request.unreached = file.path();
  request.guided_patience = kGuidedPatience;
  request.stop_once_reached = true;
  std::string kept;
  std::uint64_t count = 0;
  try {
    const fs::path out = harness::record_with_driver(request, manifest, candidates);
    const MarkedRecording marked = take_reach_marks(paths::try_read_file(out).value_or(""));
    kept = reaching_lines(marked);
    count = marked.reached_new_count;
  } catch (const Error& e) {
    print_err(fmt::format(
        "note: the run on inputs that might reach the lines no case ran failed, so none was "
        "added: {}\n",
        e.what()));
  }
  dropped.put_back();
  timed_out.put_back();
  std::string text = base;
  if (!text.empty() && !text.ends_with('\n') && !kept.empty()) text += '\n';
  text += kept;
  paths::write_file_atomically(recorded, text);
  return count;
}

}  // namespace

harness::NestedOps nested_ops() {
  harness::NestedOps ops;
  ops.holds_nested = [](std::string_view text) { return decode_nested(text).has_value(); };
  ops.variants = [](std::string_view text, bool pinned, std::size_t limit) {
    return mutate_nested_json(text, pinned, 0, limit);
  };
  ops.random_variant = [](std::string_view text, bool pinned, std::uint64_t& state) {
    return mutate_nested(text, pinned, state, 0);
  };
  return ops;
}

std::uint64_t allow_dropped_from_env(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::uint64_t out = 0;
  for (char c : digits) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (out > (UINT64_MAX - digit) / 10) return 0;
    out = out * 10 + digit;
  }
  return out;
}

std::string dropped_inputs_message(std::uint64_t generated,
                                   std::span<const harness::DroppedCase> dropped, bool closing) {
  std::string text = fmt::format(
      "{} of {} generated inputs are not in the recording, so no port is ever checked against "
      "them:",
      dropped.size(), generated);
  for (std::size_t i = 0; i < dropped.size() && i < kListedDropped; ++i) {
    text += fmt::format("\n  - {} (input {}): {}", dropped[i].function, dropped[i].input,
                        dropped[i].kind);
  }
  if (dropped.size() > kListedDropped)
    text += fmt::format("\n  ... and {} more", dropped.size() - kListedDropped);
  if (closing) {
    text +=
        "\nChange the original or the inputs so each one records. To accept the loss, run "
        "`record --allow-dropped N` (N = the number of inputs above). The previous cases.jsonl "
        "was kept.";
  }
  return text;
}

std::pair<std::vector<harness::DroppedCase>, std::vector<harness::DroppedCase>>
split_inapplicable_inputs(std::span<const harness::DroppedCase> dropped) {
  std::pair<std::vector<harness::DroppedCase>, std::vector<harness::DroppedCase>> out;
  for (const harness::DroppedCase& entry : dropped)
    (entry.kind == harness::kDroppedUnfit ? out.first : out.second).push_back(entry);
  return out;
}

void require_original_in_place(const model::Manifest& manifest, std::string_view doing) {
  const fs::path original = model::unit_path(manifest);
  std::error_code ec;
  const bool exists = fs::exists(original, ec);
  if (!ec && !exists) {
    bail(
        "the original {} is not at {}: there is nothing to {}. If the repository moved or was "
        "cloned since `bridge`, run `zelvane bridge` again from where it is now",
        manifest.unit, display_path(original), doing);
  }
}

namespace {

// Refuses a recording that left out more generated inputs than `allow_dropped` (or
// ZELVANE_ALLOW_DROPPED) allows, else tells on standard error what it left out.
void refuse_or_report_dropped(std::uint64_t generated,
                              std::span<const harness::DroppedCase> dropped,
                              std::size_t inapplicable, std::uint64_t allow_dropped) {
  const char* env_allowance = std::getenv("ZELVANE_ALLOW_DROPPED");
  const std::uint64_t allowance = std::max<std::uint64_t>(
      allow_dropped,
      allow_dropped_from_env(env_allowance ? std::optional<std::string_view>(env_allowance)
                                           : std::nullopt));
  if (dropped.size() > allowance) throw Error(dropped_inputs_message(generated, dropped));
  if (!dropped.empty()) print_err(dropped_inputs_message(generated, dropped, false) + "\n");
  if (inapplicable != 0) {
    print_err(fmt::format(
        "{} of {} generated inputs do not fit the original's parameter types, so it cannot be "
        "called with them: they are not in the recording\n",
        inapplicable, generated));
  }
}

// Puts back what a record that was killed had set aside, saying so, before anything of the last
// recording is read, and removes the scratch files it left.
void put_back_interrupted_recording(const fs::path& crate_dir) {
  remove_interrupted_leftovers(crate_dir);
  for (const long pid : restore_interrupted_recording(crate_dir)) {
    print_err(fmt::format(
        "note: put back the recording that an interrupted record (process {}) had set aside\n",
        pid));
  }
}

// The inputs of a recording: the generated and given cases, as values the driver is handed,
// and the keys of those the guided run draws none of again.
struct RecordInputs {
  harness::UnitInputs inputs;
  std::vector<json::Value> values;
  std::unordered_set<std::string> listed;
};

// Generates the unit's inputs and reads the given ones, which a driver started early for
// `request` takes as they are checked.
RecordInputs record_inputs(const RecordOptions& options, const model::Manifest& manifest,
                           const fs::path& crate_dir, const harness::RecordRequest& request) {
  const harness::NestedOps nested = nested_ops();
  harness::UnitInputOptions input_options;
  input_options.crate_dir = crate_dir;
  input_options.count = options.count;
  input_options.inputs = options.inputs;
  input_options.module = options.module;
  input_options.nested = &nested;
  // The PHP driver calls by name and takes a plain input line as it is: it is not written out
  // again for it.
  input_options.keep_line_texts = manifest.language == Language::Php;
  // A driver started early takes the lines as they are checked, and runs none of them before
  // it has them all.
  input_options.checked_lines = harness::early_driver_feed(request, manifest);
  // A driver that takes the lines as texts is given no value of them to hold; one started early
  // is fed the texts as they are checked.
  input_options.lines_as_texts = harness::record_takes_case_lists(manifest);
  if (input_options.lines_as_texts && input_options.checked_lines)
    input_options.checked_list = harness::early_driver_list_feed(request);
  RecordInputs in;
  in.inputs = harness::generate_unit_inputs(input_options, manifest, 0, {});
  in.values.reserve(in.inputs.cases.size());
  for (harness::CaseInput& input : in.inputs.cases)
    in.values.emplace_back(std::move(input));
  // The inputs of the list, which the guided run draws none of again.
  if (harness::driver_row(manifest.language).guided && options.count != 0)
    for (const json::Value& value : in.values)
      in.listed.insert(harness::case_input_key(value));
  return in;
}

// Removes the last recording's coverage and the lines fuzz's kept cases reached, which the new
// recording's coverage takes in; one that cannot be removed is left as it is.
void remove_last_coverage(const fs::path& crate_dir) {
  // Removed inside the work folder held open, never through a link put in its place.
  try {
    paths::CrateFolder(crate_dir, kWorkDir).remove_tree(std::string(kCoverageDir));
  } catch (const Error&) {
    // one that cannot be removed is left as it is, and the run goes on
  }
  // The lines fuzz's kept cases reached are in the new recording's coverage.
  std::error_code kept_ignored;
  fs::remove(kept_reached_path(crate_dir), kept_ignored);
}

// A new recording and what it is read with.
struct NewRecording {
  const fs::path& crate_dir;
  const model::Manifest& manifest;
  const std::optional<UnitFingerprint>& fingerprint;
  const fs::path& recorded;
  const fs::path& work;
  const std::optional<fs::path>& previous;
  const std::vector<EnvPair>& env_pairs;
  const harness::UnitInputs& inputs;
  std::uint64_t generated = 0;
  std::size_t dropped = 0;
  std::size_t inapplicable = 0;
};

// Searches the new recording for environment secrets, runs the coverage, writes
// recorded-from.json and counts the cases, each step that can on a thread of its own. Returns
// the counts; the first error raised is the one thrown.
harness::RecordOutcome read_new_recording(const NewRecording& run) {
  // The new recording is read a block at a time by each of the search for secrets,
  // recorded-from.json and the counts, never whole.
  const auto count_cases = [&] {
    return harness::read_driver_results(run.crate_dir, run.recorded, run.inputs.edge_variants_added,
                                        run.inputs.regex_functions, std::nullopt);
  };
  // The cases are counted on a thread of their own while the recording is searched for secrets;
  // the search's error, if any, comes first. A thread that cannot be started leaves them to be
  // counted below.
  std::future<harness::RecordOutcome> counts;
  try {
    counts = std::async(std::launch::async, count_cases);
  } catch (const std::system_error&) {
  }
  // The search changes the recording only when it fails.
  try {
    scrub_environment_secrets_in_file(run.recorded, run.previous, run.env_pairs);
  } catch (...) {
    if (counts.valid()) counts.wait();
    throw;
  }

  std::optional<json::Object> coverage = run_coverage(run.crate_dir, run.manifest);
  // Every generated input is recorded or left out for one of these reasons; `dropped` stays the
  // count `gate --accept-dropped` is about.
  const TimedOutCounts timed_out = count_timed_out_kinds(run.work);
  const auto write_provenance = [&] {
    json::Object extra{{"generated", run.generated},
                       {"dropped", static_cast<std::uint64_t>(run.dropped)},
                       {"inapplicable", static_cast<std::uint64_t>(run.inapplicable)},
                       {"timed_out", timed_out.ran_long},
                       {"too_large", timed_out.too_large}};
    write_recorded_from(run.crate_dir, run.manifest, *run.fingerprint, coverage, extra);
  };
  // recorded-from.json hashes the recording on a thread of its own while the counts are taken
  // from it; its error, if any, is the one raised. A thread that cannot be started leaves it to
  // be written here.
  std::future<void> provenance;
  if (run.fingerprint) {
    try {
      provenance = std::async(std::launch::async, write_provenance);
    } catch (const std::system_error&) {
      write_provenance();
    }
  }

  std::optional<json::Value> coverage_value;
  if (coverage) coverage_value = json::Value(*coverage);
  harness::RecordOutcome outcome;
  try {
    outcome = counts.valid() ? counts.get() : count_cases();
  } catch (...) {
    if (provenance.valid()) provenance.get();
    throw;
  }
  if (provenance.valid()) provenance.get();
  outcome.coverage = std::move(coverage_value);
  return outcome;
}

}  // namespace

harness::RecordOutcome record_cases(const RecordOptions& options, std::uint64_t allow_dropped) {
  if (options.count == 0 && !options.inputs) {
    bail(
        "`--count 0` records nothing: pass --count 1 or more, or give cases with --inputs or "
        "--from-tests");
  }
  // A sandbox that cannot be made fails the record before anything of the last one is touched.
  if (options.sandbox) process::require_sandbox();
  const RoomyHeaps roomy_heaps;
  const fs::path crate_dir = absolute_crate_dir(options.crate_dir);
  std::optional<RecordingLockGuard> lock = lock_recording_for_change(crate_dir);
  put_back_interrupted_recording(crate_dir);
  check_recording_file(cases_path(crate_dir));
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  if (options.module && manifest.language != Language::Ts) {
    bail("--module is for TS/JS crates, and this crate is {}", display_name(manifest.language));
  }
  const std::optional<UnitFingerprint> fingerprint = unit_fingerprint(manifest);

  harness::RecordRequest request;
  request.crate_dir = crate_dir;
  request.node_args = options.node_args;
  request.resolve_from = options.resolve_from;
  request.sandbox = options.sandbox;
  // A driver that can wait for its inputs starts up while they are read; it is ended if the
  // record fails before it has them.
  request.early_driver = harness::start_record_driver_early(request, manifest);

  RecordInputs in = record_inputs(options, manifest, crate_dir, request);

  if (!options.module) require_original_in_place(manifest, "record");

  const fs::path work = work_dir(crate_dir);
  // The previous recording's files stay as they are until the new set is complete.
  PreviousRecording previous_recording(crate_dir);
  remove_last_coverage(crate_dir);

  const fs::path cases_file = cases_path(crate_dir);
  // The previous recording is only wanted back when the new one holds an environment secret, and
  // only a variable that looks like one is searched for: it is read, from where it was saved,
  // only then.
  const std::vector<EnvPair> env_pairs = environment_pairs();
  const std::optional<fs::path> previous = previous_recording.saved(cases_file);

  request.input_texts = in.inputs.texts;
  if (!in.inputs.lines.empty()) request.cases = &in.inputs.lines;
  const std::uint64_t generated = request.cases ? in.inputs.lines.size() : in.values.size();
  const fs::path recorded = harness::record_with_driver_taking(request, manifest, in.values);

  // The inputs are freed on a thread of their own while the recording is read, which takes about
  // as long with many inputs; the thread is joined when this step returns or fails. A thread that
  // cannot be started leaves them to be freed here.
  std::optional<std::jthread> release;
  try {
    release.emplace([values = std::move(in.values), cases = std::move(in.inputs.cases),
                     texts = std::move(in.inputs.texts), lines = std::move(in.inputs.lines)] {});
  } catch (const std::system_error&) {
  }
  std::optional<harness::DroppedFile> written = harness::read_dropped_cases(work);
  harness::DroppedFile left_out =
      written ? std::move(*written) : estimate_dropped(recorded, work, generated);
  auto [inapplicable, dropped] = split_inapplicable_inputs(left_out.dropped);

  // Refusing leaves `previous_recording` to put the previous set back.
  refuse_or_report_dropped(left_out.generated, dropped, inapplicable.size(), allow_dropped);
  const std::uint64_t coverage_kept =
      keep_inputs_reaching_unreached_lines(request, manifest, options, recorded, in.listed);

  harness::RecordOutcome outcome = read_new_recording({.crate_dir = crate_dir,
                                                       .manifest = manifest,
                                                       .fingerprint = fingerprint,
                                                       .recorded = recorded,
                                                       .work = work,
                                                       .previous = previous,
                                                       .env_pairs = env_pairs,
                                                       .inputs = in.inputs,
                                                       .generated = left_out.generated,
                                                       .dropped = dropped.size(),
                                                       .inapplicable = inapplicable.size()});
  if (!outcome.coverage) outcome.coverage_unmeasured = unmeasured_text(manifest);
  outcome.tests_capturable = facts_of(manifest.language).captures_tests;
  outcome.decoded = in.inputs.decoded;
  outcome.nested = in.inputs.nested_added;
  if (std::optional<harness::Pin> pin = harness::read_pinned_json(crate_dir)) {
    if (manifest.language == Language::Python ||
        (manifest.language == Language::Ts && manifest.kind == model::BindingKind::Napi))
      outcome.pinned = *pin;
  }
  outcome.generated = left_out.generated;
  outcome.dropped = std::move(dropped);
  outcome.inapplicable = inapplicable.size();
  outcome.coverage_kept = coverage_kept;
  previous_recording.keep_new();
  return outcome;
}

harness::RecordOutcome record_cases_android(const RecordOptions& options,
                                            const std::optional<std::string>& device) {
  const fs::path crate_dir = absolute_crate_dir(options.crate_dir);
  std::optional<RecordingLockGuard> lock = lock_recording_for_change(crate_dir);
  put_back_interrupted_recording(crate_dir);
  check_recording_file(cases_path(crate_dir));
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  harness::require_jvm_crate(manifest);
  const std::optional<UnitFingerprint> fingerprint = unit_fingerprint(manifest);

  const harness::NestedOps nested = nested_ops();
  harness::UnitInputOptions input_options;
  input_options.crate_dir = crate_dir;
  input_options.count = options.count;
  input_options.inputs = options.inputs;
  input_options.nested = &nested;
  harness::UnitInputs inputs = harness::generate_unit_inputs(input_options, manifest, 0, {});
  std::vector<json::Value> input_values;
  input_values.reserve(inputs.cases.size());
  for (harness::CaseInput& input : inputs.cases)
    input_values.emplace_back(std::move(input));

  const fs::path recorded = harness::android_record(crate_dir, manifest, input_values, device);
  if (fingerprint) {
    json::Object extra{{"generated", static_cast<std::uint64_t>(input_values.size())},
                       {"dropped", std::uint64_t{0}},
                       {"inapplicable", std::uint64_t{0}}};
    write_recorded_from(crate_dir, manifest, *fingerprint, std::nullopt, extra);
  }
  harness::RecordOutcome outcome = harness::read_driver_results(
      crate_dir, recorded, inputs.edge_variants_added, inputs.regex_functions, std::nullopt);
  outcome.coverage_unmeasured = unmeasured_text(manifest);
  outcome.tests_capturable = facts_of(manifest.language).captures_tests;
  outcome.decoded = inputs.decoded;
  outcome.nested = inputs.nested_added;
  outcome.generated = input_values.size();
  return outcome;
}

}  // namespace zelvane::recording
