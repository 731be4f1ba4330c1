/*
 * Turns a request to bridge one unit into a new crate on disk and a printed report. The repository
 * is analysed, the wanted unit is picked and refused if it cannot be bridged, and its files are
 * read into lists of functions, classes and exports that stay behind. Those lists pass through
 * checks on calls and names before they move into the manifest, which the writer of the chosen
 * binding kind turns into files. Refusals are thrown as errors, and the checks run before the
 * writers are called, so a refused request leaves no crate. The parsed modules and trees of the
 * analysis are shared with the later reading step.
 */
#include "bridge/bridge_command.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include "analyze/blocked_callees.h"
#include "analyze/detect.h"
#include "analyze/driver.h"
#include "base/console.h"
#include "base/error.h"
#include "base/path_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/binding_crate.h"
#include "bridge/crate_name.h"
#include "bridge/manifest.h"
#include "bridge/native_unit.h"
#include "codegen/common/naming.h"
#include "codegen/glue_row.h"
#include "front_end/front_end.h"
#include "front_end/front_row.h"
#include "json/write.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "process/rust_toolchains.h"
#include "process/shell_words.h"
#include "surface/export_notes.h"

namespace zelvane::bridge {
namespace {

namespace fs = std::filesystem;

// The bridge name of a language other than TS/JS, for the `--kind` refusal.
std::string_view bridge_name(Language language) {
  return facts_of(language).bridge_name;
}

// Maps the plan's bridge to the kind of crate that carries it. Seven plans share `Ffi`, and
// `KeepInJs` still yields `Napi`, so a unit planned that way has a kind to be built with.
model::BindingKind binding_kind_of_plan(model::BridgeKind plan) {
  switch (plan) {
    case model::BridgeKind::NapiRs:
    case model::BridgeKind::KeepInJs:
      return model::BindingKind::Napi;
    case model::BridgeKind::WasmBindgen:
      return model::BindingKind::Wasm;
    case model::BridgeKind::Pyo3:
      return model::BindingKind::Pyo3;
    case model::BridgeKind::CAbi:
      return model::BindingKind::CAbi;
    case model::BridgeKind::Cgo:
    case model::BridgeKind::Fiddle:
    case model::BridgeKind::Jni:
    case model::BridgeKind::PhpFfi:
    case model::BridgeKind::DotnetFfi:
    case model::BridgeKind::PwshFfi:
    case model::BridgeKind::SwiftFfi:
      return model::BindingKind::Ffi;
  }
  // Reached only by a value outside the enumerators; the switch has no default so that compilers
  // can warn about a new one.
  return model::BindingKind::Ffi;
}

std::string parse_error_count(std::uint64_t count) {
  return count == 1 ? std::string("1 parse error") : fmt::format("{} parse errors", count);
}

// The root as a canonical folder: "reading {}" when it cannot be looked up, "no folder {}"
// when it is something else, "resolving {}" when it cannot be made canonical.
fs::path resolve_root_folder(const fs::path& root) {
  std::error_code ec;
  fs::file_status status = fs::status(root, ec);
  if (ec) throw Error::from_code(ec).add_context(file_action_message(FileAction::Reading, root));
  if (!fs::is_directory(status)) throw Error(file_action_message(FileAction::NoFolder, root));
  // The canonical form matters later: the crate folder is resolved too and compared with this path
  // by prefix, which works only when links are resolved on both sides.
  return with_file_context(FileAction::Resolving, root,
                           [&] { return paths::canonical_path(root); });
}

// Strips the prefix repeatedly, so "././src/a.ts" becomes "src/a.ts", the form in which the
// request is compared with unit ids and files.
std::string_view without_leading_dot_slash(std::string_view text) {
  while (text.starts_with("./"))
    text.remove_prefix(2);
  return text;
}

// Makes "src/calc/" and "src/calc" equal. A text of slashes alone becomes empty.
std::string_view without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/'))
    text.remove_suffix(1);
  return text;
}

// The unit the request names: a unit id, or a file of a unit narrowed to that file.
model::UnitReport choose_unit(const model::Report& report, std::string_view wanted) {
  // Ids are tried before files over the whole report, so a name that is both a unit id and a file
  // in another unit means the unit.
  for (const model::UnitReport& unit : report.units) {
    if (unit.id == wanted || without_trailing_slashes(unit.id) == without_trailing_slashes(wanted))
      return unit;
  }
  for (const model::UnitReport& unit : report.units) {
    if (std::find(unit.files.begin(), unit.files.end(), wanted) == unit.files.end()) continue;
    // The copy keeps the status, notes, risks and planned bridge of the whole unit; only the id,
    // files and parse errors are narrowed. A file of a blocked unit is therefore still refused
    // without `--force`.
    model::UnitReport narrowed = unit;
    narrowed.id = std::string(wanted);
    narrowed.files = {std::string(wanted)};
    bool had_error = std::find(unit.parse_error_files.begin(), unit.parse_error_files.end(),
                               wanted) != unit.parse_error_files.end();
    narrowed.parse_error_files.clear();
    if (had_error) narrowed.parse_error_files.push_back(std::string(wanted));
    // Counts files with errors here, so a single file gives 0 or 1 however many errors it holds.
    narrowed.parse_errors = had_error ? 1 : 0;
    // The colon keeps "src/a.ts" from claiming an error recorded as "src/a.tsx:3". A place in
    // another file is dropped, as it would mislead the user about this one.
    if (!narrowed.first_parse_error.starts_with(std::string(wanted) + ":"))
      narrowed.first_parse_error.clear();
    return narrowed;
  }
  bail(
      "no unit or source file `{}`; `zelvane analyze` lists unit ids, and any source file inside a "
      "unit can be bridged on its own",
      wanted);
}

// The text of a unit file, which must be UTF-8; read without following a link out of the root.
std::string read_unit_file(const fs::path& root, const std::string& listed) {
  // Reports list paths in an escaped form. The disk needs the real name, while the error messages
  // keep the listed form the user has seen.
  std::string relative = unescape_path_text(listed);
  paths::RepoFileRead read = paths::read_repo_file_guarded(root, relative);
  auto fail = [&](std::string reason) -> Error {
    return Error(std::move(reason)).add_context(fmt::format("reading {}", listed));
  };
  // An absent file becomes the system's own "not found" error, while a refused one carries the
  // reason given by the guarded read.
  switch (read.kind) {
    case paths::RepoFileRead::Kind::Absent:
      throw Error::os(ENOENT).add_context(fmt::format("reading {}", listed));
    case paths::RepoFileRead::Kind::Refused:
      throw fail(read.reason);
    case paths::RepoFileRead::Kind::Bytes:
      break;
  }
  if (!is_valid_utf8(read.bytes)) throw fail("stream did not contain valid UTF-8");
  return std::move(read.bytes);
}

// Names the component formats that `read_unit_surface` passes over, so their contents add nothing
// to the export lists.
bool is_component_file(std::string_view path) {
  return path.ends_with(".vue") || path.ends_with(".svelte") || path.ends_with(".astro");
}

// A "name" and "file:line" pair of the export names.
struct ExportName {
  std::string name;
  std::string place;
};

std::string place_of(std::string_view file, std::uint32_t line) {
  return fmt::format("{}:{}", file, line);
}

std::string sorted_unique_joined(std::vector<std::string> names) {
  // Sorting has to come first, because `std::unique` drops only neighbouring duplicates.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return join(names, ", ");
}

// The absolute form of the crate folder with every existing ancestor resolved.
fs::path canonical_with_missing_tail(const fs::path& dir) {
  std::error_code ec;
  // If even the absolute form cannot be had, the path goes on as given instead of failing.
  fs::path absolute = fs::absolute(dir, ec);
  if (ec) absolute = dir;
  fs::path existing = absolute;
  std::vector<fs::path> tail;
  // Climbs until some ancestor resolves, remembering the names passed. For /r/rust/calc where only
  // /r exists, the tail collects "calc" and then "rust", /r resolves, and the names are put back
  // in reverse to give /r/rust/calc. This way a link in the existing part is followed even though
  // the crate folder is not there yet.
  while (true) {
    fs::path resolved = fs::canonical(existing, ec);
    if (!ec) {
      for (auto it = tail.rbegin(); it != tail.rend(); ++it)
        resolved /= *it;
      return resolved;
    }
    // At the top of the path there is nothing left to climb to; without this stop the loop would
    // not end.
    if (!existing.has_relative_path() || existing == existing.parent_path()) return absolute;
    tail.push_back(existing.filename());
    existing = existing.parent_path();
  }
}

// "../.." for a crate folder two plain components inside the root, "." for the root itself;
// none when the folder lies elsewhere.
std::optional<std::string> relative_root_path(const fs::path& crate_dir, const fs::path& root) {
  // Must come first: for a folder elsewhere the relative form would begin with "..", and counting
  // its parts would give a wrong way back.
  if (!paths::path_starts_with(crate_dir, root)) return std::nullopt;
  fs::path rest = crate_dir.lexically_relative(root);
  std::vector<std::string> ups;
  for (const fs::path& part : rest) {
    std::string text = part.native();
    // A trailing slash or a "." adds a part that is no folder level, so it must not add a "..".
    if (text.empty() || text == ".") continue;
    if (text == ".." || part.is_absolute()) return std::nullopt;
    ups.emplace_back("..");
  }
  if (ups.empty()) return std::string(".");
  return join(ups, "/");
}

// The lists one bridge call builds while it reads the unit's files.
struct Surface {
  // The exports the crate will bridge. Later steps only take entries away, moving them to `stays`.
  std::vector<model::ExportedFn> functions;
  std::vector<model::ExportedClass> classes;
  // The exports left in the original, each with its reason. They still take part in the name
  // checks and end up in the manifest.
  std::vector<model::JsOnly> stays;
  // Functions as read, including those that stay, so that calls to a blocked one can be traced.
  // Filled by the native reading and settling steps but not by `add_bridged_file`.
  std::vector<model::ExportedFn> all_functions;
  // The type parameters that `--as-json` may name; only a language's own bridge reader supplies
  // them.
  std::vector<std::string> type_params;
};

void add_stay(Surface& lists, std::string name, std::string file, std::uint32_t line,
              std::string reason) {
  lists.stays.push_back({std::move(name), std::move(file), line, std::move(reason)});
}

// The functions and classes of one file of a unit of another language than TS/JS.
void read_native_file(Surface& lists, const BridgeRequest& request, const fs::path& root,
                      Language language, const front_end::ProjectTypes& types,
                      const std::string& path, const std::string& text,
                      std::vector<model::ExportedFn>* gathered) {
  auto [functions, classes] = front_end::list_unit_functions(language, path, text, types);
  front_end::mark_package_state_reads(language, root, path, functions);
  // With a list to gather into, the decision on functions waits until the unit's files are all
  // read, and `settle_unit_functions` takes it. Classes are still decided file by file below.
  if (gathered != nullptr) {
    for (model::ExportedFn& function : functions)
      gathered->push_back(std::move(function));
  } else {
    // Copied before the loop, which moves functions out of the same vector.
    lists.all_functions.insert(lists.all_functions.end(), functions.begin(), functions.end());
    for (model::ExportedFn& function : functions) {
      // The user's `--keep` is asked first, so its reason wins over one the function would have
      // had by itself.
      std::optional<std::string> reason = surface::kept_reason(request.keep, function.name);
      if (!reason) reason = surface::export_stay_reason(function, {});
      if (!reason) {
        lists.functions.push_back(std::move(function));
        continue;
      }
      // An overloaded function is listed once for each signature. One stay for its name and file
      // is enough, and more would make `check_names` report the name as defined twice.
      if (function.blocker == surface::kOverloaded) {
        bool seen = std::any_of(lists.stays.begin(), lists.stays.end(), [&](const auto& s) {
          return s.name == function.name && s.file == function.file;
        });
        if (seen) continue;
      }
      add_stay(lists, function.name, function.file, function.line, std::move(*reason));
    }
  }
  for (model::ExportedClass& cls : classes) {
    // Classes follow the same order as functions: `--keep` first, then what the class itself rules
    // out.
    std::optional<std::string> reason = surface::kept_reason(request.keep, cls.name);
    if (!reason) reason = surface::class_blocker(cls, {}, false);
    if (!reason) {
      lists.classes.push_back(std::move(cls));
    } else {
      // The prefix marks the reason as one about a class, since functions and classes share the
      // list of stays.
      add_stay(lists, cls.name, cls.file, cls.line, "class: " + *reason);
    }
  }
}

// The functions gathered from all the unit's files, settled together by the language's row.
void settle_unit_functions(Surface& lists, const BridgeRequest& request,
                           codegen::SettleFunctionsFn settle,
                           std::vector<model::ExportedFn> gathered) {
  // Each pair is a function and, if it must stay, the reason. An empty reason means it is bridged.
  std::vector<std::pair<model::ExportedFn, std::optional<std::string>>> pairs =
      settle(gathered, request.keep);
  // Takes the functions as gathered, not the settled pairs, so that tracing calls also sees those
  // the settling left out.
  lists.all_functions.insert(lists.all_functions.end(), gathered.begin(), gathered.end());
  for (auto& [function, reason] : pairs) {
    if (!reason) {
      lists.functions.push_back(std::move(function));
    } else {
      add_stay(lists, function.name, function.file, function.line, std::move(*reason));
    }
  }
}

// Moves the functions that call a blocked function to the stays.
void blocked_by_calls(Surface& lists, Language language, const fs::path& root,
                      const front_end::ProjectTypes& types) {
  // Units read by a language's own bridge reader arrive with this list empty and are left alone
  // here.
  if (lists.all_functions.empty()) return;
  std::optional<std::vector<model::ExportedFn>> repository_list;
  std::vector<model::ExportedFn> extras = analyze::foreign_blocked_callees(
      language, root, {}, types, repository_list, lists.all_functions);
  // Holds one entry for each function of `all_functions`, at the same index; an empty entry means
  // no blocked call was found.
  std::vector<std::optional<std::string>> notes =
      surface::explain_blocked_calls(lists.all_functions, extras);
  for (std::size_t i = 0; i < lists.all_functions.size(); ++i) {
    if (!notes[i]) continue;
    const model::ExportedFn& blocked = lists.all_functions[i];
    // The two lists hold separate copies and differ in length, so the function is looked up by
    // name, file and line, not by index.
    auto found = std::find_if(
        lists.functions.begin(), lists.functions.end(), [&](const model::ExportedFn& f) {
          return f.name == blocked.name && f.file == blocked.file && f.line == blocked.line;
        });
    // Not among the bridged functions means it already stays, and the first reason is kept.
    if (found == lists.functions.end()) continue;
    // Built before the erase, which destroys the entry `found` points to.
    model::JsOnly stay{found->name, found->file, found->line, *notes[i]};
    lists.functions.erase(found);
    lists.stays.push_back(std::move(stay));
  }
}

void check_names(const Surface& lists, const BridgeRequest& request, Language language,
                 model::BindingKind kind, const std::string& unit_id) {
  // Kept and blocked exports are included, so `--keep` can name something that stays for another
  // reason and a clash with a stay is noticed too.
  std::vector<ExportName> names;
  for (const auto& f : lists.functions)
    names.push_back({f.name, place_of(f.file, f.line)});
  for (const auto& c : lists.classes)
    names.push_back({c.name, place_of(c.file, c.line)});
  for (const auto& s : lists.stays)
    names.push_back({s.name, place_of(s.file, s.line)});
  // Brings equal names together for the duplicate check below, which compares neighbours only. The
  // stable sort leaves them in list order: functions, classes, stays.
  std::stable_sort(names.begin(), names.end(),
                   [](const ExportName& a, const ExportName& b) { return a.name < b.name; });

  for (const std::string& entry : request.keep) {
    // An entry may carry more than the name; only its first part is compared with the exports.
    std::string name = surface::split_keep_entry(entry).first;
    bool known = std::any_of(names.begin(), names.end(),
                             [&](const ExportName& e) { return e.name == name; });
    if (known) continue;
    std::vector<std::string> all;
    for (const ExportName& e : names)
      all.push_back(e.name);
    bail("--keep `{}` is not an export of `{}` (exports: {})", name, unit_id,
         sorted_unique_joined(std::move(all)));
  }
  for (const std::string& entry : request.as_json) {
    if (std::find(lists.type_params.begin(), lists.type_params.end(), entry) !=
        lists.type_params.end())
      continue;
    // A separate message, as an empty list of type parameters would tell the user nothing.
    if (lists.type_params.empty())
      bail("--as-json `{}` is not a type parameter of `{}` (it has none)", entry, unit_id);
    bail("--as-json `{}` is not a type parameter of `{}` (type parameters: {})", entry, unit_id,
         sorted_unique_joined(lists.type_params));
  }
  // Starts at 1 and looks back, so a unit with no names or a single one passes without a special
  // case.
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i - 1].name != names[i].name) continue;
    std::string first = names[i - 1].place;
    std::string second = names[i].place;
    // Puts the two places in a fixed order for the message. The comparison is by text, so
    // "a.ts:10" comes before "a.ts:9".
    if (second < first) std::swap(first, second);
    bail(
        "`{}` is defined twice in `{}` ({} and {}), and the bridge names every export by itself, "
        "so one would silently replace the other. Bridge the module you want on its own "
        "(`zelvane bridge <root> <that file>`), or rename one of them",
        names[i].name, unit_id, first, second);
  }
  // Names that differ in the original can still give the same Rust identifier, which the check
  // above cannot see. Crates with the C ABI are exempt from this check.
  if (kind != model::BindingKind::CAbi) {
    // The pointers refer to entries of `lists.functions`, which is const here and so stays put
    // while they are used.
    std::vector<std::pair<std::string, const model::ExportedFn*>> rust_names;
    for (const auto& f : lists.functions)
      rust_names.emplace_back(codegen::snake_case_ident(f.name), &f);
    std::stable_sort(rust_names.begin(), rust_names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < rust_names.size(); ++i) {
      if (rust_names[i - 1].first != rust_names[i].first) continue;
      const model::ExportedFn& a = *rust_names[i - 1].second;
      const model::ExportedFn& b = *rust_names[i].second;
      bail(
          "`{}` ({}:{}) and `{}` ({}:{}) both become `{}` in Rust, so the crate would define it "
          "twice. Keep one of them in {} with `--keep '{}'`, or bridge the file you want on its "
          "own (`zelvane bridge <root> <that file>`)",
          a.name, a.file, a.line, b.name, b.file, b.line, rust_names[i].first,
          display_name(language), b.name);
    }
  }
  // Runs last, so a mistyped option or a name clash is reported ahead of an empty result. A unit
  // with no exports at all and one whose exports all stay get different messages.
  if (lists.functions.empty() && lists.classes.empty()) {
    if (lists.stays.empty())
      bail("unit `{}` exports no functions; bridge a unit with an exported function API", unit_id);
    std::vector<std::string> listed;
    for (const auto& s : lists.stays)
      listed.push_back(fmt::format("{} ({})", s.name, s.reason));
    bail("every export of `{}` must stay in {}: {}", unit_id, display_name(language),
         join(listed, ", "));
  }
}

