/*
 * Lays out npm packages for a command-line front door: a main package with a launcher that depends
 * on the original at a pinned version, plus one package per platform for the binary.
 * lay_out_cli_npm_packages drives the work: it reads the state file, Cargo.toml and the recorded
 * run command, settles name, version and license, and collects a list of planned files. The checks
 * against the recording and the built binary run while the plan is still in memory, so a failure
 * throws before any package file is written. A dry run stops just before that write.
 */
#include "packaging/cli_package.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "app_replay/app_replay.h"
#include "app_replay/replay_report.h"
#include "base/error.h"
#include "base/text.h"
#include "case_files/cases_folder.h"
#include "harness/diff_driver.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "packaging/napi_package.h"
#include "packaging/package_names.h"
#include "packaging/package_smoke.h"
#include "packaging/package_workflow.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "process/shell_words.h"
#include "toml/document.h"
#include "toml/value.h"

namespace zelvane::packaging {
namespace fs = std::filesystem;

namespace {

// Keeps empty parts, and gives one empty part for empty text: `a//b` split on `/` gives `a`, an
// empty string and `b`.
std::vector<std::string> split_on(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(sep, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Starts at index `from`, so a caller can skip leading parts; a `from` at or past the end gives an
// empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view sep, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += sep;
    out += parts[i];
  }
  return out;
}

// The leading digit rules out `^1.2.0` and `latest`, and the character set rules out spaces and
// comparison signs, so `1.0 - 2.0` is refused.
bool is_exact_version(std::string_view version) {
  if (version.empty() || version[0] < '0' || version[0] > '9') return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '+';
  });
}

// Uppercase letters and `/` are refused, so a scoped package name has to lose its scope before it
// can serve as a command.
bool is_command_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

// Whether `inner` is `outer` or lies below it, compared by whole components.
bool is_at_or_below(const fs::path& inner, const fs::path& outer) {
  // Empty components are dropped, so `/a/b/` equals `/a/b`, while `/a/bc` is not below `/a/b`.
  // Only the text of the paths is compared; symbolic links are not followed.
  std::vector<fs::path> a;
  std::vector<fs::path> b;
  for (const fs::path& part : inner.lexically_normal())
    if (!part.empty()) a.push_back(part);
  for (const fs::path& part : outer.lexically_normal())
    if (!part.empty()) b.push_back(part);
  // The size test comes first because std::equal reads as many parts of `a` as `b` has.
  return b.size() <= a.size() && std::equal(b.begin(), b.end(), a.begin());
}

