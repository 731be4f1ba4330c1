#include "analyze/driver.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "analyze/blocked_callees.h"
#include "analyze/detect.h"
#include "analyze/index_runs.h"
#include "analyze/scan.h"
#include "analyze/start_order.h"
#include "base/error.h"
#include "base/parallel.h"
#include "base/parallel_sort.h"
#include "base/path_text.h"
#include "base/side_task.h"
#include "base/text.h"
#include "front_end/front_end.h"
#include "surface/export_notes.h"
#include "syntax/grammar.h"

namespace zelvane::analyze {
namespace {

// The most bytes of source text the files being read, parsed and scanned side by side may hold
// together; their trees take some tens of times as much. A larger file runs alone.
constexpr std::uint64_t kBytesInFlight = 16ull << 20;

// The fewest files whose sizes one thread asks for before the files start: each takes the
// system a few microseconds, so a few hundred files already pay for waking a helper.
constexpr std::size_t kSizesPerRun = 32;

// What reading the listed files met besides their text, in the listing's order.
struct ReadIssues {
  /// The files read with replacement characters.
  std::vector<std::string> lossy;
  /// The files that could not be read at all.
  std::vector<model::UnreadableEntry> unreadable;
};

constexpr std::string_view kNoExportCrossesC =
    "No export can cross the C ABI bridge (contexts, function pointers, structs by value, pointers "
    "it cannot pair "
    "with a length): bridge a wrapper with plain arguments, an API change.";
constexpr std::string_view kJsShaped =
    "Every export is JS-shaped (functions, plugin objects, iterators): porting the logic means "
    "adding a data-only "
    "function, an API change.";
constexpr std::string_view kNoExportCrosses =
    "No export can cross the bridge as it is written: porting the logic means adding a function "
    "of plain values, an API change.";
constexpr std::string_view kCautionNote =
    "Status caution: listed under start here only because fewer than three units are ready. Read "
    "its risks before "
    "you pick it.";

// "a (reason), b (reason)", each folder's path ending in "/".
std::string unreadable_list(const std::vector<model::UnreadableEntry>& entries, bool folders) {
  std::vector<std::string> items;
  for (const model::UnreadableEntry& entry : entries)
    items.push_back(
        fmt::format("{}{} ({})", escape_path_text(entry.path), folders ? "/" : "", entry.reason));
  return join(items, ", ");
}

std::string unreadable_folders_warning(const std::vector<model::UnreadableEntry>& folders) {
  bool one = folders.size() == 1;
  return fmt::format(
      "{} could not be listed, so the files in {} are not analyzed: {}. Make {} readable to "
      "analyze {}.",
      count_noun(folders.size(), "folder"), one ? "it" : "them", unreadable_list(folders, true),
      one ? "it" : "them", one ? "it" : "them");
}

std::string unreadable_files_warning(const std::vector<model::UnreadableEntry>& files) {
  bool one = files.size() == 1;
  return fmt::format(
      "{} could not be read, so {} lines and risks are not counted and no unit holding {} is "
      "rated ready: {}. Make {} readable to analyze {}.",
      count_noun(files.size(), "file"), one ? "its" : "their", one ? "it" : "one",
      unreadable_list(files, false), one ? "it" : "them", one ? "it" : "them");
}

void refuse_files(const std::filesystem::path& root) {
  std::error_code ec;
  bool exists = std::filesystem::exists(root, ec);
  if (ec) throw Error::from_code(ec).add_context(file_action_message(FileAction::Reading, root));
  if (!exists) throw Error(file_action_message(FileAction::NoFolder, root));
  if (std::filesystem::is_directory(root, ec)) {
    // A folder that cannot be listed would pass for one without sources.
    std::filesystem::directory_iterator listing(root, ec);
    if (ec) throw Error::from_code(ec).add_context(file_action_message(FileAction::Reading, root));
    return;
  }
  std::string name = display_path(root.filename());
  std::optional<std::string_view> extension = file_extension(name);
  if (extension) {
    std::string lowered = to_lower(*extension);
    if (is_compiled_extension(lowered)) {
      bail("{} is a compiled .{} file. {}", display_path(root), lowered, kCompiledExplanation);
    }
  }
  bail("{} is a file; `analyze` takes the folder of a project's source code", display_path(root));
}

// Judges one file's exports with the type declarations its listing saw (only TS/JS listings
// see any).
FileExports judge_exports(front_end::UnitExports listed) {
  FileExports file;
  for (const model::ExportedFn& function : listed.functions)
    file.stays.push_back(
        surface::export_stay_reason(function, front_end::unit_declarations(listed)).has_value());
  file.functions = std::move(listed.functions);
  file.classes = listed.classes.size();
  file.nothing_to_bridge = std::move(listed.nothing_to_bridge);
  for (const model::ExportedClass& cls : listed.classes) {
    if (!surface::class_blocker(cls, front_end::unit_declarations(listed), false))
      ++file.bridgeable_classes;
  }
  return file;
}

// The order in which the files are scanned and their exports listed, and each file's unit id
// (empty for a test file).
struct ScanOrder {
  std::vector<std::size_t> order;
  std::vector<std::string> unit_ids;
};

// The files of each unit by path, units by id, then the test files. The TS/JS unit walk keeps
// the first reading of each module, and a module read through an import is read whole where its
// own listing reads what the scan parsed (a component's script blocks): so this order decides
// what the walks see.
ScanOrder scan_order(const model::ProjectSources& sources, unsigned threads) {
  // The unit ids are worked out side by side, in runs of neighbouring files.
  const std::size_t count = sources.files.size();
  std::vector<std::string> ids(count);
  const std::size_t runs = std::max<std::size_t>(
      1, std::min<std::size_t>(threads, (count + kIdsPerRun - 1) / kIdsPerRun));
  for_each_index(
      runs, {.threads = threads, .byte_budget = 0}, [](std::size_t) { return 0; },
      [&](std::size_t run) {
        for (std::size_t i = run * count / runs; i < (run + 1) * count / runs; ++i) {
          const model::SourceFile& file = sources.files[i];
          if (file.kind != model::FileKind::Test)
            ids[i] = unit_id_of(file, sources.packages[file.package]);
        }
      });
  std::vector<std::size_t> order;
  order.reserve(count);
  std::vector<std::size_t> tests;
  for (std::size_t i = 0; i < count; ++i)
    (sources.files[i].kind == model::FileKind::Test ? tests : order).push_back(i);
  // No two files share a path, so the order is the same however it is sorted.
  stable_sort_side_by_side(
      order,
      [&](std::size_t a, std::size_t b) {
        if (ids[a] != ids[b]) return ids[a] < ids[b];
        return sources.files[a].path < sources.files[b].path;
      },
      threads);
  order.insert(order.end(), tests.begin(), tests.end());
  return {std::move(order), std::move(ids)};
}

// What `bridge` says of a unit none of whose functions can cross: each with the reason it stays,
// the first three named; none when the unit lists no function (only classes).
std::optional<std::string> nothing_to_bridge_note(
    Language language, const std::vector<model::ExportedFn>& functions,
    const std::vector<std::optional<std::string>>& call_notes) {
  std::vector<std::string> named;
  std::size_t listed = 0;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    std::optional<std::string> reason = call_notes[i];
    if (!reason) reason = functions[i].blocker;
    if (!reason) reason = surface::export_stay_reason(functions[i], {});
    std::string text =
        reason ? fmt::format("{} ({})", functions[i].name, *reason) : functions[i].name;
    // The overloads of one name stay for one reason, said once.
    if (std::find(named.begin(), named.end(), text) != named.end()) continue;
    ++listed;
    if (named.size() < 3) named.push_back(std::move(text));
  }
  if (named.empty()) return std::nullopt;
  std::string more;
  if (listed > named.size()) more = fmt::format(", and {} more", listed - named.size());
  return fmt::format("Nothing to bridge: every export must stay in {}: {}{}.",
                     display_name(language), join(named, ", "), more);
}

// Counts each unit's exports and the ones that can cross the bridge, and turns a ready unit
// none of whose exports can cross into a caution unit.
void count_exports(const front_end::ExportListing& listing, model::Report& report,
                   const ListedExports& listed, unsigned threads) {
  // The repository's blocked functions, listed once by the first unit that calls out to them.
  std::once_flag repository_listed;
  std::optional<std::vector<model::ExportedFn>> repository_list;
  const auto repository = [&]() -> const std::vector<model::ExportedFn>& {
    std::call_once(repository_listed, [&] {
      repository_list =
          repository_blocked_functions(listing.language, listing.root, listed, listing.types);
    });
    return *repository_list;
  };
  // Each unit is counted on its own, side by side with the others.
  for_each_in_runs(report.units.size(), threads, [&](std::size_t u) {
    model::UnitReport& unit = report.units[u];
    std::uint64_t exports = 0;
    std::uint64_t bridgeable = 0;
    // The unit's functions are its one file's, where only one file has any; those of two or
    // more files are joined in the unit's file order.
    const FileExports* only = nullptr;
    std::vector<model::ExportedFn> joined;
    std::vector<bool> joined_stays;
    std::optional<std::string> nothing_to_bridge;
    for (const std::string& shown : unit.files) {
      auto found = listed.find(unescape_path_text(shown));
      if (found == listed.end()) continue;
      const FileExports& listing_of_file = *found->second;
      exports += listing_of_file.functions.size() + listing_of_file.classes;
      bridgeable += listing_of_file.bridgeable_classes;
      if (!nothing_to_bridge) nothing_to_bridge = listing_of_file.nothing_to_bridge;
      if (listing_of_file.functions.empty()) continue;
      if (only == nullptr && joined.empty()) {
        only = &listing_of_file;
        continue;
      }
      if (only != nullptr) {
        joined = only->functions;
        joined_stays = only->stays;
        only = nullptr;
      }
      joined.insert(joined.end(), listing_of_file.functions.begin(),
                    listing_of_file.functions.end());
      joined_stays.insert(joined_stays.end(), listing_of_file.stays.begin(),
                          listing_of_file.stays.end());
    }
    const std::vector<model::ExportedFn>& functions = only ? only->functions : joined;
    const std::vector<bool>& stays = only ? only->stays : joined_stays;
    std::vector<model::ExportedFn> extras =
        foreign_blocked_callees(listing.language, functions, repository);
    std::vector<std::optional<std::string>> notes =
        surface::explain_blocked_calls(functions, extras);
    for (std::size_t i = 0; i < functions.size(); ++i) {
      if (!notes[i] && !stays[i]) ++bridgeable;
    }
    unit.exports = exports;
    unit.bridgeable = bridgeable;
    bool rated =
        unit.status == model::UnitStatus::Ready || unit.status == model::UnitStatus::Caution;
    if (rated && exports > 0 && bridgeable == 0) {
      unit.status = model::UnitStatus::Caution;
      // Why each export stays comes first, where the plan's tables show a unit's first note; the
      // kind of API follows, in the words of the language's bridge.
      std::string_view kind = kNoExportCrosses;
      const model::BridgeKind bridge = facts_of(listing.language).bridge;
      if (bridge == model::BridgeKind::CAbi) {
        kind = kNoExportCrossesC;
      } else if (bridge == model::BridgeKind::NapiRs) {
        kind = kJsShaped;
      }
      unit.notes.insert(unit.notes.begin(), std::string(kind));
      if (std::optional<std::string> why =
              nothing_to_bridge_note(listing.language, functions, notes)) {
        unit.notes.insert(unit.notes.begin(), std::move(*why));
        unit.nothing_to_bridge = true;
      }
    } else if (rated && exports == 0 && nothing_to_bridge) {
      // What it exports is out of the bridge's reach: `bridge` offers nothing, so it is no
      // ready port.
      unit.status = model::UnitStatus::Caution;
      unit.notes.insert(unit.notes.begin(), std::move(*nothing_to_bridge));
      unit.nothing_to_bridge = true;
    }
  });
}

}  // namespace

