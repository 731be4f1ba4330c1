#include "obligations/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "analyze/detect.h"
#include "analyze/driver.h"
#include "base/error.h"
#include "base/names.h"
#include "base/parallel.h"
#include "base/text.h"
#include "base/utf8.h"
#include "front_end/front_end.h"
#include "front_end/front_row.h"
#include "obligations/big_stack.h"
#include "obligations/family_report.h"
#include "obligations/file_surface.h"
#include "obligations/gaps.h"
#include "obligations/in_order_merge.h"
#include "obligations/module_files.h"
#include "obligations/module_routes.h"
#include "obligations/obligations_row.h"
#include "obligations/rust_files.h"
#include "obligations/sources.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "recording/error_returning.h"
#include "whole_app/shape.h"

namespace zelvane::obligations {
namespace fs = std::filesystem;
namespace {

// The most bytes of source one wave of files read side by side holds (a larger file makes a
// wave of its own).
constexpr std::uint64_t kWaveByteBudget = 64u << 20;

constexpr std::array<Family, 4> kReachFamilies = {Family::Command, Family::Flag, Family::Route,
                                                  Family::Env};

struct QueuedFile {
  std::string path;
  bool reach = false;
};

struct FoundObligation {
  std::string path;
  std::string id;
  std::string name;
  std::string site;
  std::optional<std::string> unit;
  std::optional<std::string> detail;
  Family family = Family::Export;
  std::uint32_t line = 0;
};

struct UnresolvedAt {
  std::string path;
  std::string reason;
  std::uint32_t line = 1;
  Family family = Family::Export;
};

struct PackageUseAt {
  std::string package;
  std::string path;
  std::uint32_t line = 0;
};

struct StarReexport {
  std::string path;
  std::uint32_t line = 0;
  std::string specifier;
};

// Everything one scan gathers; dropped at its end.
struct ScanState {
  fs::path root;
  std::optional<fs::path> real_root;
  paths::ResolvedRoot guarded_root;
  Language language = Language::Ts;
  const ObligationsRow* row = &obligations_row(Language::Ts);
  std::optional<FactsReader> facts_reader;
  // The default facts reader reads the tree the exports were read from.
  bool facts_from_tree = false;
  std::set<std::string> python_packages;
  front_end::ProjectTypes types;

  std::vector<FoundObligation> found_exports, found_error_paths, found_facts;
  std::vector<UnresolvedAt> unresolved;
  std::vector<recording::FnSite> error_path_candidates;
  std::vector<StarReexport> star_reexports;
  std::vector<PackageUseAt> unknown_package_uses;
  std::unordered_set<std::string> unfollowed_packages;
  std::set<DetectorUse> detectors;
  PathSet listed_sources, inventory_files, queued;
  // The files the merge of the wave being read queued: `queued` stays as it was when the wave
  // started, for the threads that read ahead to look at, and takes them once the wave is read.
  PathSet queued_in_wave;
  std::unordered_map<std::string, std::string> unit_of_file;
  std::deque<QueuedFile> queue;
  bool refilled = false;
  bool ts_listing = false;
  std::vector<std::string> scan_files;
  std::vector<std::string> source_roots;
  std::vector<std::string> command_modules;
  // The language's import follower, when the scan follows imports.
  std::unique_ptr<front_end::LanguageState> imports;
  // Routers mounted from other files, joined once every file is read.
  std::vector<FileModuleRoutes> module_routes;
  // What every file read runs of the others, and its caveats that such a run settles.
  std::vector<FileRuns> file_runs;
  // The files and lines of routes that only name an endpoint.
  std::set<std::pair<std::string, std::uint32_t>> endpoint_routes;
};

// Sorts `list` stably by `less`, moving each element once: the elements are large, so the sort
// orders their positions.
template <typename T, typename Less>
void stable_sort_large(std::vector<T>& list, Less less) {
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order,
                           [&](std::size_t a, std::size_t b) { return less(list[a], list[b]); });
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (std::size_t i : order)
    sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

std::optional<std::string> unit_of(const ScanState& state, const std::string& path) {
  auto it = state.unit_of_file.find(path);
  if (it == state.unit_of_file.end()) return std::nullopt;
  return it->second;
}

FoundObligation found_obligation(const ScanState& state, Family family, std::string id,
                                 std::string name, const std::string& path, std::uint32_t line,
                                 std::optional<std::string> detail) {
  return {path,
          std::move(id),
          std::move(name),
          path + ':' + std::to_string(line),
          unit_of(state, path),
          std::move(detail),
          family,
          line};
}

void push_unresolved_one(ScanState& state, Family family, const std::string& path,
                         std::uint32_t line, const std::string& reason) {
  state.unresolved.push_back({path, reason, line, family});
}

void push_unresolved_line(ScanState& state, bool reach, const std::string& path, std::uint32_t line,
                          const std::string& reason) {
  if (reach) {
    for (Family f : kReachFamilies)
      push_unresolved_one(state, f, path, line, reason);
  } else {
    for (Family f : kFamilies)
      push_unresolved_one(state, f, path, line, reason);
  }
}

void push_unresolved(ScanState& state, bool reach, const std::string& path,
                     const std::string& reason) {
  push_unresolved_line(state, reach, path, 1, reason);
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 1;
    i = std::min(text.size(), i + len);
    ++count;
  }
  return std::string(text.substr(0, i));
}

// What the readers make of one file, before it is merged into the scan in queue order.
struct FileReading {
  std::optional<std::string> refusal;  // why the file was not read
  std::string text;
  FileSurface surface;
  std::optional<FactsReading> facts;
  std::vector<model::ImportRef> imports;
  // Where each import leads, in the order of `imports`.
  std::vector<model::ImportResolution> resolutions;
  // The line of each import's specifier: where its text first occurs.
  std::unordered_map<std::string, std::uint32_t> import_lines;
  // For each package use of `facts`, in order: whether it stays outside the repository.
  std::vector<bool> package_use_outside;
};

// Copies of the scan's import follower for the files read side by side: following an import
// fills the follower's caches, so each file being read takes a copy no other file uses meanwhile.
// Holds none when the scan follows no imports.
class ImportContexts {
 public:
  explicit ImportContexts(const ScanState& state)
      : following_(state.row->import_following.get()), base_(state.imports.get()) {}