// A missing file and one that does not parse both give nullopt, for callers that can go on without
// it. binary_name_of reads its manifest itself so that the reason reaches the user.
std::optional<toml::Document> read_toml(const fs::path& path) {
  const std::optional<std::string> text = paths::read_text_file(path);
  if (!text) return std::nullopt;
  try {
    return toml::Document::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The first [[bin]] entry's name wins over the package name. Once a name key is found the search
// ends, so a [[bin]] name that is not a string is an error even when [package] has a usable one.
std::string binary_name_of(const fs::path& front_door) {
  const std::string text =
      with_context([&] { return paths::read_file_bytes(front_door / "Cargo.toml"); },
                   [] { return std::string("reading Cargo.toml"); });
  const toml::Document cargo = with_context([&] { return toml::Document::parse(text); },
                                            [] { return std::string("parsing Cargo.toml"); });
  const toml::Value* name = nullptr;
  bool found = false;
  if (const std::optional<toml::Item> bins = cargo.get({"bin"});
      bins && bins->kind() == toml::ItemKind::ArrayOfTables && !bins->elements().empty()) {
    if (const std::optional<toml::Item> first = bins->elements().front().get("name")) {
      found = true;
      name = first->value();
    }
  }
  if (!found) {
    if (const std::optional<toml::Item> package = cargo.get({"package", "name"})) {
      found = true;
      name = package->value();
    }
  }
  if (!found || name == nullptr || name->as_string() == nullptr) {
    throw Error("no [[bin]] or [package] name in the front door's Cargo.toml");
  }
  return *name->as_string();
}

// License files beside the front door, then in its parent; the first of a name wins.
std::vector<std::pair<std::string, fs::path>> license_files(const fs::path& front_door) {
  std::vector<std::pair<std::string, fs::path>> list;
  std::vector<fs::path> folders{front_door};
  if (front_door.has_parent_path() && front_door.parent_path() != front_door)
    folders.push_back(front_door.parent_path());
  for (const fs::path& folder : folders) {
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code code;
    fs::directory_iterator entries(folder, code);
    if (code) continue;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(code)) {
      if (code) break;
      const std::string name = it->path().filename().string();
      if (name.size() < 7 || !(name.starts_with("LICENSE") || name.starts_with("LICENCE")))
        continue;
      if (!fs::is_regular_file(it->path(), code)) continue;
      // `list` holds names from the earlier folder only, so a file in the parent is left out when
      // the front door has one of that name.
      const bool taken = std::any_of(list.begin(), list.end(),
                                     [&](const auto& entry) { return entry.first == name; });
      if (!taken) found.emplace_back(name, it->path());
    }
    // Directory order is unspecified, so sorting makes the plan repeatable; doing it per folder
    // keeps the front door's files first.
    std::sort(found.begin(), found.end());
    list.insert(list.end(), found.begin(), found.end());
  }
  return list;
}

std::string pretty(const json::Value& value) {
  return json::to_pretty_string(value) + "\n";
}

// Null when no row matches this machine; plan_host_binary then plans no binary and leaves no note
// about one.
const NpmPlatform* host_row() {
  const std::string key = host_npm_platform_key();
  for (const NpmPlatform& row : npm_platforms())
    if (row.key == key) return &row;
  return nullptr;
}

std::string executable_of(const NpmPlatform& row, std::string_view binary) {
  return row.node_os == "win32" || row.node_os == "windows" ? fmt::format("{}.exe", binary)
                                                            : std::string(binary);
}

}  // namespace

// Reads the command words from the Rust source as text: it cuts out what lies between the marker
// and the closing bracket, then has the JSON parser read the string literals. That works for
// literals whose escapes both languages share; a raw string makes the parse fail.
std::vector<std::string> read_front_door_run(const fs::path& front_door) {
  const fs::path file = front_door / "src" / "original.rs";
  const std::string text =
      with_context([&] { return paths::read_file_bytes(file); },
                   [&] { return fmt::format("reading {}", display_path(file)); });
  constexpr std::string_view kMarker = "const RUN: &[&str] = &[";
  const size_t marker = text.find(kMarker);
  if (marker == std::string::npos) bail("no `const RUN` in {}", display_path(file));
  const size_t start = marker + kMarker.size();
  size_t end = std::string::npos;
  // A `]` inside a string must not end the array, so the scan tracks whether it is in one. An
  // escaped character is stepped over, which keeps an escaped quote from closing the string.
  bool in_string = false;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ']') {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) bail("no `const RUN` in {}", display_path(file));
  std::vector<std::string> lines;
  for (const std::string& line :
       split_on(std::string_view(text).substr(start, end - start), '\n')) {
    std::string kept(trim_line_blanks(line));
    if (!kept.empty()) lines.push_back(std::move(kept));
  }
  std::string list = joined(lines, " ");
  // Rust allows a comma after the last element and JSON does not. The loop also trims a blank that
  // stood in front of that comma.
  while (!list.empty() && (list.back() == ',' || list.back() == ' ' || list.back() == '\t')) {
    if (list.back() == ',') {
      list.pop_back();
    } else {
      list = std::string(trim_line_blanks(list));
    }
  }
  return with_context(
      [&] {
        const json::Value value = json::parse("[" + list + "]");
        std::vector<std::string> words;
        for (const json::Value& word : value.as_array()) {
          if (!word.is_string()) throw Error("expected a string");
          words.push_back(word.as_string());
        }
        return words;
      },
      [&] { return fmt::format("reading `const RUN` in {}", display_path(file)); });
}