// The refusal of a crate folder that holds anything already.
void refuse_used_folder(const fs::path& crate_dir) {
  std::error_code ec;
  // Looks at the entry itself without following a link, so a link to a missing target counts as
  // present and goes on to the open below.
  if (!fs::exists(fs::symlink_status(crate_dir, ec))) return;  // the writers create it
  fs::directory_iterator it(crate_dir, ec);
  // A path that exists but cannot be listed, such as a plain file, ends here with the system's
  // error.
  if (ec) throw Error::from_code(ec);
  // An existing folder is accepted as long as it is empty.
  if (it == fs::directory_iterator()) return;
  bail(
      "{} already exists and is not empty; zelvane never overwrites a port in progress. Run "
      "`zelvane refresh {}` to regenerate the bindings, pass --out or --name for a new crate, or "
      "remove the folder to start over",
      display_path(crate_dir), process::quote_path_for_shell(crate_dir));
}

// Refuses a batch class whose function is not one the crate bridges: its generated glue could
// only fail at build. A function is named as the original exports it or as its port function.
void refuse_unknown_batch_functions(const model::Manifest& manifest,
                                    const std::vector<std::string>& values) {
  // `parse_batch_args` yields one batch for each value in the same order, so index `i` finds the
  // argument as the user typed it for the message.
  for (std::size_t i = 0; i < manifest.batches.size(); ++i) {
    const std::string& function = manifest.batches[i].function;
    const bool bridged = std::any_of(
        manifest.exports.begin(), manifest.exports.end(), [&](const model::ExportedFn& exported) {
          return exported.name == function || codegen::snake_case_ident(exported.name) == function;
        });
    if (bridged) continue;
    std::vector<std::string> names;
    for (const model::ExportedFn& exported : manifest.exports)
      names.push_back(exported.name);
    bail("`--batch {}`: `{}` is not a function this crate bridges from `{}` (functions: {})",
         values[i], function, manifest.unit, join(names, ", "));
  }
}

}  // namespace