  std::unique_ptr<front_end::LanguageState> take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (free_.empty()) return following_->copy(*base_);
    std::unique_ptr<front_end::LanguageState> context = std::move(free_.back());
    free_.pop_back();
    return context;
  }

  void give_back(std::unique_ptr<front_end::LanguageState> context) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(context));
  }

 private:
  const std::optional<ImportFollowing>& following_;
  const front_end::LanguageState* base_;
  std::mutex lock_;
  std::vector<std::unique_ptr<front_end::LanguageState>> free_;
};

// Resolves the imports of a file read, finds the line of each, and tells which package uses of
// its facts stay outside the repository; depends on nothing the merge of other files changes.
void follow_file_imports(const ScanState& state, ImportContexts& contexts, const QueuedFile& file,
                         FileReading& reading) {
  const std::optional<ImportFollowing>& following = state.row->import_following.get();
  if (!following) return;
  std::string_view text = reading.text;
  const std::vector<model::ImportRef>& imports = reading.imports;

  // Where each line starts, found with find() (memchr) rather than byte by byte; a file
  // without imports needs none.
  std::vector<std::size_t> line_starts{0};
  if (!imports.empty())
    for (std::size_t end = text.find('\n'); end != std::string_view::npos;
         end = text.find('\n', end + 1))
      line_starts.push_back(end + 1);
  for (const model::ImportRef& ref : imports) {
    if (reading.import_lines.contains(ref.specifier)) continue;
    std::size_t at = text.find(ref.specifier);
    std::uint32_t line = 1;
    if (at != std::string_view::npos) {
      auto count =
          std::upper_bound(line_starts.begin(), line_starts.end(), at) - line_starts.begin();
      if (count <= static_cast<std::ptrdiff_t>(UINT32_MAX))
        line = static_cast<std::uint32_t>(count);
    }
    reading.import_lines.emplace(ref.specifier, line);
  }

  std::unique_ptr<front_end::LanguageState> context = contexts.take();
  if (reading.facts && !reading.facts->packages.empty()) {
    std::map<std::string, std::vector<std::string>> outside;
    for (const model::ImportRef& ref : imports)
      if (std::optional<std::string> package = state.row->package_of_import(ref.specifier))
        outside[*package].push_back(ref.specifier);
    for (const PackageUse& use : reading.facts->packages) {
      auto it = outside.find(use.name);
      std::vector<std::string> names =
          it == outside.end() ? std::vector<std::string>{} : it->second;
      reading.package_use_outside.push_back(
          !following->reaches_repository(*context, file.path, use.name, names));
    }
  }
  reading.resolutions.reserve(imports.size());
  for (const model::ImportRef& ref : imports) {
    bool quiet = ref.type_only || ref.from_name;
    reading.resolutions.push_back(following->follow(*context, file.path, ref.specifier, quiet));
  }
  contexts.give_back(std::move(context));
}

// Reads one queued file with every reader; touches nothing of the scan, so files can be read
// side by side.
FileReading read_file(const ScanState& state, ImportContexts& contexts, const QueuedFile& file) {
  FileReading reading;
  const std::string& path = file.path;
  // The guarded read never blocks on a FIFO and never follows a link swapped in meanwhile. What
  // it reads lies inside the root, so only a file it does not read is asked whether it is a link
  // that leaves.
  paths::RepoFileRead read = paths::read_repo_file_guarded(state.guarded_root, path);
  if (read.kind != paths::RepoFileRead::Kind::Bytes) {
    reading.refusal = state.real_root && !resolves_inside_root(*state.real_root, state.root, path)
                          ? "the file is a link that leaves the repository; it is not read"
                          : "the file could not be read as text";
    return reading;
  }
  if (!is_valid_utf8(read.bytes)) {
    reading.refusal = "the file could not be read as text";
    return reading;
  }
  reading.text = std::move(read.bytes);
  run_on_big_stack_void(reading.text.size(), [&] {
    const FileReadInputs in{.path = path,
                            .text = reading.text,
                            .language = state.language,
                            .types = state.types,
                            .packages = state.python_packages,
                            .facts_from_tree = state.facts_from_tree};
    FileRead read;
    const bool facts_read = state.row->read_file(in, read);
    reading.surface = std::move(read.surface);
    reading.imports = std::move(read.imports);
    reading.facts = std::move(read.facts);
    if (!facts_read && state.facts_reader)
      reading.facts = (*state.facts_reader)(path, reading.text);
  });
  follow_file_imports(state, contexts, file, reading);
  return reading;
}

// The files the imports of a wave's files will queue, read while the wave is still being read:
// reading a file depends on its path alone, so the reading taken ahead is the one its own wave
// would make, and a chain of imports no longer waits for one wave after another.
struct ReadAhead {
  std::mutex lock;
  std::unordered_set<std::string> claimed;
  std::unordered_map<std::string, FileReading> readings;
};