// Splits the script path of the run into package and file: `node_modules/@scope/tool/bin/cli.js`
// gives `@scope/tool` and `bin/cli.js`. Without a scope the package is one segment.
std::pair<std::string, std::string> original_of_run(const std::vector<std::string>& run) {
  const auto refuse = [&] {
    bail(
        "package lays out npm packages for front doors of Node CLIs run as `node "
        "node_modules/<package>/<file>`; this one runs `{}`",
        joined(run, " "));
  };
  // Only the stem is compared, so `/usr/bin/node` and `node.exe` both pass. The code below
  // dereferences `word` and relies on refuse() not returning.
  if (run.empty() || fs::path(run.front()).stem() != "node") refuse();
  const auto word = std::find_if(
      run.begin(), run.end(), [](const std::string& w) { return w.starts_with("node_modules/"); });
  if (word == run.end()) refuse();
  const std::string rest = word->substr(13);
  const std::vector<std::string> segments = split_on(rest, '/');
  const size_t taken = rest.starts_with('@') ? 2 : 1;
  // `node_modules/tool` has one segment, which the package takes, so no file is left to run.
  if (segments.size() <= taken) bail("`{}` names no file inside a package", rest);
  std::vector<std::string> package(segments.begin(), segments.begin() + taken);
  return {joined(package, "/"), joined(segments, "/", taken)};
}

// ZELVANE_REPO overrides the layout; otherwise the front door is taken to lie two folders below
// the repository root.
fs::path front_door_repo_root(const fs::path& front_door) {
  if (const char* repo = std::getenv("ZELVANE_REPO")) return fs::path(repo);
  return front_door / ".." / "..";
}

// Settles the version of the original: from `given` when it is set, otherwise from the copy
// installed under the root's node_modules. The returned license stays empty unless that installed
// copy is the pinned version.
PinnedOriginal pin_original(const fs::path& root, const std::string& package,
                            const std::string& file, const std::optional<std::string>& given) {
  const std::optional<json::Value> installed =
      paths::read_json_file(root / "node_modules" / package / "package.json");
  const json::Value* installed_version =
      installed && installed->is_object() ? installed->find("version") : nullptr;
  if (installed_version != nullptr && !installed_version->is_string()) installed_version = nullptr;
  std::string version;
  if (!given) {
    if (installed_version == nullptr) {
      bail("no {0} in {1}: pass --original {0}@<the recorded version>", package,
           display_path(root / "node_modules"));
    }
    version = installed_version->as_string();
  } else {
    const size_t at = given->rfind('@');
    if (at == std::string::npos || at == 0) {
      bail("--original takes <package>@<version>, not `{}`", *given);
    }
    if (given->substr(0, at) != package) {
      bail("the front door runs `{}`, not `{}`", package, given->substr(0, at));
    }
    version = given->substr(at + 1);
  }
  if (!is_exact_version(version)) {
    bail("`{}` is not an exact version: the package pins the version that was recorded", version);
  }
  PinnedOriginal result{OriginalPin{package, version, file}, std::nullopt};
  // Another version may carry another license, so the installed one counts only when the versions
  // agree.
  if (installed_version != nullptr && installed_version->as_string() == version) {
    const json::Value* license = installed->find("license");
    if (license != nullptr && license->is_string()) result.license = license->as_string();
  }
  return result;
}

// Compares the pin with the version the cases were recorded against. A missing index or entry adds
// a note, since there is nothing to compare with; a different version throws.
void check_recorded_original(const fs::path& root, const OriginalPin& pin,
                             std::vector<std::string>& notes) {
  const std::string pinned = fmt::format("{}@{}", pin.package, pin.version);
  std::optional<model::CaseMeta> index;
  try {
    index = app_record::read_cases_index(app_record::app_cases_dir(root));
  } catch (const Error&) {
    index.reset();
  }
  // Without an index this is a default-made iterator that must not be compared, which is why the
  // condition below tests `!index` first.
  const auto recorded = index ? index->original.find("package") : decltype(index->original.end()){};
  if (!index || recorded == index->original.end()) {
    notes.push_back(fmt::format(
        "The recording did not store which version of the original it was made against, so {} "
        "is not checked against it; record again to store it.",
        pinned));
    return;
  }
  if (recorded->second == pinned) return;
  bail(
      "the cases were recorded against {0}, and this package would pin {1}: pass --original {0} "
      "(or install it), or record again against {1}",
      recorded->second, pinned);
}