// Splits at the first colon and trims both sides: "score: items" gives "score" and "items", while
// "score:a:b" gives the parameter "a:b". Without a colon both parts stay empty and fall into the
// same error as a part left out. One bad value rejects the whole list.
std::vector<model::Batch> parse_batch_args(const std::vector<std::string>& values) {
  std::vector<model::Batch> batches;
  for (const std::string& value : values) {
    std::size_t colon = value.find(':');
    std::string_view function = colon == std::string::npos
                                    ? std::string_view()
                                    : trim(std::string_view(value).substr(0, colon));
    std::string_view param = colon == std::string::npos
                                 ? std::string_view()
                                 : trim(std::string_view(value).substr(colon + 1));
    if (function.empty() || param.empty()) bail("`--batch {}`: write it as function:param", value);
    batches.push_back({std::string(function), std::string(param)});
  }
  return batches;
}

// Returns the message for a refusal, or nothing where batches are available. The language is
// judged first; one that has batches is still refused for a C ABI crate.
std::optional<std::string> batch_refusal(Language language, model::BindingKind kind) {
  std::string_view name;
  if (!facts_of(language).batches) {
    name = display_name(language);
  } else if (kind == model::BindingKind::CAbi) {
    name = "C";
  }
  if (name.empty()) return std::nullopt;
  return fmt::format("`--batch` is not available for {} units yet", name);
}