// Claims for reading ahead the files that `reading` imports and that nothing queued before the
// wave nor claimed yet, adding them to `pending`.
void claim_imported_files(const ScanState& state, ReadAhead& ahead, const FileReading& reading,
                          std::vector<std::string>& pending) {
  if (reading.refusal) return;
  for (const model::ImportResolution& resolution : reading.resolutions) {
    const auto* resolved = std::get_if<model::ImportResolved>(&resolution);
    if (!resolved || state.queued.contains(resolved->file)) continue;
    std::lock_guard<std::mutex> hold(ahead.lock);
    if (ahead.claimed.insert(resolved->file).second) pending.push_back(resolved->file);
  }
}

// Reads ahead the files claimed in `pending`, and those they import in turn.
void read_imported_files_ahead(const ScanState& state, ImportContexts& contexts, ReadAhead& ahead,
                               std::vector<std::string> pending) {
  while (!pending.empty()) {
    QueuedFile file{std::move(pending.back()), false};
    pending.pop_back();
    FileReading reading;
    try {
      reading = read_file(state, contexts, file);
    } catch (...) {
      // Read again in its own wave, which then fails where a reading one wave at a time would.
      continue;
    }
    claim_imported_files(state, ahead, reading, pending);
    std::lock_guard<std::mutex> hold(ahead.lock);
    ahead.readings.emplace(file.path, std::move(reading));
  }
}

// Merges what was read of one file into the scan.
void merge_file_reading(ScanState& state, const QueuedFile& file, FileReading& reading) {
  const std::string& path = file.path;
  if (reading.refusal) {
    push_unresolved(state, file.reach, path, *reading.refusal);
    return;
  }
  FileSurface& surface = reading.surface;
  if (surface.syntax_errors != 0)
    push_unresolved(state, file.reach, path,
                    fmt::format("{} syntax error(s): what this file offers may be missing",
                                surface.syntax_errors));
  for (const LineNote& gap : surface.gaps)
    push_unresolved_line(state, file.reach, path, gap.line, gap.text);
  if (!file.reach) {
    const bool other_language = state.row->error_paths_by_line;
    for (SurfaceExport& e : surface.exports) {
      state.found_exports.push_back(found_obligation(state, Family::Export,
                                                     "export:" + path + '#' + e.name, e.name, path,
                                                     e.line, std::move(e.detail)));
      if (other_language) state.error_path_candidates.push_back({e.name, path, e.line});
    }
    for (const LineNote& caveat : surface.caveats)
      push_unresolved_one(state, Family::Export, path, caveat.line, caveat.text);
    for (const LineNote& star : surface.star_reexports)
      state.star_reexports.push_back({path, star.line, star.text});
    for (const ErrorPathSite& site : surface.error_paths)
      state.found_error_paths.push_back(
          found_obligation(state, Family::ErrorPath, error_path_id(path, site.function, site.text),
                           site.function, path, site.line, site.text));
  }

  if (reading.facts) {
    FactsReading& facts = *reading.facts;
    // A static-files route serves nothing where its folder is not in the repository.
    for (const auto& [line, folder] : facts.static_routes) {
      std::error_code error;
      const fs::path served = state.root / fs::path(path).parent_path() / folder;
      if (fs::path(folder).is_absolute() || fs::is_directory(served, error)) continue;
      std::erase_if(facts.facts, [line = line](const Fact& fact) {
        return fact.kind == kFactRoute && fact.line == line &&
               fact.name.ends_with("/<path:filename>");
      });
    }
    for (Fact& fact : facts.facts) {
      std::string id;
      Family family;
      switch (fact.kind) {
        case kFactCommand:
          family = Family::Command;
          id = "command:" + path + '#' + fact.name;
          break;
        case kFactFlag:
          family = Family::Flag;
          id = fact.command ? "flag:" + path + '#' + *fact.command + '/' + fact.name
                            : "flag:" + path + '#' + fact.name;
          break;
        case kFactRoute:
          family = Family::Route;
          id = "route:" + path + '#' + fact.name;
          break;
        case kFactEnv:
          family = Family::Env;
          id = "env:" + fact.name;
          break;
        default:
          continue;
      }
      state.found_facts.push_back(found_obligation(state, family, std::move(id), fact.name, path,
                                                   fact.line, std::move(fact.detail)));
    }
    for (const FamilyNote& note : facts.notes)
      push_unresolved_one(state, note.family, path, note.line, note.text);
    for (PackageUse& use : facts.packages)
      state.unknown_package_uses.push_back({std::move(use.name), path, use.line});
    state.detectors.insert(facts.detectors.begin(), facts.detectors.end());
    for (std::uint32_t line : facts.endpoint_route_lines)
      state.endpoint_routes.emplace(path, line);
    state.file_runs.push_back(
        {path, std::move(facts.imported_runs), std::move(facts.run_elsewhere_notes)});
    if (!facts.module_mounts.empty() || facts.exports_router || !facts.reexports.empty())
      state.module_routes.push_back({path, std::move(facts.module_mounts), facts.exports_router,
                                     std::move(facts.exported_routes), std::move(facts.export_name),
                                     facts.export_note_line, std::move(facts.export_note),
                                     std::move(facts.own_prefix), std::move(facts.reexports),
                                     facts.exports_application, facts.export_style});
  }
}