const std::string_view kCompiledExplanation =
    "zelvane ports source code: it parses functions, records what they do, and checks the Rust "
    "port against the "
    "running original. A compiled app (an APK, a JAR, an .exe) has no source to port and no way to "
    "record it "
    "function by function. Point it at the app's source folder instead; for an app you only have "
    "as a binary, "
    "writing a new Rust app from its visible behavior is a separate project";

bool is_compiled_extension(std::string_view lowered) {
  for (std::string_view known :
       {"so", "apk", "aab", "ipa", "jar", "war", "aar", "dex", "exe", "dll", "pyc", "msi", "xapk",
        "wasm", "class", "dylib", "appimage"}) {
    if (lowered == known) return true;
  }
  return false;
}

namespace {

// The language of the repository at `root` and its listed sources; refuses a root that is not a
// folder of sources. `listed`, when given, tells whether the sources were listed at all.
std::pair<Language, model::ProjectSources> list_sources(const std::filesystem::path& root,
                                                        std::optional<Language> given,
                                                        bool* listed = nullptr) {
  refuse_files(root);
  std::optional<Language> detected = given ? given : detect_project_language(root);
  Language language = detected.value_or(Language::Ts);

  // Without any marker or source, the default language lists nothing.
  model::ProjectSources sources;
  if (detected) sources = front_end::list_project_sources(language, root);
  if (listed) *listed = detected.has_value();
  return {language, std::move(sources)};
}

// Refuses a repository where no source of `language` was listed but the code looks like another
// language; `warnings` are the report's so far.
void refuse_other_language(const std::filesystem::path& root, Language language,
                           const model::ProjectSources& sources,
                           const std::vector<std::string>& warnings) {
  if (!sources.files.empty()) return;
  if (std::optional<Language> looks = detect_project_language(root); looks && *looks != language) {
    std::string joined;
    for (const std::string& w : warnings)
      joined += ". " + w;
    bail("no {} source files found; the code here looks like {}{}", display_name(language),
         display_name(*looks), joined);
  }
}

// What one analysis's steps read: the repository, its listed sources and the scan order.
struct AnalysisScope {
  const std::filesystem::path& root;
  Language language;
  const model::ProjectSources& sources;
  const std::vector<std::size_t>& order;
  unsigned threads;
};

// What each listed file's read, parse and scan gave, by its index in the listing.
struct FileResults {
  std::vector<std::optional<model::FileRisks>> risks;
  std::vector<ReadIssue> read_issues;
  std::vector<std::optional<front_end::UnitExports>> exports;
  std::vector<std::exception_ptr> failures;
  // Whether the file was scanned from its bytes as they are.
  std::vector<char> verbatim;
};

// The files a caller keeps the parses of, and what is kept of each, by index in the listing;
// only a caller that keeps parses has room made for them.
struct KeptSlots {
  std::vector<char> keep;
  std::vector<std::optional<front_end::ParsedFile>> parsed;
  std::vector<std::optional<std::vector<model::ExportedFn>>> functions;
};

KeptSlots kept_slots(const model::ProjectSources& sources, const KeptParses* kept) {
  const std::size_t count = sources.files.size();
  KeptSlots slots;
  slots.keep.assign(count, 0);
  if (kept != nullptr) {
    for (std::size_t i = 0; i < count; ++i)
      slots.keep[i] = std::find(kept->paths.begin(), kept->paths.end(), sources.files[i].path) !=
                              kept->paths.end()
                          ? 1
                          : 0;
  }
  slots.parsed.resize(kept != nullptr ? count : 0);
  slots.functions.resize(kept != nullptr ? count : 0);
  return slots;
}

// The units cut from the listing alone: on more than one thread a thread of its own cuts them
// while the files are read and parsed. It is joined by `finish` or, at the latest, when this is
// destroyed, so nothing outlives the analysis.
class UnitCutting {
 public:
  UnitCutting(const model::ProjectSources& sources, std::vector<std::string>& unit_ids,
              unsigned threads)
      : sources_(sources), unit_ids_(unit_ids), threads_(threads) {
    if (threads <= 1) return;
    try {
      thread_.emplace([this] {
        try {
          cut_ = cut_units(sources_, 1, std::move(unit_ids_));
          draft_units(*cut_);
        } catch (...) {
          failure_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread could be started: the units are cut once the files are done.
    }
  }
  UnitCutting(const UnitCutting&) = delete;
  UnitCutting& operator=(const UnitCutting&) = delete;

  /// The cut units, cut here when no thread cut them; rethrows what cutting threw.
  UnitCut& finish() {
    if (thread_) thread_->join();
    if (failure_) std::rethrow_exception(failure_);
    if (!cut_) cut_ = cut_units(sources_, threads_, std::move(unit_ids_));
    return *cut_;
  }

 private:
  const model::ProjectSources& sources_;
  std::vector<std::string>& unit_ids_;
  unsigned threads_;
  std::optional<UnitCut> cut_;
  std::exception_ptr failure_;
  // Declared last, so that it is joined before what it writes is destroyed.
  std::optional<std::jthread> thread_;
};

// Frees `gone` on a thread of its own, joined when the returned thread is destroyed; with no
// thread started, `gone` is freed here.
template <typename Held>
std::optional<std::jthread> free_beside(Held gone) {
  std::optional<std::jthread> freeing;
  try {
    freeing.emplace([held = std::move(gone)]() mutable { const Held freed = std::move(held); });
  } catch (const std::system_error&) {
    // No thread could be started: what it held went with the work it was given.
  }
  return freeing;
}

// The sizes the byte budget goes by, in the scan order, taken before the files start, side by
// side in runs of neighbouring files: asked as each file starts, they were taken one at a time,
// under the lock every starting file waits for. Only a tree of a few dozen files takes them on
// this thread. A file that is not a regular one counts 0.
std::vector<std::uint64_t> file_sizes(const AnalysisScope& scope,
                                      const paths::ResolvedRoot& resolved_root) {
  const std::size_t count = scope.sources.files.size();
  std::vector<std::uint64_t> sizes(count, 0);
  const std::size_t size_runs =
      std::max<std::size_t>(1, std::min<std::size_t>(std::size_t{scope.threads} * kRunsPerThread,
                                                     (count + kSizesPerRun - 1) / kSizesPerRun));
  for_each_index(
      size_runs, {.threads = scope.threads, .byte_budget = 0}, [](std::size_t) { return 0; },
      [&](std::size_t run) {
        for (std::size_t k = run * count / size_runs; k < (run + 1) * count / size_runs; ++k) {
          const std::string& path = scope.sources.files[scope.order[k]].path;
          // Asked below the root's folder, the system walks only the path's own folders.
          if (resolved_root.folder) {
            struct stat info;
            const bool regular =
                ::fstatat(resolved_root.folder->get(), path.c_str(), &info, 0) == 0 &&
                S_ISREG(info.st_mode);
            sizes[k] = regular ? static_cast<std::uint64_t>(info.st_size) : 0;
            continue;
          }
          std::error_code ec;
          const std::uintmax_t size = std::filesystem::file_size(scope.root / path, ec);
          sizes[k] = ec ? 0 : size;
        }
      });
  return sizes;
}

// The order the files start in, as positions in the scan order: ahead of the scan order by
// their sizes, so that a large file late in the order does not end the parse on one thread.
// The order goes by how long each file takes to parse, which its size tells but for a file
// whose source is unusually dense.
std::vector<std::size_t> parse_starts(const AnalysisScope& scope,
                                      const std::vector<std::uint64_t>& sizes) {
  const std::size_t count = scope.sources.files.size();
  std::vector<std::uint64_t> costs(count);
  for (std::size_t k = 0; k < count; ++k)
    costs[k] =
        front_end::parse_cost(scope.language, scope.sources.files[scope.order[k]].path, sizes[k]);
  return start_order(costs, scope.threads);
}

// Reads, parses and scans every file once, side by side on several threads within a budget of
// bytes in flight, and lists each non-test file's exports from the same tree, which is released
// as soon as both are done. What a file's work throws is kept in its slot of `files.failures`.
void scan_files(const AnalysisScope& scope, const paths::ResolvedRoot& resolved_root,
                const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& starts,
                front_end::ExportListing& listing, FileResults& files, KeptSlots& kept) {
  std::mutex listing_lock;
  const ParallelLimits limits{.threads = scope.threads, .byte_budget = kBytesInFlight};
  auto file_bytes = [&](std::size_t j) -> std::uint64_t { return sizes[starts[j]]; };
  for_each_index(scope.sources.files.size(), limits, file_bytes, [&](std::size_t j) {
    const std::size_t index = scope.order[starts[j]];
    const model::SourceFile& file = scope.sources.files[index];
    // The trees parsed for the file go back to the system whole when it is done; a kept one
    // outlives the work, so it is parsed into the usual memory.
    std::optional<syntax::ParseArena> arena;
    if (!kept.keep[index]) arena.emplace();
    try {
      std::optional<ScannedFile> scanned =
          analyze_scan_file(resolved_root, scope.language, file, files.read_issues[index]);
      if (!scanned) return;
      with_parsing_context(scope.root / file.path, [&] {
        // Worked out here, side by side with the other files; only taking them in is one at a
        // time.
        if (std::unique_ptr<front_end::LanguageState> types =
                front_end::scanned_file_types(listing, scanned->parsed)) {
          std::lock_guard guard(listing_lock);
          front_end::note_file_types(listing, scanned->parsed.path, std::move(types));
        }
        if (file.kind == model::FileKind::Test) return;
        files.exports[index] =
            front_end::list_unit_exports(listing, scanned->parsed, scanned->risks.imports);
        // The walks look modules up by path and each file offers only its own, so the offers
        // may come in any order.
        if (scope.language == Language::Ts) {
          std::lock_guard guard(listing_lock);
          front_end::offer_unit_module(listing, file.path, *files.exports[index]);
        }
        if (kept.keep[index]) kept.functions[index] = files.exports[index]->functions;
      });
      files.verbatim[index] = scanned->parsed.verbatim ? 1 : 0;
      if (kept.keep[index]) kept.parsed[index] = std::move(scanned->parsed);
      files.risks[index] = std::move(scanned->risks);
      if (files.read_issues[index].lossy) ++files.risks[index]->parse_errors;
    } catch (...) {
      files.failures[index] = std::current_exception();
    }
  });
}

// Walks each unit's exports through the modules it imports and completes each C file's imports
// with those of its scanned headers, in the scan order; rethrows the first failure in that
// order. The declarations each walk saw are then applied to the file's functions.
void walk_units(const AnalysisScope& scope, front_end::ExportListing& listing, FileResults& files) {
  const std::size_t count = scope.sources.files.size();
  // The TS/JS unit walks share a module cache that keeps the first reading of each module, so
  // they run one at a time in the scan order; a walk that meets only modules read whole, which
  // are the readings every walk takes, reads nothing and runs side by side with the others.
  std::vector<char> walked(count, 0);
  for_each_in_runs(
      count, scope.threads,
      [&](std::size_t i) {
        if (files.exports[i])
          walked[i] = front_end::walk_whole_unit_exports(listing, scope.sources.files[i].path,
                                                         *files.exports[i])
                          ? 1
                          : 0;
      },
      kFewestQuickPieces);
  // A C header's own risks, when it was listed and scanned from its bytes as they are.
  std::unordered_map<std::string_view, std::size_t> listed_index;
  if (scope.language == Language::C) {
    for (std::size_t i = 0; i < count; ++i)
      listed_index.emplace(scope.sources.files[i].path, i);
  }
  auto scanned_header = [&](std::string_view path) -> const model::FileRisks* {
    auto found = listed_index.find(path);
    if (found == listed_index.end()) return nullptr;
    const std::size_t i = found->second;
    return files.risks[i] && files.verbatim[i] && !files.failures[i] ? &*files.risks[i] : nullptr;
  };
  for (std::size_t index : scope.order) {
    if (files.failures[index]) std::rethrow_exception(files.failures[index]);
    const std::string& path = scope.sources.files[index].path;
    if (scope.language == Language::C && files.risks[index]) {
      with_parsing_context(scope.root / path, [&] {
        front_end::complete_c_header_imports(listing, path, *files.risks[index], scanned_header);
      });
    }
    if (!files.exports[index] || walked[index]) continue;
    with_parsing_context(scope.root / path, [&] {
      front_end::walk_unit_exports(listing, path, *files.exports[index]);
    });
  }
  // The declarations each walk saw judge the file's functions; what the walks read stays as it
  // is now, so the files take them in side by side.
  {
    front_end::UnitWalkShares shares(files.exports);
    for_each_in_runs(
        count, scope.threads,
        [&](std::size_t k) {
          const std::size_t index = scope.order[k];
          if (files.exports[index])
            front_end::apply_unit_walk(*files.exports[index], shares, index);
        },
        kFewestQuickPieces);
  }
  for (std::optional<front_end::UnitExports>& listed : files.exports)
    if (listed) listed->ts_walked = {};
}

// Hands the modules read whole to `whole_modules`, when given, and lets go of the modules the
// walks read. Freeing them takes long on a large tree, so on more than one thread a thread of
// its own does it, joined when the returned thread is destroyed.
std::optional<std::jthread> release_walked_modules(front_end::ExportListing& listing,
                                                   unsigned threads,
                                                   ts::ModuleTable* whole_modules) {
  if (whole_modules != nullptr) *whole_modules = std::move(listing.ts_modules.whole);
  std::optional<std::jthread> releasing;
  if (threads > 1 && (!listing.ts_modules.modules.empty() || !listing.ts_modules.whole.empty())) {
    releasing = free_beside(std::move(listing.ts_modules));
    listing.ts_modules = {};
  }
  return releasing;
}

// Moves the kept parses of the files that did not fail into `kept`, in the scan order.
void hand_back_kept(const std::vector<std::size_t>& order, const FileResults& files,
                    KeptSlots& slots, KeptParses& kept) {
  for (std::size_t index : order)
    if (slots.parsed[index] && !files.failures[index]) {
      kept.parsed.push_back(std::move(*slots.parsed[index]));
      kept.listed_functions.push_back(std::move(slots.functions[index]));
    }
}

// Finishes the export listing and judges each file's exports side by side; what finishing one
// throws is thrown as a run in the listing's order meets it first. Each file's listing is let
// go of once judged.
std::vector<std::optional<FileExports>> judge_files(const AnalysisScope& scope,
                                                    front_end::ExportListing& listing,
                                                    FileResults& files) {
  const std::size_t count = scope.sources.files.size();
  // C functions need the project's types, which are whole only once every file is scanned.
  front_end::finish_export_listing(listing);
  std::vector<std::optional<FileExports>> judged(count);
  for_each_in_runs(
      count, scope.threads,
      [&](std::size_t i) {
        if (!files.exports[i]) return;
        front_end::finish_unit_exports(listing, scope.sources.files[i].path, *files.exports[i]);
        judged[i] = judge_exports(std::move(*files.exports[i]));
        files.exports[i].reset();
      },
      kFewestQuickPieces);
  return judged;
}

// The files read with replacement characters and those not read at all, in the listing's order.
ReadIssues collect_read_issues(const model::ProjectSources& sources,
                               std::vector<ReadIssue>& read_issues) {
  ReadIssues issues;
  for (std::size_t i = 0; i < sources.files.size(); ++i) {
    const std::string& path = sources.files[i].path;
    if (read_issues[i].lossy) issues.lossy.push_back(path);
    if (read_issues[i].unreadable)
      issues.unreadable.push_back({path, std::move(*read_issues[i].unreadable)});
  }
  return issues;
}

// Warns of the files read with replacement characters, the folders that could not be listed and
// the files that could not be read.
void add_read_warnings(const model::ProjectSources& sources, const ReadIssues& issues,
                       std::vector<std::string>& warnings) {
  const std::vector<std::string>& lossy = issues.lossy;
  if (!lossy.empty()) {
    std::vector<std::string> shown;
    for (const std::string& path : lossy)
      shown.push_back(escape_path_text(path));
    bool one = lossy.size() == 1;
    warnings.push_back(fmt::format(
        "{} not valid UTF-8 and read with replacement characters (results for their units are "
        "partial): {}. Save {} "
        "as UTF-8 to analyze {}.",
        one ? std::string("1 source file is") : fmt::format("{} source files are", lossy.size()),
        join(shown, ", "), one ? "it" : "them", one ? "it" : "them"));
  }
  if (!sources.unreadable_folders.empty()) {
    warnings.push_back(unreadable_folders_warning(sources.unreadable_folders));
  }
  if (!issues.unreadable.empty()) {
    warnings.push_back(unreadable_files_warning(issues.unreadable));
  }
}

}  // namespace

model::Report analyze_units(const std::filesystem::path& root, std::optional<Language> given,
                            std::optional<ListedSources>* listed) {
  bool made = false;
  auto [language, sources] = list_sources(root, given, &made);
  std::vector<std::optional<model::FileRisks>> results(sources.files.size());
  model::Report report = scan_repository_units(root, sources, results, language, given);
  if (!sources.unreadable_folders.empty())
    report.warnings.push_back(unreadable_folders_warning(sources.unreadable_folders));
  refuse_other_language(root, language, sources, report.warnings);
  if (listed && made) *listed = ListedSources{language, std::move(sources)};
  return report;
}

model::Report analyze_repository(const std::filesystem::path& root, std::optional<Language> given,
                                 unsigned threads, ts::ModuleTable* whole_modules,
                                 KeptParses* kept) {
  std::pair<Language, model::ProjectSources> listed_sources = list_sources(root, given);
  const Language language = listed_sources.first;
  model::ProjectSources sources = std::move(listed_sources.second);
  front_end::ExportListing listing = front_end::start_export_listing(language, root, sources);

  // Each file is read and parsed once; its tree serves the risk scan and the export listing and
  // is released as soon as they are done. What a file's work throws waits for its turn in the
  // scan order, so the error shown is the one a run in that order meets first.
  const std::size_t count = sources.files.size();
  // The room for what each file gives is made beside the steps before the parse (touching it
  // page by page takes a few milliseconds on a large tree).
  FileResults files;
  SideTask room(
      [&] {
        files.risks.resize(count);
        files.read_issues.resize(count);
        files.exports.resize(count);
        files.failures.resize(count);
      },
      threads > 1 && count >= kFewestBeside);
  ScanOrder scanned_order = scan_order(sources, threads);
  const AnalysisScope scope{root, language, sources, scanned_order.order, threads};
  UnitCutting cutting(sources, scanned_order.unit_ids, threads);
  files.verbatim.assign(count, 0);
  KeptSlots kept_slots_of_files = kept_slots(sources, kept);
  // Each file offers its module to the unit walks as it is listed.
  if (language == Language::Ts) listing.ts_modules.whole.reserve(count);
  const paths::ResolvedRoot resolved_root = paths::resolve_repo_root(root);
  const std::vector<std::uint64_t> sizes = file_sizes(scope, resolved_root);
  const std::vector<std::size_t> starts = parse_starts(scope, sizes);
  room.wait();
  scan_files(scope, resolved_root, sizes, starts, listing, files, kept_slots_of_files);
  walk_units(scope, listing, files);
  // Nothing reads the modules the walks read past this point; they are freed while the units
  // are rated, and the thread freeing them is joined before the report is returned (or an error
  // thrown), so nothing outlives the call.
  std::optional<std::jthread> release_modules =
      release_walked_modules(listing, threads, whole_modules);
  if (kept != nullptr) hand_back_kept(scope.order, files, kept_slots_of_files, *kept);
  std::vector<std::optional<FileExports>> judged = judge_files(scope, listing, files);
  // The exports table is read only once the units are rated: on more than one thread a thread
  // of its own fills it meanwhile, waited for before the exports are counted (or when an error
  // leaves).
  ListedExports listed;
  SideTask filling_listed(
      [&] {
        listed.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
          if (judged[i]) listed.emplace(sources.files[i].path, &*judged[i]);
      },
      threads > 1);
  const ReadIssues issues = collect_read_issues(sources, files.read_issues);

  UnitCut& cut = cutting.finish();
  model::Report report =
      scan_repository_units(root, sources, files.risks, language, given, threads, cut);
  // Freeing the units' drafts takes long on a large tree: on more than one thread a thread of
  // its own does it while the exports are counted, joined before the call returns.
  std::optional<std::jthread> release_cut;
  if (threads > 1) release_cut = free_beside(std::move(cut));
  add_read_warnings(sources, issues, report.warnings);
  refuse_other_language(root, language, sources, report.warnings);

  filling_listed.wait();
  count_exports(listing, report, listed, threads);
  recount_statuses(report);
  report.start_here = choose_start_here(report.units);
  status_caution_note(report.units, report.start_here);
  return report;
}

std::vector<std::string> choose_start_here(const std::vector<model::UnitReport>& units) {
  auto pass = [&](std::initializer_list<model::UnitStatus> statuses, std::uint64_t min_loc) {
    std::vector<const model::UnitReport*> found;
    for (const model::UnitReport& unit : units) {
      bool status = std::find(statuses.begin(), statuses.end(), unit.status) != statuses.end();
      if (status && unit.loc >= min_loc && unit.bridgeable >= 1) found.push_back(&unit);
    }
    return found;
  };
  std::vector<const model::UnitReport*> chosen = pass({model::UnitStatus::Ready}, 20);
  if (chosen.size() < 3) {
    chosen = pass({model::UnitStatus::Ready, model::UnitStatus::Caution}, 20);
    if (chosen.empty()) chosen = pass({model::UnitStatus::Ready, model::UnitStatus::Caution}, 1);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const model::UnitReport* a, const model::UnitReport* b) {
                     if (a->priority != b->priority) return a->priority > b->priority;
                     if (a->readiness != b->readiness) return a->readiness > b->readiness;
                     if (a->wave != b->wave) return a->wave < b->wave;
                     if (int order = std::strong_order(a->density, b->density) < 0   ? -1
                                     : std::strong_order(a->density, b->density) > 0 ? 1
                                                                                     : 0;
                         order != 0) {
                       return order > 0;
                     }
                     return a->id < b->id;
                   });
  if (chosen.size() > 10) chosen.resize(10);
  // No unit comes before one it imports, directly or through other units: the first port is one
  // that imports none of the others. Only two or more units chosen ask who imports whom.
  std::unordered_map<std::string_view, const model::UnitReport*> by_id;
  if (chosen.size() > 1) {
    by_id.reserve(units.size());
    for (const model::UnitReport& unit : units)
      by_id.emplace(unit.id, &unit);
  }
  const auto depends_on = [&](const model::UnitReport* unit, std::string_view other) {
    std::set<std::string_view> seen;
    std::vector<const model::UnitReport*> todo{unit};
    while (!todo.empty()) {
      const model::UnitReport* next = todo.back();
      todo.pop_back();
      for (const std::string& dep : next->internal_deps) {
        if (dep == other) return true;
        if (!seen.insert(dep).second) continue;
        if (const auto found = by_id.find(dep); found != by_id.end()) todo.push_back(found->second);
      }
    }
    return false;
  };
  std::vector<const model::UnitReport*> ordered;
  while (!chosen.empty()) {
    std::size_t pick = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const bool waits = std::any_of(chosen.begin(), chosen.end(), [&](const auto* other) {
        return other != chosen[i] && depends_on(chosen[i], other->id);
      });
      if (!waits) {
        pick = i;
        break;
      }
    }
    ordered.push_back(chosen[pick]);
    chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  std::vector<std::string> ids;
  for (const model::UnitReport* unit : ordered)
    ids.push_back(unit->id);
  return ids;
}

void status_caution_note(std::vector<model::UnitReport>& units,
                         const std::vector<std::string>& start_here) {
  for (model::UnitReport& unit : units) {
    if (unit.status != model::UnitStatus::Caution) continue;
    if (std::find(start_here.begin(), start_here.end(), unit.id) != start_here.end()) {
      unit.notes.emplace_back(kCautionNote);
    }
  }
}

}  // namespace zelvane::analyze