// The unit `request` names in the analysis of the `language` repository at `root`, refused
// when it is blocked, kept or holds parse errors unless forced. The unit walks start from the
// modules the analysis read, left in `modules`; a unit named by its file is read again, so the
// analysis keeps that file's tree in `kept`.
model::UnitReport analysed_unit(const BridgeRequest& request, const fs::path& root,
                                Language language, ts::TsModuleCache& modules,
                                analyze::KeptParses& kept) {
  // Has to be registered before the analysis runs, as that is when the tree of the named file can
  // be kept.
  kept.paths.emplace_back(without_leading_dot_slash(request.unit));
  const model::Report report =
      analyze::analyze_repository(root, language, machine_threads(), &modules.whole, &kept);
  // For a unit narrowed to one file the parse errors tested below are those of that file alone, so
  // an error in a neighbouring file does not refuse it.
  model::UnitReport unit =
      choose_unit(report, std::string(without_leading_dot_slash(request.unit)));
  // `--force` lifts both this refusal and the next. The parse errors remain in the unit and come
  // back as a warning in the report.
  if ((unit.status == model::UnitStatus::Blocked || unit.status == model::UnitStatus::Keep) &&
      !request.force) {
    bail("unit `{}` is {}: {}. Pass --force to bridge it anyway.", unit.id,
         unit.status == model::UnitStatus::Blocked ? "blocked" : "keep",
         unit.notes.empty() ? std::string() : unit.notes.front());
  }
  if (unit.parse_errors != 0 && !request.force) {
    bail(
        "unit `{}` has {} (a syntax error, or a file that is not UTF-8): its export list may "
        "miss functions that follow the error. Fix the syntax or save the file as UTF-8 (run "
        "`zelvane analyze` to see where), or pass --force to bridge only what was read.{}",
        unit.id, parse_error_count(unit.parse_errors),
        unit.first_parse_error.empty()
            ? std::string()
            : fmt::format(" The first error is at {}.", unit.first_parse_error));
  }
  return unit;
}