// Lists the routes of routers that other files mount under the paths they are served at, and
// drops the mount caveats that this settles.
void join_module_mounts(ScanState& state) {
  const std::optional<JoinModuleMountsFn>& join_mounts = state.row->join_module_mounts.get();
  if (state.module_routes.empty() || !join_mounts) return;
  const std::optional<ImportFollowing>& following = state.row->import_following.get();
  ModuleMountJoin join = (*join_mounts)(
      state.module_routes,
      [&state, &following](std::string_view importer,
                           std::string_view specifier) -> std::optional<std::string> {
        // A Python module: the files it may be, one per line, the first one read taken.
        if (specifier.starts_with(kPythonModuleFiles)) {
          for (std::string_view file : split_on(specifier.substr(kPythonModuleFiles.size()), '\n'))
            for (const FileModuleRoutes& routes : state.module_routes)
              if (routes.path == file) return std::string(file);
          return std::nullopt;
        }
        if (!following) return std::nullopt;
        model::ImportResolution resolution =
            following->follow(*state.imports, importer, specifier, true);
        if (const auto* resolved = std::get_if<model::ImportResolved>(&resolution))
          return resolved->file;
        return std::nullopt;
      });
  constexpr std::string_view kRelative = "relative to a mount prefix that was not read";
  // Each route fact once, by file, name and line; replaced in one pass.
  auto key_of = [](std::string_view path, std::string_view name, std::uint32_t line) {
    return fmt::format("{}\n{}\n{}", path, name, line);
  };
  std::unordered_map<std::string, const JoinedRoute*> joined_by_key;
  for (const JoinedRoute& joined : join.routes)
    joined_by_key.emplace(key_of(joined.path, joined.route.fact_name, joined.route.line), &joined);
  std::vector<FoundObligation> facts;
  facts.reserve(state.found_facts.size());
  for (FoundObligation& fact : state.found_facts) {
    auto joined = fact.family == Family::Route
                      ? joined_by_key.find(key_of(fact.path, fact.name, fact.line))
                      : joined_by_key.end();
    if (joined == joined_by_key.end()) {
      facts.push_back(std::move(fact));
      continue;
    }
    std::optional<std::string> detail;
    std::string notes = fact.detail.value_or("");
    for (std::string_view note : split_on(notes, ';')) {
      note = trim(note);
      if (note.empty() || note == kRelative) continue;
      detail = detail ? *detail + "; " + std::string(note) : std::string(note);
    }
    for (const std::string& name : joined->second->names)
      facts.push_back(found_obligation(state, Family::Route,
                                       fmt::format("route:{}#{}", fact.path, name), name, fact.path,
                                       fact.line, detail));
  }
  state.found_facts = std::move(facts);
  std::set<std::string> settled;
  for (const SettledMount& mount : join.settled)
    settled.insert(key_of(mount.path, mount.note, mount.line));
  std::erase_if(state.unresolved, [&](const UnresolvedAt& u) {
    return u.family == Family::Route && settled.contains(key_of(u.path, u.reason, u.line));
  });
}

// Drops the caveats on objects run nowhere in their own file that another file runs.
void settle_run_notes(ScanState& state) {
  const bool any = std::ranges::any_of(state.file_runs, [](const FileRuns& file) {
    return !file.runs.empty() || !file.notes.empty();
  });
  if (!any) return;
  std::set<std::tuple<std::string, std::uint32_t, std::string, Family>> settled;
  for (SettledRunNote& found : state.row->settled_run_notes(state.file_runs, state.source_roots))
    for (Family family : found.note.families)
      settled.emplace(found.path, found.note.line, found.note.text, family);
  if (settled.empty()) return;
  std::erase_if(state.unresolved, [&](const UnresolvedAt& u) {
    return settled.contains({u.path, u.line, u.reason, u.family});
  });
}

// Drops each route that only names an endpoint where another route lists the same method and
// path: that route's view answers it.
void drop_endpoint_routes(ScanState& state) {
  if (state.endpoint_routes.empty()) return;
  auto names_endpoint = [&state](const FoundObligation& fact) {
    return fact.family == Family::Route && state.endpoint_routes.contains({fact.path, fact.line});
  };
  std::set<std::string> answered;
  for (const FoundObligation& fact : state.found_facts)
    if (fact.family == Family::Route && !names_endpoint(fact)) answered.insert(fact.name);
  std::erase_if(state.found_facts, [&](const FoundObligation& fact) {
    return names_endpoint(fact) && answered.contains(fact.name);
  });
}

void enqueue(ScanState& state, const std::string& path, bool reach) {
  if (!state.queued.insert(path).second) return;
  state.queue.push_back({path, reach});
}

bool queued_before_or_in_wave(const ScanState& state, const std::string& path) {
  return state.queued.contains(path) || state.queued_in_wave.contains(path);
}

