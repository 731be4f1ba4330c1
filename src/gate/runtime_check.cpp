/*
 * Judges from source text, without building or running the crate, whether a port computes its
 * results itself. check_runtime first reads Cargo.toml and build.rs, which also yields the path
 * dependencies, then lists the Rust files of the crate and of those dependencies and passes them
 * through one RuntimeScan. Everything collects in one Findings: problems fail the row, notes only
 * extend its detail, and uses in test folders are merely counted. The patterns run over code whose
 * string literals are masked, and literal_at finds the text of a literal again from its position.
 */
#include "gate/runtime_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/path_text.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/binding_files.h"
#include "bridge/crate_files.h"
#include "gate/crate_files.h"
#include "gate/recorded_values.h"
#include "gate/source_scan.h"
#include "model/language.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::gate {
namespace {

// The line is_bridge_script cuts out of a bridge script to compare it with a build.rs that lacks
// it.
constexpr std::string_view kRerunLine = R"(println!("cargo:rerun-if-changed=build.rs");)";

namespace fs = std::filesystem;

// Upper limit on the distinct dependency folders check_runtime handles, which bounds how many
// folders it lists.
constexpr size_t kMaxPathDependencies = 20;
// What a string literal looks like in the scanned code: only its quotes remain. literal_at counts
// these pairs, so the two must agree.
constexpr std::string_view kMask = "\"\"";

// A source file to scan and where it came from. `dependency_dir` can be empty although
// `from_dependency` is true: check_runtime sets it only for a folder that contains neither the
// crate nor the unit.
struct ScannedFile {
  fs::path path;
  bool from_dependency = false;
  std::optional<fs::path> dependency_dir;
};

// What the run collects.
struct Findings {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  // Only the number of findings in test folders is kept; their texts are dropped.
  size_t test_side = 0;
};

// Works on code points, so white space of several bytes is removed too, and other characters are
// copied whole.
std::string without_white_space(std::string_view text) {
  std::string out;
  for (const Utf8Char c : Utf8Chars(text)) {
    if (!is_whitespace(c.code_point)) out.append(text.substr(c.offset, c.length));
  }
  return out;
}

// When the path cannot be resolved on disk, its textual form still allows a comparison by prefix.
fs::path canonical_or_normal(const fs::path& path) {
  try {
    return paths::canonical_path(path);
  } catch (const Error&) {
    return normalize_path_lexically(path);
  }
}

// Reads Cargo.toml and build.rs; returns the path dependency folders in document order.
std::vector<fs::path> read_manifest(const fs::path& crate_dir, Findings& findings) {
  std::vector<fs::path> dependencies;
  const std::optional<std::string> text = paths::read_utf8_file(crate_dir / "Cargo.toml");
  if (!text) return dependencies;
  toml::Document document;
  try {
    document = toml::Document::parse(*text);
  } catch (const Error&) {
    findings.problems.push_back("Cargo.toml cannot be read");
    return dependencies;
  }
  const toml::Item root = document.root();
  if (const std::optional<toml::Item> lib = root.get("lib")) {
    const std::optional<toml::Item> proc_macro = lib->get("proc-macro");
    if (proc_macro && proc_macro->value() && proc_macro->value()->as_bool() == true) {
      findings.problems.push_back(
          "Cargo.toml: the crate is a procedural macro, which runs code at build time");
    }
  }
  if (const std::optional<toml::Item> build = root.get("build-dependencies")) {
    for (const auto& [name, item] : build->entries()) {
      if (name == "napi-build") continue;
      findings.problems.push_back(fmt::format(
          "Cargo.toml: build dependency `{}` (only `napi-build`, which `bridge` adds, is expected)",
          name));
    }
  }
  for (const std::string_view table : {"dependencies", "dev-dependencies"}) {
    const std::optional<toml::Item> deps = root.get(table);
    if (!deps) continue;
    for (const auto& [name, item] : deps->entries()) {
      // A dependency given as a bare version, such as `serde = "1"`, is not a table and has
      // neither a path nor a git key to look at.
      if (!item.is_table_like()) continue;
      const std::optional<toml::Item> path = item.get("path");
      // A `path` that is not a string leaves this null, and the entry is then looked at for `git`.
      const std::string* written = path && path->value() ? path->value()->as_string() : nullptr;
      if (written != nullptr) {
        // Cargo reads a dependency's path relative to the manifest, hence the crate folder in
        // front: `../util` in `/w/port` becomes `/w/util`. The note keeps the path as it was
        // written.
        dependencies.push_back(normalize_path_lexically(crate_dir / *written));
        findings.notes.push_back(
            fmt::format("path dependency `{}` ({}) is read like the port", name, *written));
      } else if (item.get("git")) {
        findings.notes.push_back(
            fmt::format("git dependency `{}`: its code is not from the registry", name));
      }
    }
  }

  if (const std::optional<std::string> build = paths::read_text_file(crate_dir / "build.rs")) {
    // Both sides are compared without white space, so reformatting build.rs or changing its line
    // ends makes no difference.
    const std::string written = without_white_space(utf8_lossy(*build));
    // Crates bridged before the scripts named their own rerun condition carry them without it.
    const auto is_bridge_script = [&](std::string_view script) {
      std::string text = without_white_space(script);
      if (written == text) return true;
      // Stripped in the same way as the script, because the search runs over text that has no
      // white space left.
      const std::string rerun = without_white_space(kRerunLine);
      if (const std::size_t at = text.find(rerun); at != std::string::npos)
        text.erase(at, rerun.size());
      return written == text;
    };
    if (!is_bridge_script(bridge::dynamic_lookup_build_script()) &&
        !is_bridge_script(bridge::napi_build_script())) {
      findings.problems.push_back(
          "build.rs is not the one `bridge` writes: a build script runs code at build time");
    }
  }
  return dependencies;
}

// Tells whether a file belongs to the crate's own test folders, going by the first folder below
// the crate: `tests/a.rs` does, `src/tests/a.rs` does not.
bool is_test_side(const fs::path& file, const fs::path& crate_dir) {
  if (!paths::path_starts_with(file, crate_dir)) return false;
  const fs::path relative = file.lexically_relative(crate_dir);
  // At least a folder and a file name are needed, so a file called `tests` directly in the crate
  // does not count.
  if (std::distance(relative.begin(), relative.end()) < 2) return false;
  const fs::path first = *relative.begin();
  return first == "tests" || first == "benches" || first == "examples";
}

std::uint32_t line_at(std::string_view code, size_t offset) {
  return 1 + static_cast<std::uint32_t>(
                 std::count(code.begin(), code.begin() + std::min(offset, code.size()), '\n'));
}

// The string literal whose mask starts `code` at `offset` (after white space), if any.
const SourceLiteral* literal_at(const ScannedSource& scan, size_t offset) {
  while (offset < scan.code.size() && is_whitespace(static_cast<unsigned char>(scan.code[offset])))
    ++offset;
  // Anything other than a literal, such as a `concat!` call, ends here, and the caller decides
  // what a computed argument means.
  if (!std::string_view(scan.code).substr(offset).starts_with(kMask)) return nullptr;
  // Masks never overlap, so the k-th one met from the start is the k-th literal.
  size_t index = 0;
  size_t at = scan.code.find(kMask);
  // In `a("") b("")` with offset 8, the mask at 2 raises the index to 1 and the walk stops at 8,
  // so the second literal is returned. Stepping over a whole mask keeps adjacent ones apart.
  while (at != std::string::npos && at < offset) {
    ++index;
    at = scan.code.find(kMask, at + kMask.size());
  }
  // The walk has to land exactly on the offset, and the size test keeps the index inside the list.
  if (at != offset || index >= scan.strings.size()) return nullptr;
  return &scan.strings[index];
}

// The number of recorded strings and distinct recorded numbers `text` holds.
size_t recorded_values_in(std::string_view text, const RecordedValues& values) {
  static const Regex number(R"(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)");
  size_t count = 0;
  // An entry adds one at most, however often it occurs in the text.
  for (const std::string& recorded : values.strings)
    if (text.find(recorded) != std::string_view::npos) ++count;
  // Holds numbers by value rather than by spelling, so `1`, `1.0` and `1e0` count once.
  std::set<std::uint64_t> found;
  for (const RegexMatch& m : number.find_all(text)) {
    const std::string_view token = text.substr(m.start, m.end - m.start);
    if (!is_recorded_number(token, values)) continue;
    // Relies on a token that is_recorded_number accepts being readable as a double.
    const double x = *try_parse_f64(token);
    // 0.0 and -0.0 are equal but have different bits, so both are stored as 0.0 and count once.
    found.insert(std::bit_cast<std::uint64_t>(x == 0.0 ? 0.0 : x));
  }
  return count + found.size();
}

// Holds what is the same for all files of a run. The crate folder and the manifest are kept by
// reference, so both must outlive the scan; the recorded values are owned.
class RuntimeScan {
 public:
  RuntimeScan(const fs::path& crate_dir, const model::Manifest& manifest,
              std::optional<RecordedValues> values)
      : crate_dir_(crate_dir),
        crate_normal_(normalize_path_lexically(crate_dir)),
        manifest_(manifest),
        values_(std::move(values)) {}