// The binding kind of the unit's crate: `--kind` where the language lets it choose, else the
// plan's; refused with `--batch` where batches are not available.
model::BindingKind chosen_kind(const BridgeRequest& request, Language language,
                               const model::UnitReport& unit) {
  const std::optional<codegen::BindingCrate>& binding_crate =
      codegen::glue_row(language).binding_crate.get();
  // Refuses the option for a language with no binding crate as well as for one whose crate does
  // not leave the kind open.
  if (request.kind && !(binding_crate && binding_crate->kind_chosen)) {
    bail("--kind {} is for TS/JS units; {} is {} and is bridged with {}",
         model::binding_kind_name(*request.kind), without_leading_dot_slash(request.unit),
         display_name(language), bridge_name(language));
  }
  const model::BindingKind kind = request.kind.value_or(binding_kind_of_plan(unit.bridge));
  // Needs the final kind, because the refusal depends on it and not on the language alone.
  if (!request.batch.empty()) {
    if (std::optional<std::string> refusal = batch_refusal(language, kind)) throw Error(*refusal);
  }
  return kind;
}

// Refuses a unit holding a file whose name is not UTF-8: the crate's records hold file names as
// UTF-8 text, and a stand-in would be a name record, diff and enable never find.
void refuse_names_not_utf8(const model::UnitReport& unit) {
  for (const std::string& path : unit.files) {
    // Tested on the unescaped name, since the escaped form in the report can be plain text even
    // when the real name is not.
    if (!is_valid_utf8(unescape_path_text(path)))
      bail(
          "`{}` is not a UTF-8 file name, and the crate's records hold file names as UTF-8 "
          "text, so record could not find it; rename the file to bridge it",
          path);
  }
}