// Follows the imports of a read file, resolved while it was read.
void read_file_imports(ScanState& state, const QueuedFile& file, FileReading& reading,
                       std::size_t package_uses_before) {
  if (!state.row->import_following.get()) return;

  // Package uses the facts reader reported for this file: only those outside the repository.
  std::vector<PackageUseAt> kept(
      state.unknown_package_uses.begin(),
      state.unknown_package_uses.begin() + static_cast<std::ptrdiff_t>(package_uses_before));
  for (std::size_t i = package_uses_before; i < state.unknown_package_uses.size(); ++i)
    if (reading.package_use_outside[i - package_uses_before])
      kept.push_back(std::move(state.unknown_package_uses[i]));
  state.unknown_package_uses = std::move(kept);

  for (std::size_t k = 0; k < reading.imports.size(); ++k) {
    const model::ImportRef& ref = reading.imports[k];
    model::ImportResolution& resolution = reading.resolutions[k];
    if (const auto* resolved = std::get_if<model::ImportResolved>(&resolution)) {
      if (!queued_before_or_in_wave(state, resolved->file)) {
        state.inventory_files.insert(resolved->file);
        state.queued_in_wave.insert(resolved->file);
        state.queue.push_back({resolved->file, false});
      }
    } else if (const auto* not_followed = std::get_if<model::ImportNotFollowed>(&resolution)) {
      if (std::optional<std::string> package = state.row->package_of_import(ref.specifier))
        state.unfollowed_packages.insert(*package);
      push_unresolved_line(state, file.reach, file.path, reading.import_lines[ref.specifier],
                           not_followed->note);
    }
  }
}

void refill_queue(ScanState& state) {
  state.refilled = true;
  if (state.ts_listing) {
    for (const std::string& path : state.scan_files)
      if (is_js_config_file(path, state.queued, state.root, state.language))
        enqueue(state, path, true);
  }
  for (const std::string& path : state.command_modules)
    enqueue(state, path, true);
}

void report_unknown_packages(ScanState& state) {
  std::vector<PackageUseAt> uses;
  for (PackageUseAt& use : state.unknown_package_uses)
    if (!state.unfollowed_packages.contains(use.package)) uses.push_back(std::move(use));
  std::ranges::stable_sort(uses, [](const PackageUseAt& a, const PackageUseAt& b) {
    return std::tie(a.path, a.line, a.package) < std::tie(b.path, b.line, b.package);
  });
  std::map<std::string, std::vector<const PackageUseAt*>> by_package;
  for (const PackageUseAt& use : uses)
    by_package[use.package].push_back(&use);
  constexpr std::string_view kWhy =
      "is not one zelvane knows: it may declare commands, flags or routes, or read the "
      "environment";
  for (const auto& [package, list] : by_package) {
    std::set<std::string_view> files;
    for (const PackageUseAt* use : list)
      files.insert(use->path);
    std::string reason = files.size() == 1 ? fmt::format("package {} {}", package, kWhy)
                                           : fmt::format("package {} {} (imported by {} files)",
                                                         package, kWhy, files.size());
    push_unresolved_line(state, true, list.front()->path, list.front()->line, reason);
  }
}

void check_star_reexports(ScanState& state) {
  for (const StarReexport& star : state.star_reexports) {
    const bool inventoried = state.row->reexport_inventoried(
        star.path, star.specifier, state.source_roots, state.inventory_files);
    if (!inventoried)
      push_unresolved_one(
          state, Family::Export, star.path, star.line,
          fmt::format("`{}` re-exports names from a file that is not in the inventory",
                      star.specifier));
  }
}

void push_gaps(ScanState& state, const std::vector<ScanGap>& gaps) {
  for (const ScanGap& gap : gaps) {
    std::string path = gap.site;
    std::uint32_t line = 1;
    std::size_t colon = gap.site.rfind(':');
    if (colon != std::string::npos) {
      path = gap.site.substr(0, colon);
      std::string_view rest = std::string_view(gap.site).substr(colon + 1);
      if (rest.starts_with('+')) rest.remove_prefix(1);
      std::uint32_t value = 0;
      auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
      if (!rest.empty() && ec == std::errc() && end == rest.data() + rest.size() &&
          rest.front() != '-')
        line = value;
    }
    for (Family family : gap.families)
      push_unresolved_one(state, family, path, line, gap.reason);
  }
}

// Where the first whole word `throw` or `raise` starts (a word: ASCII letters, digits and `_`).
std::optional<std::size_t> failure_word_at(std::string_view text) {
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  constexpr std::size_t kLength = 5;
  for (std::size_t at = 0; at + kLength <= text.size(); ++at) {
    std::string_view here = text.substr(at, kLength);
    if ((here == "throw" || here == "raise") && (at == 0 || !word_char(text[at - 1])) &&
        (at + kLength == text.size() || !word_char(text[at + kLength])))
      return at;
  }
  return std::nullopt;
}

void scan_other_error_paths(ScanState& state) {
  for (const recording::ErrorPath& finding :
       recording::find_error_paths(state.language, state.root, state.error_path_candidates)) {
    std::string text = finding.text;
    if (std::optional<std::size_t> at = failure_word_at(text)) text = text.substr(*at);
    text = squeeze_whitespace(text);
    state.found_error_paths.push_back(
        found_obligation(state, Family::ErrorPath, error_path_id(finding.file, finding.fn, text),
                         finding.fn, finding.file, finding.line, text));
  }
}

std::vector<Unresolved> finish_unresolved(std::vector<UnresolvedAt>& list) {
  stable_sort_large(list, [](const UnresolvedAt& a, const UnresolvedAt& b) {
    return std::tie(a.family, a.path, a.line, a.reason) <
           std::tie(b.family, b.path, b.line, b.reason);
  });
  std::vector<Unresolved> out;
  const UnresolvedAt* previous = nullptr;
  for (const UnresolvedAt& u : list) {
    if (previous && previous->family == u.family && previous->path == u.path &&
        previous->line == u.line && previous->reason == u.reason)
      continue;
    previous = &u;
    out.push_back({u.family, fmt::format("{}:{}", u.path, u.line), u.reason});
  }
  return out;
}