  // Gathers a file's findings in `found` first, because the place of the file decides at the end
  // whether they become problems or just a count.
  void scan(const ScannedFile& file, Findings& findings) const {
    const std::optional<std::string> text = paths::read_utf8_file(file.path);
    if (!text) return;
    const ScannedSource scan = scan_port_markers(*text, true);
    std::vector<std::string> found;
    const auto finding = [&](std::uint32_t line, const std::string& what) {
      found.push_back(fmt::format("{} {}", port_location_label(file.path, crate_dir_, line), what));
    };

    // Rust allows white space around `::`, hence the `\s*`. The second form matches `use
    // std::process::Command;`, so the import is found as well as a call.
    static const Regex starts(
        R"(\bCommand\s*::\s*new\b|\bprocess\s*::\s*Command\b|\bposix_spawn\b|\bCreateProcess\w*\b)");
    static const Regex loads(R"(\blibloading\b|\bdlopen\b|\bLoadLibrary\w*\b)");
    for (const RegexMatch& m : starts.find_all(scan.code))
      finding(line_at(scan.code, m.start), "starts a program");
    for (const RegexMatch& m : loads.find_all(scan.code))
      finding(line_at(scan.code, m.start), "loads a library at run time");

    static const Regex include(R"(\b(include_str|include_bytes|include)\s*!\s*\()");
    for (const Captures& m : include.captures_all(scan.code)) {
      const RegexMatch whole = *m.get(0);
      // Taken from the end of the match, just behind the opening bracket, where the literal is
      // expected.
      const std::uint32_t line = line_at(scan.code, whole.end);
      const SourceLiteral* literal = literal_at(scan, whole.end);
      if (literal == nullptr) {
        finding(line, fmt::format("includes a file by a computed path (`{}!` of something other "
                                  "than a string)",
                                  m.text(1)));
        continue;
      }
      const fs::path target = target_of(file, literal->text);
      // The cases are tried in order and an include gives one finding at most. The target's
      // content is read only when its place and name gave none and there are recorded values to
      // compare with.
      if (!inside(file, target)) {
        finding(line, fmt::format("includes `{}`, a file outside the crate", literal->text));
      } else if (file.from_dependency &&
                 has_extension_of(manifest_.language, path_utf8(target.filename()))) {
        finding(line,
                fmt::format("includes `{}`, source in the original's language", literal->text));
      } else if (literal->text.ends_with(".jsonl") ||
                 literal->text.ends_with("recorded-from.json")) {
        finding(line, fmt::format("includes the recording (`{}`)", literal->text));
      } else if (values_) {
        if (const std::optional<std::string> bytes = paths::read_text_file(target)) {
          // Bytes that are not UTF-8 are replaced rather than refused, so a binary file can be
          // searched too.
          const size_t held = recorded_values_in(utf8_lossy(*bytes), *values_);
          // Two matching values give no finding, three do, so a chance match or two does not fail
          // a port.
          if (held >= 3) {
            finding(line, fmt::format("includes `{}`, which holds {} recorded values",
                                      literal->text, held));
          }
        }
      }
    }

    // The match ends right before the attribute's value, which is where literal_at has to start.
    static const Regex module_path(R"(#\s*\[\s*path\s*=\s*)");
    for (const RegexMatch& m : module_path.find_all(scan.code)) {
      const SourceLiteral* literal = literal_at(scan, m.end);
      if (literal == nullptr) continue;
      if (!inside(file, target_of(file, literal->text))) {
        finding(line_at(scan.code, m.end),
                fmt::format("takes a module from `{}`, outside the crate", literal->text));
      }
    }

    // Looks at the literal rather than the call around it, so `env!("OUT_DIR")` and
    // `std::env::var("OUT_DIR")` are both found. The whole literal must be equal; a longer text
    // that mentions the name is not a match.
    for (const SourceLiteral& literal : scan.strings) {
      if (literal.text == "OUT_DIR" || literal.text == "CARGO_MANIFEST_DIR" ||
          literal.text == "ZELVANE_REPO") {
        finding(literal.line, fmt::format("looks up where the crate or its repository lives (`{}`)",
                                          literal.text));
      }
    }

    if (is_test_side(file.path, crate_dir_)) {
      findings.test_side += found.size();
    } else {
      findings.problems.insert(findings.problems.end(), found.begin(), found.end());
    }
  }