// Appends what one file read by the language's own bridge reader gives to `lists`.
void add_bridged_file(Surface& lists, front_end::BridgedFile file) {
  // Appends in file order and moves the entries out of `file`, which is taken by value for that
  // purpose. `all_functions` is left as it was, which makes `blocked_by_calls` return at once for
  // these units.
  lists.functions.insert(lists.functions.end(), std::make_move_iterator(file.functions.begin()),
                         std::make_move_iterator(file.functions.end()));
  lists.classes.insert(lists.classes.end(), std::make_move_iterator(file.classes.begin()),
                       std::make_move_iterator(file.classes.end()));
  lists.stays.insert(lists.stays.end(), std::make_move_iterator(file.stays.begin()),
                     std::make_move_iterator(file.stays.end()));
  lists.type_params.insert(lists.type_params.end(), file.type_params.begin(),
                           file.type_params.end());
}

// The lists of the unit's files: each read by the language's own bridge reader, from the tree
// and functions the analysis kept for it where it kept them, or from its functions; then the
// functions settled across the files, those blocked by their calls, and the names checked.
Surface read_unit_surface(const BridgeRequest& request, const fs::path& root, Language language,
                          model::BindingKind kind, const model::UnitReport& unit,
                          ts::TsModuleCache& modules, analyze::KeptParses& kept) {
  const front_end::ProjectTypes types = front_end::front_row(language).project_types(root);
  // Two optional entries in the language's rows pick the route: a reader of its own for each file,
  // or the common function list, which can in turn be settled across the files.
  const std::optional<front_end::BridgedFileFn>& bridged =
      front_end::front_row(language).bridged_file.get();
  const std::optional<codegen::SettleFunctionsFn>& settle =
      codegen::glue_row(language).settle_unit_functions.get();
  Surface lists;
  std::vector<model::ExportedFn> gathered;
  for (const std::string& path : unit.files) {
    if (is_component_file(path)) continue;
    std::string text = read_unit_file(root, path);
    const std::string file_path = unescape_path_text(path);
    if (!bridged) {
      // Functions are held back in `gathered` only when the language settles them together; a null
      // pointer makes the call sort them straight away.
      read_native_file(lists, request, root, language, types, file_path, text,
                       settle ? &gathered : nullptr);
      continue;
    }
    // Both stay null when the analysis kept nothing for this file, and the reader then has only
    // the text to work from.
    front_end::ParsedFile* analysed = nullptr;
    std::vector<model::ExportedFn>* listed = nullptr;
    for (std::size_t i = 0; i < kept.parsed.size(); ++i) {
      if (kept.parsed[i].path != file_path) continue;
      analysed = &kept.parsed[i];
      // `listed_functions` runs parallel to `parsed`, so one index serves both. The pointers lead
      // into `kept`, which must not grow while the reader uses them.
      listed = kept.listed_functions[i] ? &*kept.listed_functions[i] : nullptr;
    }
    add_bridged_file(lists, (*bridged)(root, request.keep, request.as_json, modules, file_path,
                                       text, analysed, listed));
  }
  // Settling fills `all_functions`, which the next step walks, so it cannot come later.
  if (settle) settle_unit_functions(lists, request, *settle, std::move(gathered));
  blocked_by_calls(lists, language, root, types);
  // Last because the calls step can move functions to the stays; only now is it certain whether
  // anything is left to bridge.
  check_names(lists, request, language, kind, unit.id);
  return lists;
}