bool by_path_line(const FoundObligation& a, const FoundObligation& b) {
  return std::tie(a.path, a.line) < std::tie(b.path, b.line);
}

void number_repeated_ids(std::vector<FoundObligation>& list) {
  stable_sort_large(list, by_path_line);
  std::unordered_map<std::string, std::size_t> seen;
  for (FoundObligation& o : list) {
    std::size_t n = ++seen[o.id];
    if (n > 1) o.id = fmt::format("{}~{}", o.id, n);
  }
}

Obligation take_obligation(FoundObligation& o) {
  return {std::move(o.id),   o.family,          std::move(o.name),
          std::move(o.site), std::move(o.unit), std::move(o.detail)};
}

// `found` as obligations in the ledger's order, by family then id, stably; `room` more are
// added after them.
std::vector<Obligation> in_ledger_order(std::vector<FoundObligation>& found, std::size_t room = 0) {
  std::vector<Obligation> out;
  out.reserve(found.size() + room);
  for (FoundObligation& o : found)
    out.push_back(take_obligation(o));
  stable_sort_large(out, [](const Obligation& a, const Obligation& b) {
    return std::tie(a.family, a.id) < std::tie(b.family, b.id);
  });
  return out;
}

// The exports as obligations in the ledger's order, each id once: the first by path and line,
// then in the order found. One stable sort by id, path and line gives both the order and the
// first of each id. `room` more obligations are added after them.
std::vector<Obligation> finish_exports(std::vector<FoundObligation>& found, std::size_t room) {
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
    return std::tie(found[a].id, found[a].path, found[a].line) <
           std::tie(found[b].id, found[b].path, found[b].line);
  });
  std::vector<Obligation> out;
  out.reserve(found.size() + room);
  for (std::size_t i : order)
    if (out.empty() || out.back().id != found[i].id) out.push_back(take_obligation(found[i]));
  return out;
}

// The facts as obligations in the ledger's order: an env fact once by id, the others once by id
// and line, and the ids that are left repeated numbered.
std::vector<Obligation> finish_facts(std::vector<FoundObligation>& found) {
  stable_sort_large(found, by_path_line);
  std::vector<FoundObligation> facts;
  std::unordered_set<std::string> env_ids;
  std::set<std::pair<std::string, std::uint32_t>> id_lines;
  for (FoundObligation& o : found) {
    bool first = o.family == Family::Env ? env_ids.insert(o.id).second
                                         : id_lines.insert({o.id, o.line}).second;
    if (first) facts.push_back(std::move(o));
  }
  number_repeated_ids(facts);
  return in_ledger_order(facts);
}

// Whether the scan lists the files of `language` with the listing most languages share.
bool listed_plainly(Language language) {
  return obligations_row(language).lists_sources_plainly;
}

std::string surface_detector_of(Language language) {
  return std::string(facts_of(language).surface_detector);
}

// The facts reader a language has when the caller gives none.
std::optional<FactsReader> default_facts_reader(Language language) {
  const std::optional<ReadFactsFn>& read = obligations_row(language).read_facts;
  if (!read) return std::nullopt;
  return FactsReader(*read);
}

}  // namespace

std::string error_path_id(std::string_view path, std::string_view function, std::string_view text) {
  return fmt::format("error:{}#{}:{}", path, function, first_chars(text, 60));
}

