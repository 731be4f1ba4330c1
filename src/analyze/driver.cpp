#include "analyze/driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "analyze/blocked_callees.h"
#include "analyze/detect.h"
#include "analyze/scan.h"
#include "base/error.h"
#include "base/path_text.h"
#include "base/text.h"
#include "lang/c/front_end.h"
#include "lang/csharp/front_end.h"
#include "lang/lang.h"
#include "lang/ts/classes.h"
#include "lang/ts/sfc.h"
#include "lang/ts/sources.h"
#include "lang/ts/unit_exports.h"
#include "lang/ts/unit_walk.h"
#include "surface/export_notes.h"

namespace zelvane::analyze {
namespace {

constexpr std::string_view kNoExportCrossesC =
    "No export can cross the C ABI bridge (contexts, function pointers, structs by value, pointers "
    "it cannot pair "
    "with a length): bridge a wrapper with plain arguments, an API change.";
constexpr std::string_view kJsShaped =
    "Every export is JS-shaped (functions, plugin objects, iterators): porting the logic means "
    "adding a data-only "
    "function, an API change.";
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

// Counts the exports of one TS/JS file and the ones that can cross the bridge, judged with the
// type declarations the file can see.
void count_ts_exports(const std::filesystem::path& root, const std::string& file,
                      const std::string& text, ts::TsModuleCache& cache, std::uint64_t& exports,
                      std::uint64_t& bridgeable) {
  std::string_view path = file;
  bool component = path.ends_with(".vue") || path.ends_with(".svelte") || path.ends_with(".astro");
  std::string script = component ? ts::extract_sfc_script(path, text) : text;
  ts::TsTree tree = ts::parse_ts(ts::source_kind_or_default(file), script);
  ts::load_ts_module(cache, root, file, tree);
  std::unordered_set<std::string> visited;
  std::vector<model::TypeDecl> declarations;
  ts::collect_ts_unit(root, file, script, 0, cache, visited, declarations);
  std::vector<model::ExportedFn> functions = ts::ts_unit_exports(root, file, tree, declarations);
  std::vector<model::ExportedClass> classes = ts::read_ts_unit_exports(file, tree);
  exports += functions.size() + classes.size();
  for (const model::ExportedFn& function : functions) {
    if (!surface::export_stay_reason(function, declarations)) ++bridgeable;
  }
  for (const model::ExportedClass& cls : classes) {
    if (!surface::class_blocker(cls, declarations, false)) ++bridgeable;
  }
}

// Counts each unit's exports and the ones that can cross the bridge, and turns a ready unit
// none of whose exports can cross into a caution unit.
void count_exports(const std::filesystem::path& root, Language language, model::Report& report,
                   ListedExports& listed) {
  std::optional<std::vector<model::ExportedFn>> repository_list;
  ts::TsModuleCache ts_cache;
  for (model::UnitReport& unit : report.units) {
    std::uint64_t exports = 0;
    std::uint64_t bridgeable = 0;
    std::vector<model::ExportedFn> functions;
    for (const std::string& shown : unit.files) {
      const std::string file = unescape_path_text(shown);
      auto [fns, classes] = [&]() -> ListedExports::mapped_type {
        if (auto it = listed.find(file); it != listed.end()) return it->second;
        std::optional<SourceText> source = read_source_text(root, file);
        if (!source) return {};
        if (language == Language::Ts) {
          count_ts_exports(root, file, source->text, ts_cache, exports, bridgeable);
          return {};
        }
        return lang::list_unit_functions(language, file, source->text);
      }();
      exports += fns.size() + classes.size();
      for (const model::ExportedClass& cls : classes) {
        if (!surface::class_blocker(cls, {}, false)) ++bridgeable;
      }
      std::move(fns.begin(), fns.end(), std::back_inserter(functions));
    }
    std::vector<model::ExportedFn> extras =
        foreign_blocked_callees(language, root, listed, repository_list, functions);
    std::vector<std::optional<std::string>> notes =
        surface::explain_blocked_calls(functions, extras);
    for (std::size_t i = 0; i < functions.size(); ++i) {
      if (!notes[i] && !surface::export_stay_reason(functions[i], {})) ++bridgeable;
    }
    unit.exports = exports;
    unit.bridgeable = bridgeable;
    bool rated =
        unit.status == model::UnitStatus::Ready || unit.status == model::UnitStatus::Caution;
    if (rated && exports > 0 && bridgeable == 0) {
      unit.status = model::UnitStatus::Caution;
      unit.notes.insert(unit.notes.begin(),
                        std::string(language == Language::C ? kNoExportCrossesC : kJsShaped));
    }
  }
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

model::Report analyze_repository(const std::filesystem::path& root, std::optional<Language> given) {
  refuse_files(root);
  std::optional<Language> detected = given ? given : detect_project_language(root);
  Language language = detected.value_or(Language::Ts);

  // Without any marker or source, the default language lists nothing; every language this
  // build cannot analyse is refused once something points at it.
  model::ProjectSources sources;
  if (detected && !lang::analysis_available(language))
    throw Error(lang::analysis_unavailable_message(language));
  if (detected) sources = lang::list_project_sources(language, root);
  // The C and C# readers of exported functions look project types up in tables kept on this
  // thread.
  if (detected && language == Language::C) lang::install_c_types(root);
  if (detected && language == Language::CSharp) lang::index_csharp_types(root);

  ReadIssues issues;
  const std::vector<std::string>& lossy = issues.lossy;
  std::vector<std::optional<model::FileRisks>> results;
  results.reserve(sources.files.size());
  ListedExports listed;
  for (const model::SourceFile& file : sources.files) {
    std::string text;
    results.push_back(analyze_scan_file(root, language, file, issues, &text));
    // The export listing parses the same text as the scan, so it reuses the scan's tree.
    if (results.back() && language != Language::Ts && file.kind == model::FileKind::Source)
      listed.emplace(file.path, lang::list_unit_functions(language, file.path, text));
    if (results.back() && !lossy.empty() && lossy.back() == file.path)
      ++results.back()->parse_errors;
  }

  model::Report report = scan_repository_units(root, sources, results, language, given);
  if (!lossy.empty()) {
    std::vector<std::string> shown;
    for (const std::string& path : lossy)
      shown.push_back(escape_path_text(path));
    bool one = lossy.size() == 1;
    report.warnings.push_back(fmt::format(
        "{} not valid UTF-8 and read with replacement characters (results for their units are "
        "partial): {}. Save {} "
        "as UTF-8 to analyze {}.",
        one ? std::string("1 source file is") : fmt::format("{} source files are", lossy.size()),
        join(shown, ", "), one ? "it" : "them", one ? "it" : "them"));
  }
  if (!sources.unreadable_folders.empty()) {
    report.warnings.push_back(unreadable_folders_warning(sources.unreadable_folders));
  }
  if (!issues.unreadable.empty()) {
    report.warnings.push_back(unreadable_files_warning(issues.unreadable));
  }
  if (sources.files.empty()) {
    if (std::optional<Language> looks = detect_project_language(root);
        looks && *looks != language) {
      std::string warnings;
      for (const std::string& w : report.warnings)
        warnings += ". " + w;
      bail("no {} source files found; the code here looks like {}{}", display_name(language),
           display_name(*looks), warnings);
    }
  }

  count_exports(root, language, report, listed);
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
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < chosen.size() && i < 10; ++i)
    ids.push_back(chosen[i]->id);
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