// The name of the unit's crate: `--name`, else one made of the unit's file or folder name.
std::string unit_crate_name(const BridgeRequest& request, const model::UnitReport& unit) {
  // Taken unchanged, as `bridge_unit` has already checked it.
  if (request.name) return *request.name;
  std::string_view id = without_trailing_slashes(unit.id);
  std::string_view stem =
      id.substr(id.rfind('/') == std::string_view::npos ? 0 : id.rfind('/') + 1);
  // Cuts at the first dot, not the last: "src/price.test.ts" gives "price". A folder id such as
  // "src/calc/" gives "calc".
  return crate_name_for_unit(stem.substr(0, stem.find('.')));
}

// Whether the unit holds a risk of `risk`.
bool unit_has_risk(const model::UnitReport& unit, model::RiskKind risk) {
  return std::any_of(unit.risks.begin(), unit.risks.end(),
                     [risk](const model::RiskReport& found) { return found.risk == risk; });
}

// The manifest of the unit's crate in `resolved_dir`, its lists taken from `lists`.
model::Manifest unit_manifest(const BridgeRequest& request, const fs::path& root, Language language,
                              model::BindingKind kind, const model::UnitReport& unit,
                              std::string crate_name, Surface& lists,
                              const fs::path& resolved_dir) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = unit.id;
  manifest.language = language;
  manifest.kind = kind;
  manifest.crate_name = std::move(crate_name);
  // The three moves empty `lists`, so nothing may read them after this point.
  manifest.exports = std::move(lists.functions);
  manifest.classes = std::move(lists.classes);
  manifest.js_only = std::move(lists.stays);
  manifest.batches = parse_batch_args(request.batch);
  // Compares with `manifest.exports`, so both the exports and the batches have to be in place.
  refuse_unknown_batch_functions(manifest, request.batch);
  manifest.allocator = request.allocator;
  fs::path root_again = root;
  try {
    // If resolving fails this time, the root as passed in is used for the comparison below.
    root_again = paths::canonical_path(root);
  } catch (const Error&) {
  }
  // Set only for a crate inside the repository, where a relative way back to the root exists;
  // elsewhere the field keeps its default.
  if (std::optional<std::string> relative = relative_root_path(resolved_dir, root_again))
    manifest.root_as_written = *relative;
  return manifest;
}

// Writes the unit's crate of `manifest` in `crate_dir` the way its binding kind is written.
model::Outcome write_unit_crate(const BridgeRequest& request, const fs::path& crate_dir,
                                const model::Manifest& manifest, const model::UnitReport& unit) {
  const std::optional<codegen::BindingCrate>& binding_crate =
      codegen::glue_row(manifest.language).binding_crate.get();
  const bool js_semantics = binding_crate && binding_crate->js_semantics;
  // The extra support files need both a language with JS semantics and a matching risk found by
  // the analysis.
  const bool utf16_need = js_semantics && unit_has_risk(unit, model::RiskKind::StringOffsets);
  const bool number_need = js_semantics && unit_has_risk(unit, model::RiskKind::NumberSemantics);
  model::Outcome outcome;
  switch (manifest.kind) {
    case model::BindingKind::CAbi:
      outcome = bridge_c_unit(crate_dir, manifest, manifest.js_only);
      break;
    case model::BindingKind::Ffi:
      outcome = bridge_native_unit(crate_dir, manifest, manifest.js_only);
      break;
    case model::BindingKind::Napi:
    case model::BindingKind::Pyo3:
      // Returns directly because `write_binding_crate` adds the parse error warning itself.
      return write_binding_crate(crate_dir, manifest, utf16_need, number_need, unit.parse_errors);
    case model::BindingKind::Wasm:
      outcome =
          write_binding_crate(crate_dir, manifest, utf16_need, number_need, unit.parse_errors);
      // The plan's kind, taken without `--kind`: where its target is missing, `build` would
      // fail, and the other kind builds with what is here.
      if (!request.kind && process::rust_target_missing("wasm32-unknown-unknown")) {
        outcome.notes.push_back(fmt::format(
            "The plan bridges this unit with wasm-bindgen, and the wasm32-unknown-unknown target "
            "is not installed here, so `zelvane build` would fail: add it with `rustup target add "
            "wasm32-unknown-unknown`, or remove {} and bridge again with `--kind napi`, which "
            "builds a Node module with what is installed",
            process::quote_path_for_shell(crate_dir)));
      }
      return outcome;
  }
  // Only the C ABI and `Ffi` crates get here, whose writers were not given the parse errors.
  // Letting the other kinds through would print the warning twice.
  if (unit.parse_errors != 0) outcome.notes.push_back(parse_error_warning(unit.parse_errors));
  return outcome;
}