namespace {

// The types a language's readers look up across files, indexed once before any file is read.
void index_language_types(ScanState& state) {
  state.types = front_end::front_row(state.language).project_types(state.root);
  state.ts_listing = facts_of(state.language).export_surface == ExportSurface::ModuleExports;
}

// Takes the units' files and the listed sources into the scan, and returns the sources to read
// first, sorted and each once.
std::vector<std::string> take_listing(ScanState& state, const model::Report& report,
                                      const model::ProjectSources& listing) {
  for (const model::UnitReport& unit : report.units)
    for (const std::string& file : unit.files)
      state.unit_of_file[file] = unit.id;
  std::vector<std::string> initial;
  for (const model::SourceFile& file : listing.files) {
    state.inventory_files.insert(file.path);
    if (file.kind == model::FileKind::Source) initial.push_back(file.path);
    if (file.path.ends_with("/__init__.py")) {
      std::string folder = file.path.substr(0, file.path.size() - std::strlen("/__init__.py"));
      state.python_packages.insert(folder.substr(folder.rfind('/') + 1));
    }
  }
  std::ranges::sort(initial);
  initial.erase(std::unique(initial.begin(), initial.end()), initial.end());
  state.listed_sources.insert(initial.begin(), initial.end());
  state.queued = state.listed_sources;
  return initial;
}

// Reads the queued files until the queue is empty. Files are read in waves: the front of the
// queue, up to a bound of bytes, is read side by side and merged in queue order, so the ledger is
// the one a reading of one file after the other gives. Imports queue their files behind the rest,
// as they would one by one.
void read_queue_in_waves(ScanState& state, const fs::path& root, ReadAhead& ahead) {
  while (!state.queue.empty()) {
    std::vector<QueuedFile> wave;
    std::vector<std::uint64_t> sizes;
    std::uint64_t wave_bytes = 0;
    while (!state.queue.empty() && (wave.empty() || wave_bytes < kWaveByteBudget)) {
      std::error_code size_error;
      std::uintmax_t size = fs::file_size(root / state.queue.front().path, size_error);
      sizes.push_back(size_error ? 0 : static_cast<std::uint64_t>(size));
      wave_bytes += sizes.back();
      wave.push_back(std::move(state.queue.front()));
      state.queue.pop_front();
    }
    std::vector<FileReading> readings(wave.size());
    ImportContexts contexts(state);
    // The largest files start first, so that no large file is left to run alone at the end.
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    for (std::size_t i = 0; i < wave.size(); ++i)
      order.emplace_back(sizes[i], i);
    std::ranges::stable_sort(order, std::greater<>{},
                             &std::pair<std::uint64_t, std::size_t>::first);
    // Each reading is merged in queue order as soon as those before it are, beside the reading
    // of the rest of the wave.
    InOrderMerge merge(wave.size(), [&](std::size_t i) {
      std::size_t uses_before = state.unknown_package_uses.size();
      merge_file_reading(state, wave[i], readings[i]);
      if (!readings[i].refusal) read_file_imports(state, wave[i], readings[i], uses_before);
      readings[i] = FileReading{};
    });
    ParallelLimits limits{machine_threads(), kWaveByteBudget};
    for_each_index(
        order.size(), limits, [&](std::size_t k) { return order[k].first; },
        [&](std::size_t k) {
          std::size_t i = order[k].second;
          std::optional<FileReading> read_before;
          {
            std::lock_guard<std::mutex> hold(ahead.lock);
            if (auto it = ahead.readings.find(wave[i].path); it != ahead.readings.end()) {
              read_before = std::move(it->second);
              ahead.readings.erase(it);
            }
          }
          readings[i] = read_before ? std::move(*read_before) : read_file(state, contexts, wave[i]);
          std::vector<std::string> imported;
          claim_imported_files(state, ahead, readings[i], imported);
          merge.read(i);
          read_imported_files_ahead(state, contexts, ahead, std::move(imported));
        });
    merge.finish();
    state.queued.merge(state.queued_in_wave);
    state.queued_in_wave.clear();
  }
}

// Starts the language's import follower, for a scan that follows imports: it knows of the
// repository its root, source roots and the packages its manifests declare.
void declare_imports(ScanState& state, const model::ProjectSources& listing) {
  if (const std::optional<ImportFollowing>& following = state.row->import_following.get())
    state.imports = following->start(
        {.root = state.root, .source_roots = state.source_roots, .listing = listing});
}

// The ledger of a finished reading: the context the families are judged in, the obligations in
// the ledger's order and one report per family.
Ledger assemble_ledger(ScanState& state, const model::Report& report,
                       const model::ProjectSources& listing, bool packaging_declares) {
  const fs::path& root = state.root;
  LedgerContext context;
  context.language = state.language;
  context.shape = report.whole_app ? report.whole_app->shape : std::string();
  if (state.facts_reader) context.surface_detector = surface_detector_of(state.language);
  bool has_cli = false;
  if (report.whole_app)
    for (const model::EntryPoint& entry : report.whole_app->entry_points) {
      has_cli = has_cli || entry.kind == "cli";
      context.is_server = context.is_server || entry.kind == "server";
    }
  context.is_cli = has_cli            ? true
                   : state.ts_listing ? package_json_declares_bin(root, listing)
                                      : packaging_declares;

  // The exports, the facts and the error paths hold families of their own, in family order
  // (exports first, the facts' four families, error paths last): each list is put in the
  // ledger's order on a thread of its own, beside the unresolved places, and the three follow
  // one another.
  std::size_t after_exports = state.found_facts.size() + state.found_error_paths.size();
  std::future<std::vector<Obligation>> exports = std::async(
      std::launch::async, [&] { return finish_exports(state.found_exports, after_exports); });
  std::future<std::vector<Obligation>> facts =
      std::async(std::launch::async, [&] { return finish_facts(state.found_facts); });
  std::future<std::vector<Obligation>> error_paths = std::async(std::launch::async, [&] {
    number_repeated_ids(state.found_error_paths);
    return in_ledger_order(state.found_error_paths);
  });

  Ledger ledger;
  ledger.language = state.language;
  ledger.shape = context.shape;
  ledger.unresolved = finish_unresolved(state.unresolved);
  ledger.obligations = exports.get();
  std::ranges::move(facts.get(), std::back_inserter(ledger.obligations));
  std::ranges::move(error_paths.get(), std::back_inserter(ledger.obligations));
  for (Family family : kFamilies)
    ledger.families.push_back(build_family_report(family, context, state.detectors,
                                                  ledger.obligations, ledger.unresolved));
  return ledger;
}

// The scan, with the search for the app's entry points run beside it: `entry_walk` holds that
// search until the scan takes its result.
Ledger scan_beside_entry_walk(const fs::path& root_given, std::optional<Language> language,
                              const std::optional<FactsReader>& facts_reader,
                              std::future<model::WholeApp>& entry_walk) {
  fs::path root = with_context(
      [&] { return paths::canonical_path(root_given); },
      [&] { return fmt::format("listing the obligations of {}", display_path(root_given)); });

  // The listing and the walk of the scan's sources depend on the language and the tree alone:
  // for the language the tree looks like (or the one given), when its files are listed the plain
  // way, both start beside the analysis, and are made again once it is done only when it settles
  // on another language.
  std::shared_future<std::optional<Language>> looks_like =
      std::async(std::launch::async, [root, language]() -> std::optional<Language> {
        if (language) return language;
        try {
          return analyze::detect_project_language(root).value_or(Language::Ts);
        } catch (...) {
          // The analysis meets the same failure and reports it.
          return std::nullopt;
        }
      }).share();
  auto walk_early = [&looks_like](auto walk) {
    return std::async(std::launch::async,
                      [looks_like, walk]() -> std::optional<decltype(walk(Language::Ts))> {
                        std::optional<Language> guess = looks_like.get();
                        if (!guess || !listed_plainly(*guess)) return std::nullopt;
                        return walk(*guess);
                      });
  };
  auto early_sources =
      walk_early([&root](Language guess) { return list_scan_sources(root, guess); });

  // The scan needs of the analysis only its units' files and how the app is entered, none of
  // which takes parsing a file, and the listing of the sources the units were made from.
  std::optional<analyze::ListedSources> listed;
  model::Report report = analyze::analyze_units(root, language, &listed);
  const bool walked_early = looks_like.get() == report.language && listed_plainly(report.language);
  // Else the walk of the scan's sources runs beside the listing and, for TS/JS, beside the
  // reading too: only a Python scan needs it before the first file is read.
  std::future<ScanSources> sources_walk;
  if (!walked_early)
    sources_walk = std::async(std::launch::async, [&root, language = report.language] {
      return list_scan_sources(root, language);
    });
  // The entry points are read beside the listing and the reading: only the Python manifest and
  // the ledger's context need them.
  // It works on copies, so that it may outlive this scan when the scan fails.
  entry_walk = std::async(std::launch::async,
                          [root, report] { return whole_app::detect_entry_points(root, report); });
  auto take_entry_points = [&] {
    if (entry_walk.valid()) report.whole_app = entry_walk.get();
  };

  ScanState state;
  state.root = root;
  state.language = report.language;
  state.row = &obligations_row(state.language);
  state.facts_reader = facts_reader ? facts_reader : default_facts_reader(state.language);
  state.facts_from_tree = !facts_reader;

  index_language_types(state);
  // The analysis lists the sources as the scan would; it lists nothing when nothing pointed at
  // a language, and then the scan lists them itself.
  model::ProjectSources listing = listed && listed->language == state.language
                                      ? std::move(listed->sources)
                                      : front_end::list_project_sources(state.language, root);

  const std::vector<std::string> initial = take_listing(state, report, listing);

  std::optional<ScanSources> sources;
  // The sources' files and the source roots they give, once the walk is done.
  auto take_sources = [&] {
    sources = walked_early ? std::move(*early_sources.get()) : sources_walk.get();
    state.scan_files = sources->files;
    std::set<std::string> roots = python_source_roots(root, state.language, sources->files);
    for (const model::SourcePackage& package : listing.packages)
      if (!package.src_dir.empty()) roots.insert(package.src_dir);
    state.source_roots.assign(roots.begin(), roots.end());
  };
  // Only the Python reading follows imports through the source roots.
  if (!state.ts_listing) take_sources();

  declare_imports(state, listing);

  std::vector<ScanGap> packaging_gaps;
  bool packaging_declares = false;
  // The packaging manifest, with the entry points it needs, is read beside the files: only the
  // refill of the queue and the ledger's context use it.
  std::future<PackagingManifest> manifest_read;
  if (const std::optional<ReadManifestFn>& read_manifest = state.row->read_manifest.get())
    manifest_read = std::async(std::launch::async, [&, read = *read_manifest] {
      take_entry_points();
      std::vector<model::EntryPoint> entry_points =
          report.whole_app ? report.whole_app->entry_points : std::vector<model::EntryPoint>{};
      return read(root, listing, sources->files, entry_points);
    });
  auto take_manifest = [&] {
    if (!manifest_read.valid()) return;
    PackagingManifest manifest = manifest_read.get();
    state.command_modules = std::move(manifest.entry_files);
    std::ranges::move(manifest.gaps, std::back_inserter(packaging_gaps));
    packaging_declares = manifest.declares;
  };

  try {
    std::error_code ec;
    fs::path real_root = fs::canonical(root, ec);
    if (!ec) state.real_root = real_root;
    state.guarded_root = paths::resolve_repo_root(root);

    for (const std::string& path : initial)
      state.queue.push_back({path, false});
    ReadAhead ahead;
    for (;;) {
      read_queue_in_waves(state, root, ahead);
      if (state.refilled) break;
      if (!sources) take_sources();
      take_manifest();
      refill_queue(state);
    }
  } catch (...) {
    // The manifest was read before any file when the scan ran one step after the other: its
    // failure is the one to report.
    take_manifest();
    throw;
  }

  join_module_mounts(state);
  settle_run_notes(state);
  drop_endpoint_routes(state);
  report_unknown_packages(state);
  check_star_reexports(state);
  push_gaps(state,
            list_gaps(root, state.language, listing, state.listed_sources, state.queued, *sources));
  push_gaps(state, packaging_gaps);
  if (state.row->error_paths_by_line && !state.error_path_candidates.empty())
    scan_other_error_paths(state);

  take_entry_points();
  return assemble_ledger(state, report, listing, packaging_declares);
}

}  // namespace

Ledger scan_obligations(const fs::path& root, std::optional<Language> language,
                        const std::optional<FactsReader>& facts_reader) {
  std::future<model::WholeApp> entry_walk;
  try {
    return scan_beside_entry_walk(root, language, facts_reader, entry_walk);
  } catch (...) {
    // The search for entry points ran first when the scan ran one step after the other: its
    // failure is the one to report.
    if (entry_walk.valid()) entry_walk.get();
    throw;
  }
}

Ledger scan_obligations_default(const fs::path& root, std::optional<Language> language) {
  return scan_obligations(root, language, std::nullopt);
}

}  // namespace zelvane::obligations