// Gathers the front door and the local crates its units reach through path dependencies, then
// returns those that count as stale against the binary. All folders are collected in `visited`
// before the first is checked.
std::vector<std::string> stale_front_door_crates(const fs::path& front_door,
                                                 const std::vector<app_record::WiredUnit>& units,
                                                 const fs::path& binary) {
  std::vector<fs::path> visited{front_door};
  std::vector<fs::path> work;
  for (const app_record::WiredUnit& unit : units) {
    std::error_code code;
    // A canonical path gives one spelling per folder, which the search in `visited` needs to
    // recognize a crate reached by two routes. A path that cannot be resolved is left out.
    const fs::path folder = fs::canonical(front_door / unit.path, code);
    if (!code) work.push_back(folder);
  }
  while (!work.empty()) {
    const fs::path folder = work.back();
    work.pop_back();
    if (std::find(visited.begin(), visited.end(), folder) != visited.end()) continue;
    const std::optional<toml::Document> cargo = read_toml(folder / "Cargo.toml");
    if (!cargo) continue;
    // Dev-dependencies are not followed, because cargo does not link them into a release binary.
    for (const char* table : {"dependencies", "build-dependencies"}) {
      const std::optional<toml::Item> deps = cargo->get({table});
      if (!deps || !deps->is_table_like()) continue;
      for (const auto& [name, dep] : deps->entries()) {
        const std::optional<toml::Item> path = dep.get("path");
        if (!path || path->value() == nullptr || path->value()->as_string() == nullptr) continue;
        std::error_code code;
        // Cargo resolves `path` against the folder of the manifest that names it, so the base is
        // `folder` and not the front door.
        const fs::path target = fs::canonical(folder / *path->value()->as_string(), code);
        if (!code) work.push_back(target);
      }
    }
    visited.push_back(folder);
  }
  std::error_code code;
  const fs::file_time_type built = fs::last_write_time(binary, code);
  // When the binary's time cannot be read, the two files below are not compared and the harness
  // check alone decides.
  const bool have_time = !code;
  std::vector<std::string> stale;
  for (const fs::path& folder : visited) {
    bool newer = false;
    if (have_time) {
      for (const char* file : {"Cargo.lock", "build.rs"}) {
        std::error_code ignored;
        if (fs::is_regular_file(folder / file, ignored) &&
            fs::last_write_time(folder / file, ignored) > built && !ignored) {
          newer = true;
        }
      }
    }
    if (newer || harness::built_library_is_stale(folder, binary))
      stale.push_back(display_path(folder));
  }
  return stale;
}

// Replays the recorded cases with this binary as the build and returns a note on the result. A
// missing recording only changes the note, while a single failing case throws and so stops the
// packaging.
std::string verify_cli_binary(const fs::path& root, const fs::path& binary) {
  const fs::path cases = app_record::app_cases_dir(root);
  if (!fs::is_regular_file(cases / "zelvane.json")) {
    return fmt::format(
        "Not verified: no recording in {}, so the binary was not replayed; run `zelvane app "
        "record` first.",
        display_path(cases));
  }
  app_record::ReplayOptions options;
  options.root = root;
  // Quoted so that a path with spaces stays one word in a POSIX shell.
  options.build = process::posix_single_quote(display_path(binary));
  const model::ReplayOutcome outcome =
      app_record::write_replay_report(app_record::app_replay(options));
  if (outcome.passed == outcome.total) {
    return fmt::format(
        "Verified: {0}/{0} recorded cases pass against {1}, the binary that ships ({2} of them "
        "are answered by the original it falls back to).",
        outcome.total, display_path(binary), outcome.fallback ? outcome.fallback->cases : 0);
  }
  bail(
      "{} of {} recorded cases fail against {}, the binary this package ships (see {}): fix the "
      "port, build it with `cargo build --release --locked` and package again",
      outcome.total - outcome.passed, outcome.total, display_path(binary),
      display_path(outcome.report));
}