 private:
  // Rust resolves an include relative to the file that holds it: `"../data/x.txt"` in `src/a.rs`
  // means `data/x.txt`.
  static fs::path target_of(const ScannedFile& file, const std::string& literal) {
    return normalize_path_lexically(file.path.parent_path() / literal);
  }

  // Accepts the crate's folder and, for a dependency's file, that dependency's own folder if it
  // was set. Both sides are normalized as text, so the target need not exist.
  bool inside(const ScannedFile& file, const fs::path& target) const {
    return paths::path_starts_with(target, crate_normal_) ||
           (file.dependency_dir &&
            paths::path_starts_with(target, normalize_path_lexically(*file.dependency_dir)));
  }

  const fs::path& crate_dir_;
  fs::path crate_normal_;
  const model::Manifest& manifest_;
  std::optional<RecordedValues> values_;
};

}  // namespace

Check check_runtime(const fs::path& crate_dir, const model::Manifest& manifest) {
  Findings findings;
  const std::vector<fs::path> dependencies = read_manifest(crate_dir, findings);

  std::vector<ScannedFile> files;
  for (fs::path& path : list_crate_rust_files(crate_dir))
    files.push_back({std::move(path)});
  const fs::path crate_canonical = canonical_or_normal(crate_dir);
  const fs::path unit_canonical = canonical_or_normal(model::unit_path(manifest));
  std::vector<fs::path> handled;
  for (auto dep = dependencies.rbegin(); dep != dependencies.rend(); ++dep) {
    // A folder listed under both dependencies and dev-dependencies is handled once.
    if (std::find(handled.begin(), handled.end(), *dep) != handled.end()) continue;
    if (handled.size() >= kMaxPathDependencies) break;
    handled.push_back(*dep);
    const fs::path dep_canonical = canonical_or_normal(*dep);
    std::optional<fs::path> dependency_dir;
    // A dependency that contains the crate or the unit must not widen what counts as inside. With
    // the crate in `/r/c`, the unit `/r/m.py` and a dependency on `/r`, the folder stays unset, so
    // including `/r/m.py` is still a finding.
    if (!paths::path_starts_with(crate_canonical, dep_canonical) &&
        !paths::path_starts_with(unit_canonical, dep_canonical)) {
      dependency_dir = *dep;
    }
    for (fs::path& path : list_crate_rust_files(*dep / "src"))
      files.push_back({std::move(path), true, dependency_dir});
    std::error_code error;
    if (fs::exists(*dep / "build.rs", error)) {
      findings.problems.push_back(
          fmt::format("path dependency {} has a build.rs: a build script runs code at build time",
                      display_path(*dep)));
    }
  }

  // The recorded values are read once for all files. If there are none, the search through
  // included files is left out.
  const RuntimeScan scan(crate_dir, manifest, read_recorded_values(crate_dir));
  for (const ScannedFile& file : files)
    scan.scan(file, findings);

  if (findings.test_side > 0) {
    findings.notes.push_back(
        fmt::format("{} in tests/, benches/ or examples/ (not part of the "
                    "port that runs)",
                    plural(findings.test_side, "such use")));
  }
  // unique removes only neighbours, so the sort has to come first. Duplicates arise when one line
  // starts two programs or a file is reached twice.
  std::sort(findings.problems.begin(), findings.problems.end());
  findings.problems.erase(std::unique(findings.problems.begin(), findings.problems.end()),
                          findings.problems.end());

  Check check{.name = "runtime", .passed = findings.problems.empty()};
  // The failing text opens with a general sentence on a line of its own, the one that live rows
  // show; the problems follow below it.
  const std::string main =
      findings.problems.empty()
          ? std::string(
                "no program started, no library loaded, no file included from outside "
                "the crate or from the recording")
          : "the port must compute its results itself, not run or read the original or the "
            "recording:\n" +
                join(findings.problems, "\n");
  if (findings.notes.empty()) {
    check.detail = main;
  } else if (!findings.problems.empty()) {
    check.detail = main + "\n" + join(findings.notes, "\n");
  } else {
    // The text form prints only the first line of a passed row, so the notes are joined onto it
    // with "; ". On a failure they go on lines of their own, since the whole detail is shown.
    check.detail = main.substr(0, main.find('\n')) + "; " + join(findings.notes, "; ");
  }
  return check;
}

}  // namespace zelvane::gate