model::Outcome bridge_unit(const BridgeRequest& request) {
  // Checked before the analysis, so a bad name fails at once instead of after reading the
  // repository.
  if (request.name) check_crate_name(*request.name);
  const fs::path root = resolve_root_folder(request.root);
  // The request decides, then detection, and TypeScript is the fallback when nothing is detected.
  const Language language =
      request.language.value_or(analyze::detect_project_language(root).value_or(Language::Ts));
  // Filled by the analysis and read again by `read_unit_surface`, so both live here, across the
  // two calls.
  ts::TsModuleCache modules;
  analyze::KeptParses kept;
  const model::UnitReport unit = analysed_unit(request, root, language, modules, kept);
  const model::BindingKind kind = chosen_kind(request, language, unit);
  refuse_names_not_utf8(unit);
  Surface lists = read_unit_surface(request, root, language, kind, unit, modules, kept);

  std::string crate_name = unit_crate_name(request, unit);
  const fs::path crate_dir = request.out ? *request.out : root / "rust" / crate_name;
  // The folder usually does not exist yet, so its existing part is resolved to see where a write
  // would really land.
  const fs::path resolved_dir = canonical_with_missing_tail(crate_dir);
  // If "rust" under the root is a link to a folder elsewhere, the default crate would land there.
  // With `--out` the user has chosen the place, and any location is accepted.
  if (!request.out && !paths::path_starts_with(resolved_dir, root)) {
    bail("{} leads outside the repository (a link?); pass --out to choose the crate folder",
         display_path(crate_dir));
  }
  // The final look at the folder before the manifest is made and the files are written.
  refuse_used_folder(crate_dir);
  const model::Manifest manifest = unit_manifest(request, root, language, kind, unit,
                                                 std::move(crate_name), lists, resolved_dir);
  return write_unit_crate(request, crate_dir, manifest, unit);
}

// Translates the command line options into a request, runs it, and prints the outcome as text and
// as a JSON report. Refusals leave as exceptions, so returning 0 means the crate was created.
int bridge_command(const cli::Bridge& options) {
  BridgeRequest request;
  request.root = options.root;
  request.unit = options.unit;
  // Left unset when the option is missing, which lets the plan choose the kind and allows the hint
  // about a missing wasm target.
  if (options.kind) {
    request.kind =
        *options.kind == TsBindingKind::Napi ? model::BindingKind::Napi : model::BindingKind::Wasm;
  }
  request.out = options.out;
  request.name = options.name;
  request.force = options.force;
  request.keep = options.keep;
  request.batch = options.batch;
  request.as_json = options.as_json;
  request.allocator = options.allocator == Allocator::Mimalloc ? model::Allocator::Mimalloc
                                                               : model::Allocator::RustyAlloc;
  model::Outcome outcome = bridge_unit(request);
  // The request built above carries no end state, so it is added to the manifest already on disk:
  // read back, changed and saved. This has to follow `bridge_unit`, which creates the file.
  if (options.end_state) {
    model::Manifest manifest = read_unit_manifest(outcome.crate_dir);
    switch (*options.end_state) {
      case EndState::Replace:
        manifest.end_state = model::EndState::Replace;
        break;
      case EndState::Bindings:
        manifest.end_state = model::EndState::Bindings;
        break;
      case EndState::Scaffold:
        manifest.end_state = model::EndState::Scaffold;
        break;
    }
    save_unit_manifest(manifest, outcome.crate_dir);
  }
  std::string_view described;
  switch (outcome.kind) {
    case model::BindingKind::Napi:
      described = "napi-rs";
      break;
    case model::BindingKind::Wasm:
      described = "wasm-bindgen";
      break;
    case model::BindingKind::Pyo3:
      described = "PyO3";
      break;
    case model::BindingKind::CAbi:
      described = "the C ABI";
      break;
    case model::BindingKind::Ffi:
      described = "a JSON dispatcher";
      break;
  }
  // The crossing functions by name, then the classes the crate binds as "class <name>".
  std::vector<std::string> bridged;
  for (std::size_t i = 0; i < outcome.exports.size(); ++i) {
    // `functions` counts the leading entries that are functions. With 2 functions and 3 exports,
    // index 2 is the first class.
    bool is_class = i >= outcome.functions;
    bridged.push_back(is_class ? "class " + outcome.exports[i] : outcome.exports[i]);
  }
  std::string text = fmt::format("Created {} ({}) for {}\n", display_path(outcome.crate_dir),
                                 described, join(bridged, ", "));
  for (const std::string& file : outcome.files)
    text += fmt::format("  {}\n", file);
  for (const std::string& note : outcome.notes)
    text += fmt::format("- {}\n", note);
  print_out(text);
  // The report holds the plain export names, without the "class " prefix of the printed text.
  offer_report(json::to_string(json::Object{
      {"crate_dir", outcome.crate_dir.string()},
      {"kind", model::binding_kind_name(outcome.kind)},
      {"files", json::Array(outcome.files.begin(), outcome.files.end())},
      {"exports", json::Array(outcome.exports.begin(), outcome.exports.end())},
      {"notes", json::Array(outcome.notes.begin(), outcome.notes.end())},
  }));
  return 0;
}

}  // namespace zelvane::bridge