namespace {

// Sets what every manifest of the package carries: the license when one is known, and public
// access for a scoped name.
void finish_manifest(json::Object& manifest, const std::string& name,
                     const std::optional<std::string>& license) {
  if (license) manifest.insert_or_assign("license", json::Value(*license));
  // npm treats a scoped package as restricted unless its access is set to public.
  if (name.starts_with('@'))
    manifest.insert_or_assign("publishConfig", json::Value(json::Object{{"access", "public"}}));
}

// Plans one package per platform (its manifest, README and licenses) and returns the main
// package's `optionalDependencies` on them.
json::Object plan_platform_packages(std::vector<PackageFile>& plan, Outcome& outcome,
                                    const std::vector<std::pair<std::string, fs::path>>& licenses,
                                    const std::optional<std::string>& license) {
  json::Object optional;
  for (const NpmPlatform& row : npm_platforms()) {
    // For a package `tool-rs` and a row key `linux-x64` this is `tool-rs-linux-x64`. The main
    // package asks for it at its own version, so the two have to be released together.
    const std::string platform = fmt::format("{}-{}", outcome.name, row.key);
    outcome.platforms.push_back(platform);
    optional.insert_or_assign(platform, json::Value(outcome.version));
    for (const auto& [name, source] : licenses)
      plan.push_back({fmt::format("npm/{}/{}", row.key, name), CopyOf{source}});
    json::Array files{json::Value("bin/")};
    for (const auto& entry : licenses)
      files.emplace_back(entry.first);
    // npm checks `os`, `cpu` and `libc` on install and passes over an optional dependency that
    // does not fit the machine. `preferUnplugged` asks for the package to be unpacked on disk,
    // where a binary can be executed.
    json::Object manifest{
        {"name", platform},
        {"version", outcome.version},
        {"description", fmt::format("The {} front door binary of {}, generated by zelvane",
                                    row.target, outcome.name)},
        {"files", std::move(files)},
        {"os", json::Array{json::Value(std::string(row.node_os))}},
        {"cpu", json::Array{json::Value(std::string(row.node_cpu))}},
        {"preferUnplugged", true},
    };
    if (row.libc)
      manifest.insert_or_assign("libc",
                                json::Value(json::Array{json::Value(std::string(*row.libc))}));
    // The main name serves here because the platform name starts with it, so both are scoped or
    // neither is.
    finish_manifest(manifest, outcome.name, license);
    plan.push_back({fmt::format("npm/{}/package.json", row.key), Contents{pretty(manifest)}});
    plan.push_back({fmt::format("npm/{}/README.md", row.key),
                    Contents{cli_platform_readme_text(platform, row.target, outcome.name)}});
  }
  return optional;
}

// Plans this machine's binary, when it is built and no older than its sources, into its
// platform's package, and says how to try it or build it.
void plan_host_binary(std::vector<PackageFile>& plan, Outcome& outcome, const fs::path& front_door,
                      const std::string& binary, const fs::path& local,
                      const std::vector<app_record::WiredUnit>& units, const fs::path& root,
                      bool dry_run) {
  std::error_code code;
  const NpmPlatform* host = host_row();
  if (host != nullptr && fs::is_regular_file(local, code)) {
    plan.push_back(
        {fmt::format("npm/{}/bin/{}", host->key, executable_of(*host, binary)), CopyOf{local}});
    const std::vector<std::string> stale = stale_front_door_crates(front_door, units, local);
    if (!stale.empty()) {
      bail(
          "{} is older than {}: run `cargo build --release --locked` in {} and package again, so "
          "the binary that ships is the one built from these sources",
          display_path(local), joined(stale, ", "), display_path(front_door));
    }
    // The replay runs the binary and writes a report, so a dry run leaves it out; the staleness
    // check above applies either way.
    if (!dry_run) outcome.notes.push_back(verify_cli_binary(root, local));
    // The main package depends on the platform package by name, so a trial before publishing needs
    // both tarballs.
    outcome.notes.push_back(fmt::format(
        "This machine's binary is in npm/{}/bin/. To try it: npm pack {} and npm pack {}, then "
        "install both tarballs together (npm i -g a.tgz b.tgz).",
        host->key, process::quote_path_for_shell(outcome.out / "npm" / host->key),
        process::quote_path_for_shell(outcome.out)));
  } else if (host != nullptr) {
    // An absent binary is no error: the other files are still laid out, and the note says how to
    // add it.
    outcome.notes.push_back(fmt::format(
        "No {} yet: run `cargo build --release` in {} and package again to try the package on "
        "this machine.",
        display_path(local), display_path(front_door)));
  }
}

}  // namespace

