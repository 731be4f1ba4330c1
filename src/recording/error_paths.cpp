/*
 * Compares where the original fails with what the recording and the port do about it. One check
 * asks that each function found failing in the original's source has a recorded failing case. The
 * other takes those functions plus the ones recorded as failing, follows calls by name through the
 * port's sources, and reports panicking constructs in any function reached. Comments marking a
 * state as impossible can excuse a construct, and both checks return a result with a readable
 * detail text.
 */
#include "recording/error_paths.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/path_text.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "json/read.h"
#include "paths/crate_layout.h"
#include "paths/guarded_read.h"
#include "recording/crate_files.h"
#include "recording/error_returning.h"
#include "recording/fn_index.h"
#include "recording/source_scan.h"

namespace zelvane::recording {
namespace {

namespace fs = std::filesystem;

// An unreadable file and one that is not UTF-8 give the same empty result; the callers in this
// file then carry on without it.
std::optional<std::string> read_text(const fs::path& path) {
  std::optional<std::string> text = paths::read_regular_file(path, paths::FinalLink::Follow);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::vector<FnSite> export_sites(const model::Manifest& manifest) {
  std::vector<FnSite> sites;
  sites.reserve(manifest.exports.size());
  for (const model::ExportedFn& fn : manifest.exports)
    sites.push_back({fn.name, fn.file, fn.line});
  return sites;
}

std::vector<FailingFn> original_failing(const model::Manifest& manifest) {
  const std::vector<FnSite> sites = export_sites(manifest);
  return failing_functions(manifest.language, manifest.root, sites);
}

// One port file read for the scan.
struct PortFile {
  std::string path;
  std::string text;
  // Line numbers are counted in `markers.code` but used to index `lines` of `text`, so both must
  // have the same line breaks.
  ScannedSource markers;
  std::vector<PortFunction> functions;
  // These views point into `text`, so they are valid only while this object stays where it is;
  // moving it can move a short string's bytes.
  std::vector<std::string_view> lines;  // of `text`, for the comment runs
};

// Reduces a match to one fixed spelling for the report. White space goes first, so `. unwrap ( )`
// becomes ".unwrap()", and `panic! [` is shown as "panic!(" whatever bracket was used.
std::string construct_display(std::string_view matched) {
  std::string compact;
  for (const Utf8Char c : Utf8Chars(matched)) {
    if (!is_whitespace(c.code_point)) compact += matched.substr(c.offset, c.length);
  }
  static constexpr std::pair<std::string_view, std::string_view> kDisplays[] = {
      {".unwrap", ".unwrap()"}, {".expect", ".expect("},
      {"panic", "panic!("},     {"unreachable", "unreachable!("},
      {"todo", "todo!("},       {"unimplemented", "unimplemented!("},
  };
  for (const auto& [start, display] : kDisplays) {
    if (compact.starts_with(start)) return std::string(display);
  }
  return compact;
}

// The innermost function whose body holds `offset`; the earlier one on equal spans.
const PortFunction* enclosing_function(const std::vector<PortFunction>& functions, size_t offset) {
  const PortFunction* best = nullptr;
  for (const PortFunction& fn : functions) {
    // Both ends of the body count as inside.
    if (fn.body_start > offset || offset > fn.body_end) continue;
    // With bodies 10..200 and 50..90, offset 60 picks the second, as 40 is less than 190. The
    // strict comparison keeps the earlier function on a tie.
    if (best == nullptr || fn.body_end - fn.body_start < best->body_end - best->body_start)
      best = &fn;
  }
  return best;
}

}  // namespace

// Collects names from the recorded cases, one JSON value per line. If the file can't be read the
// set is empty, which makes `check_error_cases` list every failing function as missing.
std::set<std::string> recorded_failing_functions(const fs::path& crate_dir) {
  std::set<std::string> names;
  const std::optional<std::string> text = read_text(paths::CrateLayout(crate_dir).cases());
  if (!text) return names;
  for (const std::string_view line : split_on(*text, '\n')) {
    if (trim(line).empty()) continue;
    json::Value value;
    // A malformed line is passed over so that the remaining cases still count.
    try {
      value = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    if (!value.is_object()) continue;
    const json::Object& object = value.as_object();
    const json::Value* fn = object.find("fn");
    // The presence of `error` or `panic` decides; their values are not looked at.
    if ((object.contains("error") || object.contains("panic")) && fn != nullptr &&
        fn->is_string()) {
      names.insert(fn->as_string());
    }
  }
  return names;
}

Check check_error_cases(const fs::path& crate_dir, const model::Manifest& manifest) {
  const std::vector<FailingFn> failing = original_failing(manifest);
  const std::set<std::string> recorded = recorded_failing_functions(crate_dir);
  std::vector<std::string> missing;
  for (const FailingFn& fn : failing) {
    // One failing case is enough for a function, even if it reaches a different failure than the
    // location named here.
    if (!recorded.contains(fn.name))
      missing.push_back(fmt::format("{} fails at {}", fn.name, fn.location));
  }
  Check check;
  check.name = "error cases";
  check.passed = missing.empty();
  // With nothing failing, `missing` is empty too, so the check passes and only the wording
  // differs.
  if (failing.empty()) {
    check.detail = "the original fails on purpose nowhere";
  } else if (!missing.empty()) {
    check.detail =
        "no recorded case reaches these error paths: add inputs that fail (record --inputs)\n" +
        join(missing, "\n");
  } else if (failing.size() == 1) {
    check.detail = "the 1 function that fails in the original has a recorded failing case";
  } else {
    check.detail = fmt::format(
        "each of the {} functions that fail in the original has a recorded failing case",
        failing.size());
  }
  return check;
}

// Works in four steps: choose the exported functions that may fail, read the port's files, find
// everything those functions reach, then look for panicking constructs there. Names in
// `left_in_original` are not used as starting points, but such a function is still examined if
// another one calls it.
Check check_error_paths_in_port(const fs::path& crate_dir, const model::Manifest& manifest,
                                std::span<const std::string> left_in_original) {
  // The Rust names of the exported functions that fail in the original.
  const std::vector<FailingFn> failing = original_failing(manifest);
  // Recorded failures add functions that the source scan did not report.
  const std::set<std::string> recorded = recorded_failing_functions(crate_dir);
  std::set<std::string> failing_set;
  for (const model::ExportedFn& fn : manifest.exports) {
    const bool fails = recorded.contains(fn.name) ||
                       std::any_of(failing.begin(), failing.end(),
                                   [&](const FailingFn& f) { return f.name == fn.name; });
    const bool left_in = std::find(left_in_original.begin(), left_in_original.end(), fn.name) !=
                         left_in_original.end();
    // The manifest holds the original's names while the call graph holds Rust names, so they are
    // converted before the search.
    if (fails && !left_in) failing_set.insert(codegen::snake_case_ident(fn.name));
  }

  std::vector<PortFile> files;
  for (const fs::path& path : port_source_files(crate_dir)) {
    std::optional<std::string> text = read_text(path);
    if (!text) continue;
    PortFile file;
    file.path = path_utf8(path.lexically_relative(crate_dir));
    // Gives the report the same "/" separators on Windows.
    std::replace(file.path.begin(), file.path.end(), '\\', '/');
    file.text = std::move(*text);
    file.markers = scan_port_markers(file.text, true);
    file.functions = port_call_graph(file.markers.code);
    files.push_back(std::move(file));
  }
  // Split only after all files are in the vector: growing it moves the elements, and views taken
  // earlier could then dangle.
  for (PortFile& file : files)
    file.lines = split_on(file.text, '\n');

  // Keyed by bare function name. Functions of the same name in different files share one entry
  // with their calls merged, so a search may reach more than really runs but does not lose a call
  // to either.
  std::map<std::string, std::set<std::string>> graph;
  for (const PortFile& file : files) {
    for (const PortFunction& fn : file.functions)
      graph[fn.name].insert(fn.calls.begin(), fn.calls.end());
  }

  // Maps each reached function to the exported function that reached it first. Starting points are
  // taken in sorted order, so if `a` and `b` both call `helper`, it is credited to `a`.
  std::map<std::string, std::string> reached_from;
  for (const std::string& exported : failing_set) {
    std::vector<std::string> stack{exported};
    while (!stack.empty()) {
      std::string name = std::move(stack.back());
      stack.pop_back();
      // Stops recursion and call cycles from looping forever, and keeps the first credit.
      if (reached_from.contains(name)) continue;
      reached_from.emplace(name, exported);
      // A called name with no entry, such as a library function, ends the path there.
      if (const auto called = graph.find(name); called != graph.end()) {
        stack.insert(stack.end(), called->second.begin(), called->second.end());
      }
    }
  }

  // White space is allowed between the tokens because a call chain may be split over lines. The
  // required parenthesis leaves out `unwrap_or(` and `expect_err(`, and the word boundary leaves
  // out macros such as `my_panic!`.
  static const Regex pattern(
      R"(\.\s*unwrap\s*\(\s*\)|\.\s*expect\s*\(|\b(?:panic|unreachable|todo|unimplemented)\s*!\s*[(\[{])");
  size_t excused = 0;
  size_t bare = 0;
  std::vector<PanicSite> sites;
  for (const PortFile& file : files) {
    const std::string& masked = file.markers.code;
    for (const RegexMatch& m : pattern.find_all(masked)) {
      const auto line = static_cast<std::uint32_t>(
          1 + std::count(masked.begin(), masked.begin() + static_cast<long>(m.start), '\n'));
      const PortFunction* fn = enclosing_function(file.functions, m.start);
      // Constructs outside any function body, or in functions no failing export reaches, are not
      // reported.
      if (fn == nullptr) continue;
      const auto exported = reached_from.find(fn->name);
      if (exported == reached_from.end()) continue;

      // The line itself and the unbroken run of `//` lines directly above it.
      std::vector<std::uint32_t> run{line};
      for (std::uint32_t above = line - 1; above >= 1 && above <= file.lines.size(); --above) {
        if (!trim_start(file.lines[above - 1]).starts_with("//")) break;
        run.push_back(above);
      }
      const auto any_in = [&](const std::set<std::uint32_t>& lines) {
        return std::any_of(run.begin(), run.end(),
                           [&](std::uint32_t l) { return lines.contains(l); });
      };
      // A marker with a reason is tested first, so it excuses the construct even when the same run
      // also holds one without a reason.
      if (any_in(file.markers.infallible_lines)) {
        ++excused;
        continue;
      }
      // A marker without a reason is counted for the message, and the construct is still reported
      // as an offence.
      if (any_in(file.markers.unreasoned_infallible_lines)) ++bare;
      sites.push_back({file.path, fn->name, exported->second, construct_display(m.text), line});
    }
  }

  std::string suffix;
  if (bare > 0) {
    suffix = fmt::format(
        " ({} excused by `// INFALLIBLE:`; {} such comments give no reason and excuse nothing)",
        excused, bare);
  } else if (excused > 0) {
    suffix = fmt::format(" ({} excused by `// INFALLIBLE:`)", excused);
  }

  Check check;
  check.name = "panics";
  check.passed = sites.empty();
  if (sites.empty()) {
    check.detail =
        fmt::format("no unwrap, expect or panic where the original returns an error{}", suffix);
    return check;
  }
  std::vector<std::string> offences;
  for (const PanicSite& site : sites) {
    // The caller is named only when the construct sits in a helper; for the exported function
    // itself it would repeat the name.
    offences.push_back(
        fmt::format("{}:{} `{}` in {}{}", site.path, site.line, site.construct, site.fn,
                    site.fn == site.exported ? std::string()
                                             : fmt::format(" (called from {})", site.exported)));
  }
  check.detail = fmt::format(
      "the original returns an error here, so the port must too (return Err), or mark a state the "
      "original also treats as impossible with `// {} <why>`{}\n{}",
      "INFALLIBLE:", suffix, join(offences, "\n"));
  return check;
}

}  // namespace zelvane::recording