Outcome lay_out_cli_npm_packages(const fs::path& front_door, const cli::Package& options) {
  const fs::path state_file = front_door / "zelvane.json";
  const app_record::State state = app_record::parse_state(paths::read_file_bytes(state_file));
  if (state.kind != app_record::FrontDoorKind::Cli) {
    bail("package covers CLI front doors; {} is a {} front door", state.name,
         state.kind == app_record::FrontDoorKind::Http ? "Http" : "Library");
  }
  if (options.fallback) {
    throw Error(
        "--fallback is for napi ports; a CLI package falls back to the original it depends on "
        "(--original)");
  }
  const std::string binary = binary_name_of(front_door);
  const std::vector<std::string> run = read_front_door_run(front_door);
  const auto [package, file] = original_of_run(run);
  const fs::path root = front_door_repo_root(front_door);
  const PinnedOriginal pinned = pin_original(root, package, file, options.original);
  const OriginalPin& pin = pinned.pin;

  Outcome outcome;
  outcome.kind = PackageKind::Cli;
  // A front door named `tool` becomes `tool-rs` by default, at the original's own version.
  outcome.name = options.name ? *options.name : fmt::format("{}-rs", state.name);
  check_npm_package_name(outcome.name);
  outcome.version = options.version ? *options.version : pin.version;
  // The command defaults to the package name without its scope: `@scope/tool-rs` gives `tool-rs`.
  // The default goes through the same check below as commands that were passed in.
  if (options.bin.empty()) {
    const size_t slash = outcome.name.rfind('/');
    outcome.bin.push_back(slash == std::string::npos ? outcome.name
                                                     : outcome.name.substr(slash + 1));
  } else {
    outcome.bin = options.bin;
  }
  for (const std::string& command : outcome.bin) {
    if (!is_command_name(command)) {
      bail("`{}` is not a command name (lowercase letters, digits, `-`, `.` and `_`)", command);
    }
  }
  if (options.out && options.out->empty()) throw Error("cannot make an empty path absolute");
  const fs::path out = options.out
                           ? (options.out->is_absolute() ? fs::path(*options.out)
                                                         : fs::current_path() / *options.out)
                           : front_door / "package";
  // Refuses the front door itself and the folders above it as output; the default `package` folder
  // lies below it and passes.
  if (is_at_or_below(front_door, out)) throw Error("--out cannot hold the front door it packages");
  outcome.out = out;
  outcome.dry_run = options.dry_run;
  outcome.original = fmt::format("{}@{}", pin.package, pin.version);

  const std::vector<std::pair<std::string, fs::path>> licenses = license_files(front_door);
  std::optional<std::string> license = pinned.license;
  // The original's license comes first and Cargo.toml is only the second choice. The text is
  // copied out because `value` belongs to the document, which ends with this block.
  if (!license) {
    if (const std::optional<toml::Document> cargo = read_toml(front_door / "Cargo.toml")) {
      const toml::Value* value = cargo->value({"package", "license"});
      if (value != nullptr && value->as_string() != nullptr) license = *value->as_string();
    }
  }
  if (!license) {
    outcome.notes.push_back(
        "No license found in the original's package.json or the front door's Cargo.toml; add "
        "`license` to the package.json files before publishing.");
  }

  std::vector<PackageFile> plan;
  // Platform packages are planned first, because their names and versions become the main
  // manifest's optionalDependencies.
  json::Object optional = plan_platform_packages(plan, outcome, licenses, license);
  for (const auto& [name, source] : licenses)
    plan.push_back({name, CopyOf{source}});
  json::Object bins;
  // Each command points at the same launcher script. The file at this path in the main package is
  // text; the executable belongs in a platform package.
  for (const std::string& command : outcome.bin)
    bins.insert_or_assign(command, json::Value(fmt::format("bin/{}", binary)));
  json::Array files{json::Value("bin/"), json::Value("lib/")};
  for (const auto& entry : licenses)
    files.emplace_back(entry.first);
  // The original is a plain dependency at one version because the cases the port does not cover
  // run it. The binaries are optional, so npm can finish an install on a machine that no platform
  // package fits.
  json::Object manifest{
      {"name", outcome.name},
      {"version", outcome.version},
      {"description",
       fmt::format("{0} {1} with a Rust front door, generated by zelvane: what the port covers "
                   "runs in Rust and matched {0} on the recorded runs; the rest runs {0} itself",
                   pin.package, pin.version)},
      {"bin", std::move(bins)},
      {"files", std::move(files)},
      {"scripts", json::Object{{"postinstall", "node lib/install.cjs"}}},
      {"dependencies", json::Object{{pin.package, pin.version}}},
      {"optionalDependencies", std::move(optional)},
  };
  finish_manifest(manifest, outcome.name, license);
  plan.push_back({"package.json", Contents{pretty(manifest)}});
  plan.push_back({fmt::format("bin/{}", binary), Contents{cli_launcher_text()}});
  plan.push_back({"lib/native.cjs", Contents{cli_native_loader_text(outcome.name, binary, pin)}});
  plan.push_back({"lib/install.cjs", Contents{cli_install_script_text(binary)}});
  plan.push_back(
      {"README.md", Contents{cli_readme_text(outcome.name, pin, outcome.bin, state.units)}});
  // Binaries and packed tarballs are build results and stay out of git, while the manifests and
  // scripts can be committed.
  plan.push_back(
      {".gitignore", Contents{"npm/*/bin/\ntarballs/\nnpm-built/\nnode_modules/\n*.tgz\n"}});

#if defined(_WIN32)
  const fs::path local = front_door / "target" / "release" / (binary + ".exe");
#else
  const fs::path local = front_door / "target" / "release" / binary;
#endif
  // Comes before the replay, so a recording made against another version is reported as such and
  // not as failing cases.
  check_recorded_original(root, pin, outcome.notes);
  plan_host_binary(plan, outcome, front_door, binary, local, state.units, root, options.dry_run);
  Workflow workflow = cli_npm_workflow(outcome.name, outcome.version, binary, front_door, out);
  plan.push_back(std::move(workflow.file));
  outcome.notes.push_back(std::move(workflow.note));
  outcome.notes.push_back(
      fmt::format("{} {} is pinned as a dependency: every case the front door hands back runs it.",
                  pin.package, pin.version));
  outcome.notes.push_back("Nothing was published.");
  // Has to follow the last addition to `plan`, so that the list includes the workflow file. A dry
  // run reports the same paths.
  for (const PackageFile& planned : plan)
    outcome.files.push_back(planned.path);
  if (!options.dry_run) {
    // The link check applies to the default folder inside the front door and has to come before
    // the write.
    if (!options.out) refuse_links_out_of_crate(front_door, "package", plan);
    write_package_output(out, PackageKind::Cli, outcome.name, outcome.version, plan);
  }
  return outcome;
}

}  // namespace zelvane::packaging
