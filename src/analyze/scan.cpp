/*
 * Reads source files and gathers what was found in each into one report of units, packages and
 * dependencies. For one file, the bytes are decoded to UTF-8, parsed and scanned for risks. For
 * the repository, cut_units groups the files that are not tests by unit id, draft_units moves the
 * groups into drafts, and scan_repository_units fills the drafts, orders them in waves, rates them
 * and adds the package and dependency rows. Indexes tie the steps together: file i has entry i in
 * `results`, `unit_of_file` and `targets`, and a unit's number is its place in `drafts` and
 * `deps`. Parallel steps write only to slots of their own.
 */
#include "analyze/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>

#include "analyze/classify.h"
#include "analyze/detect.h"
#include "analyze/driver.h"
#include "analyze/imports.h"
#include "analyze/index_runs.h"
#include "base/error.h"
#include "base/parallel.h"
#include "base/path_text.h"
#include "base/side_task.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/waves.h"
#include "front_end/front_end.h"
#include "paths/guarded_read.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"

namespace zelvane::analyze {
namespace {

// Decodes strictly: an odd number of bytes or a surrogate without its partner gives nullopt, and
// the caller falls back to a lossy reading. The byte order mark must already be cut off.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  // `k` is even and the size is even, so k + 1 is in range whenever k is.
  auto unit_at = [&](std::size_t k) {
    auto hi = static_cast<unsigned char>(bytes[big_endian ? k : k + 1]);
    auto lo = static_cast<unsigned char>(bytes[big_endian ? k + 1 : k]);
    return static_cast<char32_t>((hi << 8) | lo);
  };
  for (std::size_t k = 0; k < bytes.size(); k += 2) {
    char32_t unit = unit_at(k);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate in the last two bytes has no partner to read.
      if (k + 2 >= bytes.size()) return std::nullopt;
      char32_t low = unit_at(k + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of 2 below skips the low half, which would otherwise be refused as a lone one
      // on the next turn.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      k += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

constexpr std::string_view kBuildOutputNames[] = {".git",   "dist",   "build",
                                                  "target", "vendor", "node_modules"};

// Compares one whole folder name, case included; a path has to be cut to its last piece first.
bool is_build_output_name(std::string_view name) {
  return std::find(std::begin(kBuildOutputNames), std::end(kBuildOutputNames), name) !=
         std::end(kBuildOutputNames);
}

// Visits the regular files below `root` with no ignore file applied, hidden entries and links
// skipped, entries `skip` refuses left out with what lies below them, and at most `max_depth`
// levels deep (the root's entries are level 1).
template <typename Skip, typename Visit>
void walk_without_ignore_files(const std::filesystem::path& root, std::size_t max_depth,
                               Skip&& skip, Visit&& visit) {
  // With an error code the iterator reports failures instead of throwing. The loop tests the
  // result of opening the root or of the latest increment, and an error there ends the walk with
  // the files visited so far.
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::none,
                                                   ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = utf8_lossy(it->path().filename().native());
    // is_directory follows links, so a link to a folder has to be ruled out separately.
    bool folder = it->is_directory(ec) && !it->is_symlink(ec);
    if (name.starts_with(".") || skip(name) ||
        static_cast<std::size_t>(it.depth()) + 1 > max_depth) {
      // Has to come before the next increment, which would otherwise go down into the refused
      // folder. A refused file has nothing below it and needs no such call.
      if (folder) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) visit(name, it->path());
  }
}

std::string count_phrase(std::uint64_t count, std::string_view noun) {
  return count_noun(count, noun);
}

// Why an empty listing is empty: sources hidden by ignore rules, compiled files only, sources of
// other languages, or nothing of any supported language.
std::vector<std::string> empty_listing_warnings(const std::filesystem::path& root,
                                                Language language,
                                                std::optional<Language> given_language) {
  std::vector<std::string> warnings;
  std::string shown = display_path(root);

  // Counts the language's sources with no ignore rules applied. The standard walk below counts
  // them again with the rules, and the difference is what the rules hide: 5 here and 2 there make
  // 3 hidden.
  std::uint64_t unfiltered = 0;
  walk_without_ignore_files(root, SIZE_MAX, is_build_output_name,
                            [&](std::string_view name, const auto&) {
                              if (has_extension_of(language, name)) ++unfiltered;
                            });
  std::uint64_t standard = 0;
  paths::Walker standard_walk(paths::repo_walk_default(root));
  while (std::optional<paths::WalkItem> item = standard_walk.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    if (!has_extension_of(language, item->entry.name())) continue;
    // The first walk did not enter build output folders, so files below them must not count here
    // either, or the difference would come out too small.
    bool in_output =
        paths::path_has_ignored_component(item->entry.relative, [](std::string_view folder) {
          // Takes the last piece of what it is given: "a/build" is tested as "build", and a name
          // without a slash is tested whole.
          std::size_t slash = folder.rfind('/');
          return is_build_output_name(slash == std::string_view::npos ? folder
                                                                      : folder.substr(slash + 1));
        });
    if (!in_output) ++standard;
  }
  // The counts are unsigned, so subtracting a larger `standard` would wrap round to a huge number.
  std::uint64_t hidden = unfiltered > standard ? unfiltered - standard : 0;
  std::uint64_t compiled = 0;
  std::map<std::string_view, std::uint64_t> others;
  // Hidden sources are explanation enough. Compiled files and other languages are looked for only
  // when nothing was hidden.
  if (hidden > 0) {
    warnings.push_back(fmt::format(
        "no source files were analyzed, but {} under {} {} excluded by ignore rules (.gitignore or "
        ".ignore files in "
        "this repository); the plan is empty because of them, not because there is nothing to port",
        count_phrase(hidden, fmt::format("{} file", display_name(language))), shown,
        hidden == 1 ? "is" : "are"));
  } else {
    // Nothing is refused by name here, so build output folders are searched too, though hidden
    // entries stay out. Four levels means that a/b/c/d.ext is still seen and anything deeper is
    // not.
    walk_without_ignore_files(
        root, 4, [](std::string_view) { return false; },
        [&](std::string_view name, const auto&) {
          std::optional<std::string_view> extension = file_extension(name);
          if (extension && is_compiled_extension(to_lower(*extension))) ++compiled;
        });
    if (compiled > 0) {
      warnings.push_back(fmt::format("no source files were found, only {}. {}",
                                     count_phrase(compiled, "compiled or packaged file"),
                                     kCompiledExplanation));
    }
    paths::Walker walk(paths::repo_walk_default(root));
    while (std::optional<paths::WalkItem> item = walk.next()) {
      if (item->error || item->entry.type != paths::EntryType::File) continue;
      for (Language other : kLanguages) {
        // A file counts for the first other language that claims its extension; the break at the
        // end of the loop body keeps it from being counted twice.
        if (other == language || !has_extension_of(other, item->entry.name())) continue;
        // Python files below folders with these names are not counted as sources of another
        // language.
        if (other == Language::Python) {
          bool skipped = false;
          std::string_view relative = item->entry.relative;
          std::size_t start = 0;
          // Splits the path at its slashes: "src/docs/a.py" gives "src", "docs" and "a.py", and
          // "docs" marks the file as skipped.
          for (;;) {
            std::size_t end = relative.find('/', start);
            std::string_view piece =
                relative.substr(start, end == std::string_view::npos ? end : end - start);
            for (std::string_view name :
                 {"node_modules", "venv", ".venv", "env", "__pycache__", "build", "dist",
                  "site-packages", ".tox", ".nox", "target", "fixtures", "examples", "docs"}) {
              skipped = skipped || piece == name;
            }
            if (end == std::string_view::npos) break;
            start = end + 1;
          }
          // Leaves the loop over languages, so the skipped file is not offered to the remaining
          // ones.
          if (skipped) break;
        }
        ++others[display_name(other)];
        break;
      }
    }
    if (!others.empty()) {
      std::vector<std::string> parts;
      for (const auto& [name, count] : others)
        parts.push_back(fmt::format("{} of {}", count_phrase(count, "file"), name));
      warnings.push_back(
          fmt::format("no {} source file was analyzed, but {} under {}: one repository is analyzed "
                      "as one language, and passing "
                      "`--lang` picks another",
                      display_name(language), join(parts, ", "), shown));
    }
  }
  // Reached with no warning so far, since each count above that would have caused one is zero.
  // When the caller gave the language, or one is detected after all, the list is returned empty.
  if (!given_language && hidden == 0 && compiled == 0 && others.empty() &&
      !detect_project_language(root)) {
    warnings.push_back(
        fmt::format("no source files of a supported language (TS/JS, Python, C, Go, Ruby, Java, "
                    "Kotlin, PHP, C#, PowerShell, "
                    "Swift) under {}",
                    shown));
  }
  return warnings;
}

}  // namespace

// Tries the readings from strict to loose. The bytes FE and FF do not occur in valid UTF-8, so
// UTF-16 text with a byte order mark cannot pass the first test.
SourceText decode_source_bytes(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return {std::string(bytes), false, true};
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]);
    auto b1 = static_cast<unsigned char>(bytes[1]);
    if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE)) {
      // The mark is cut off before decoding, and FE first means big-endian. If decoding fails,
      // control goes on to the lossy reading of all the bytes, mark included.
      if (auto text = decode_utf16(bytes.substr(2), b0 == 0xFE)) return {std::move(*text), false};
    }
  }
  return {utf8_lossy(bytes), true};
}

// Resolves the root again on every call; a caller reading many files can resolve it once and use
// the overload below.
std::optional<SourceText> read_source_text(const std::filesystem::path& root,
                                           std::string_view relative_path, std::string* refusal) {
  return read_source_text(paths::resolve_repo_root(root), relative_path, refusal);
}

// Returns nullopt when the file is absent or refused, and then writes the reason to `refusal`
// unless that is null. On success `refusal` is left as it was.
std::optional<SourceText> read_source_text(const paths::ResolvedRoot& root,
                                           std::string_view relative_path, std::string* refusal) {
  paths::RepoFileRead read =
      paths::read_repo_file_guarded(root, std::filesystem::path(relative_path));
  switch (read.kind) {
    case paths::RepoFileRead::Kind::Bytes:
      // Valid UTF-8, the common case, is kept as read rather than copied.
      if (is_valid_utf8(read.bytes)) return SourceText{std::move(read.bytes), false, true};
      return decode_source_bytes(read.bytes);
    case paths::RepoFileRead::Kind::Absent:
      if (refusal != nullptr) *refusal = Error::os(ENOENT).render();
      break;
    case paths::RepoFileRead::Kind::Refused:
      if (refusal != nullptr) *refusal = std::move(read.reason);
      break;
  }
  return std::nullopt;
}

// No result means that the file could not be read, with the reason in issue.unreadable.
// issue.lossy is set only for a file that was read. The two context wrappers receive the full path
// of the file being worked on.
std::optional<ScannedFile> analyze_scan_file(const paths::ResolvedRoot& resolved, Language language,
                                             const model::SourceFile& file, ReadIssue& issue) {
  const std::filesystem::path& root = resolved.root;
  std::string refusal;
  std::optional<SourceText> source =
      with_file_memory_context(FileAction::Reading, root / file.path,
                               [&] { return read_source_text(resolved, file.path, &refusal); });
  if (!source) {
    issue.unreadable = std::move(refusal);
    return std::nullopt;
  }
  issue.lossy = source->replaced;
  return with_parsing_context(root / file.path, [&] {
    // The text is moved into the parser, so source->text must not be read after this call.
    front_end::ParsedFile parsed =
        front_end::parse_file(language, file.path, std::move(source->text), source->verbatim);
    // The risks are taken from the parsed file before it is moved into the result below.
    model::FileRisks risks = front_end::scan_own_file_risks(language, parsed);
    return ScannedFile{std::move(risks), std::move(parsed)};
  });
}

// The id is the file's folder with its final slash, or the whole path for a file directly in the
// source or package folder. With src_dir "pkg/src", "pkg/src/net/http/a.py" has the rest
// "net/http/a.py" and the id "pkg/src/net/http/", while "pkg/src/a.py" is a unit by itself.
std::string unit_id_of(const model::SourceFile& file, const model::SourcePackage& package) {
  std::string_view path = file.path;
  // Requiring the slash after the prefix keeps src_dir "src" from claiming "src2/a.py".
  bool in_src = !package.src_dir.empty() && path.size() > package.src_dir.size() &&
                path.starts_with(package.src_dir) && path[package.src_dir.size()] == '/';
  std::string_view prefix =
      in_src ? std::string_view(package.src_dir) : std::string_view(package.dir);
  // The 1 skips the slash after the prefix. The min keeps substr from throwing when the path is no
  // longer than the prefix.
  std::string_view rest =
      prefix.empty() ? path : path.substr(std::min(path.size(), prefix.size() + 1));
  if (std::size_t slash = rest.rfind('/'); slash != std::string_view::npos)
    return escape_path_text(path.substr(0, path.size() - rest.size() + slash + 1));
  return escape_path_text(file.path);
}

void recount_statuses(model::Report& report) {
  model::Summary& s = report.summary;
  // Starts from zero, so the function can be called again after statuses have changed.
  s.ready = s.caution = s.blocked = s.keep = 0;
  for (const model::UnitReport& unit : report.units) {
    switch (unit.status) {
      case model::UnitStatus::Ready:
        ++s.ready;
        break;
      case model::UnitStatus::Caution:
        ++s.caution;
        break;
      case model::UnitStatus::Blocked:
        ++s.blocked;
        break;
      case model::UnitStatus::Keep:
        ++s.keep;
        break;
    }
  }
}

// Looks at whole folder names and leaves out the file's own: "arch/arm/io.c" matches, "arch/arm.c"
// does not.
bool has_arch_folder(std::string_view path) {
  std::size_t last = path.rfind('/');
  if (last == std::string_view::npos) return false;
  std::string_view folders = path.substr(0, last);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = folders.find('/', start);
    std::string_view piece =
        folders.substr(start, end == std::string_view::npos ? end : end - start);
    for (std::string_view arch :
         {"x86", "arm", "ppc", "sh4", "i386", "mips", "s390", "bfin", "amd64", "arm64", "riscv",
          "sparc", "alpha", "avr32", "x86_64", "aarch64", "powerpc", "loongarch"}) {
      if (piece == arch) return true;
    }
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

namespace {

// Adds what one source file holds to its unit (and to no other): its lines, loops, parse errors,
// runtimes, risks, notes on decoded inputs and the units, packages and externals it imports.
void add_source_file(std::vector<UnitDraft>& drafts, std::size_t index,
                     const model::SourceFile& file, const model::FileRisks& scan,
                     const std::vector<std::optional<std::size_t>>& unit_of_file,
                     const std::vector<ImportTarget>& targets, Language language,
                     const model::ProjectSources& sources) {
  // The file must belong to a unit, as this is read without a test. The caller passes files from a
  // draft's own list, which holds no tests.
  const std::size_t self = *unit_of_file[index];
  UnitDraft& unit = drafts[self];
  const std::string shown = escape_path_text(file.path);
  unit.loc += scan.loc;
  unit.loops += scan.loops;
  unit.parse_errors += scan.parse_errors;
  if (scan.parse_errors > 0) unit.parse_error_files.push_back(index);
  if (scan.parse_error_line != 0 &&
      (!unit.first_parse_error || std::get<0>(*unit.first_parse_error) > index))
    unit.first_parse_error = std::tuple{index, scan.parse_error_line, scan.parse_error_column};
  unit.platforms.insert(scan.runtimes.begin(), scan.runtimes.end());
  // Keeps the first three different places for a kind of risk; the tally's count is not limited by
  // this.
  auto add_sample = [](RiskTally& tally, std::string sample) {
    if (tally.samples.size() < 3 &&
        std::find(tally.samples.begin(), tally.samples.end(), sample) == tally.samples.end()) {
      tally.samples.push_back(std::move(sample));
    }
  };
  if (language == Language::C && has_arch_folder(file.path)) {
    RiskTally& tally = unit.risks[model::RiskKind::PlatformSpecific];
    ++tally.count;
    if (tally.samples.size() < 3) tally.samples.push_back(fmt::format("{}:1", shown));
  }
  for (const auto& [kind, lines] : scan.risk_lines) {
    RiskTally& tally = unit.risks[kind];
    tally.count += lines.size();
    for (std::uint32_t line : lines)
      add_sample(tally, fmt::format("{}:{}", shown, line));
  }
  for (const model::DecodedInput& input : scan.decoded_inputs) {
    unit.notes.push_back(
        fmt::format("{}: `{}` is decoded inside ({}, {}:{}): generated strings may miss cases "
                    "that depend on the decoded "
                    "content. Record real payloads with `--inputs`.",
                    input.function, input.param, input.decoder, shown, input.line));
  }
  for (std::size_t k = 0; k < scan.imports.size(); ++k) {
    const model::ImportRef& import = scan.imports[k];
    // Type-only imports and those marked from_name are left out of the external and unresolved
    // counts below, but they still create dependencies on units and workspace packages.
    bool counted = !import.type_only && !import.from_name;
    const ImportTarget& target = targets[k];
    if (auto* internal = std::get_if<model::ImportInternal>(&target)) {
      // A file without a unit, such as a test, and a file of the same unit add no dependency.
      if (auto other = unit_of_file[internal->file]; other && *other != self)
        unit.internal_deps.insert(*other);
    } else if (auto* workspace = std::get_if<TargetWorkspace>(&target)) {
      // Compares names, so an import of the unit's own package is dropped.
      if (workspace->package != sources.packages[unit.package].name)
        unit.workspace_deps.insert(workspace->package);
    } else if (auto* external = std::get_if<model::ImportExternal>(&target)) {
      if (counted) unit.external_deps.insert(external->name);
    } else if (std::holds_alternative<model::ImportUnknown>(target)) {
      if (counted) ++unit.unresolved_imports;
    }
  }
}

// For each unit, whether it runs on Node itself or through the units it imports (`deps`, each
// unit's internal imports).
std::vector<bool> units_reaching_node(const std::vector<UnitDraft>& drafts,
                                      const std::vector<std::vector<std::size_t>>& deps) {
  std::vector<bool> reaches_node(drafts.size(), false);
  for (std::size_t u = 0; u < drafts.size(); ++u)
    reaches_node[u] = drafts[u].platforms.contains(model::Runtime::Node);
  // Repeats until a pass changes nothing. If a imports b, b imports c and only c uses Node, the
  // first pass marks b, the second marks a and the third stops. Flags only go from false to true,
  // so the loop also ends when units import each other.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t u = 0; u < drafts.size(); ++u) {
      if (reaches_node[u]) continue;
      for (std::size_t dep : deps[u]) {
        if (reaches_node[dep]) {
          reaches_node[u] = changed = true;
          break;
        }
      }
    }
  }
  return reaches_node;
}

// The packages with a unit that reaches Node inside their sources.
std::set<std::size_t> node_bound_packages(const std::vector<UnitDraft>& drafts,
                                          const model::ProjectSources& sources,
                                          const std::vector<bool>& reaches_node) {
  std::set<std::size_t> node_bound;
  // Each package's source folder as ids spell it, with the "/" after it, made once.
  std::vector<std::optional<std::string>> src_prefix(sources.packages.size());
  for (std::size_t u = 0; u < drafts.size(); ++u) {
    // One such unit settles its package, so the others need no look.
    if (!reaches_node[u] || node_bound.contains(drafts[u].package)) continue;
    const model::SourcePackage& package = sources.packages[drafts[u].package];
    std::optional<std::string>& prefix = src_prefix[drafts[u].package];
    if (!prefix) prefix = escape_path_text(package.src_dir) + "/";
    // A unit outside the source folder does not bind its package to Node. A package without a
    // source folder is bound by any of its units.
    if (package.src_dir.empty() || drafts[u].id.starts_with(*prefix))
      node_bound.insert(drafts[u].package);
  }
  return node_bound;
}

// The report's packages that hold units, in dependency order with those in cycles last, and the
// count of all packages.
void add_package_reports(model::Report& report, const model::ProjectSources& sources,
                         const std::vector<std::uint64_t>& package_tests,
                         const std::set<std::size_t>& node_bound, unsigned threads) {
  const std::size_t package_count = sources.packages.size();
  std::vector<std::vector<std::size_t>> package_deps(package_count);
  for (std::size_t p = 0; p < package_count; ++p) {
    std::set<std::size_t> found;
    auto add = [&](const std::vector<std::string>& names) {
      for (const std::string& name : names) {
        // Names that match no package here are ignored, as are references to the package itself.
        // Where several packages share a name, the last one stands for it.
        std::optional<std::size_t> last;
        for (std::size_t q = 0; q < package_count; ++q) {
          if (sources.packages[q].name == name) last = q;
        }
        if (last && *last != p) found.insert(*last);
      }
    };
    add(sources.packages[p].dependencies);
    add(sources.packages[p].dev_dependencies);
    package_deps[p].assign(found.begin(), found.end());
  }
  std::vector<std::size_t> order;
  std::vector<bool> taken(package_count, false);
  // Each round takes the first package whose dependencies are all taken, then starts again from
  // the top, which keeps the listing's order where there is a choice. If package 0 needs package 2
  // and the others need nothing, the order is 1, 2, 0.
  for (bool picked = true; picked;) {
    picked = false;
    for (std::size_t p = 0; p < package_count; ++p) {
      if (taken[p]) continue;
      bool ready = std::all_of(package_deps[p].begin(), package_deps[p].end(),
                               [&](std::size_t d) { return taken[d]; });
      if (ready) {
        taken[p] = picked = true;
        order.push_back(p);
        break;
      }
    }
  }
  // What is left is in a cycle or depends on one, and follows in the listing's order.
  for (std::size_t p = 0; p < package_count; ++p) {
    if (!taken[p]) order.push_back(p);
  }
  // The units of each package name, in the report's order: packages of one name share them.
  std::unordered_map<std::string_view, std::vector<const std::string*>> units_named;
  // The map holds pointers to the ids in report.units, so that vector must not change until the
  // copies below are made.
  for (const model::UnitReport& unit : report.units)
    units_named[unit.package].push_back(&unit.id);
  std::vector<const std::vector<const std::string*>*> units_of_entry;
  for (std::size_t p : order) {
    const model::SourcePackage& package = sources.packages[p];
    auto named = units_named.find(package.name);
    // A package without units gets no entry, which also leaves no gap in the order numbers.
    if (named == units_named.end()) continue;
    model::PackageReport entry{.name = package.name,
                               .dir = escape_path_text(package.dir),
                               .runtime = node_bound.contains(p) ? "node" : "portable",
                               .test_files = package_tests[p]};
    for (std::size_t d : package_deps[p])
      entry.workspace_deps.push_back(sources.packages[d].name);
    // Read before the entry is added, so numbering starts at 1.
    entry.order = report.packages.size() + 1;
    report.packages.push_back(std::move(entry));
    // Entry e here belongs to report.packages[e]; this holds because the report comes in without
    // packages. The map is not added to any more, so the pointers stay good.
    units_of_entry.push_back(&named->second);
  }
  // Packages of one name each hold a copy of all its units: a tree of many copies of one
  // package copies many ids, so the packages take theirs side by side.
  for_each_index(
      report.packages.size(), {.threads = threads, .byte_budget = 0},
      [](std::size_t) -> std::uint64_t { return 0; },
      [&](std::size_t e) {
        std::vector<std::string>& units = report.packages[e].units;
        units.reserve(units_of_entry[e]->size());
        for (const std::string* id : *units_of_entry[e])
          units.push_back(*id);
      });
  report.summary.packages = package_count;
}

// The external dependencies of the units to port, those that fit best and are used most first.
void add_dependency_rows(model::Report& report, Language language) {
  // Counts units, not imports. Statuses must be set by now, because units to keep are left out.
  std::map<std::string, std::uint64_t> used_by;
  for (const model::UnitReport& unit : report.units) {
    if (unit.status == model::UnitStatus::Keep) continue;
    for (const std::string& name : unit.external_deps)
      ++used_by[name];
  }
  for (const auto& [name, count] : used_by)
    report.dependencies.push_back(dependency_row(language, name, count));
  // The map gave the rows in order of name, and the stable sort keeps that order among rows of
  // equal fit and use.
  std::stable_sort(report.dependencies.begin(), report.dependencies.end(),
                   [](const model::DependencyReport& a, const model::DependencyReport& b) {
                     int ra = model::fit_rank(a.fit);
                     int rb = model::fit_rank(b.fit);
                     if (ra != rb) return ra < rb;
                     return a.used_by > b.used_by;
                   });
}

// The runs each thread gets when the imports of a large tree are resolved: more runs even out
// the threads, fewer share more of each run's caches. A run takes at least kFewestResolvedPerRun
// files unless that leaves a thread without one.
constexpr std::size_t kResolveRunsPerThread = 4;
constexpr std::size_t kFewestResolvedPerRun = 256;

// The targets of each scanned file's imports, in the order of its imports. The files are
// resolved side by side in runs of neighbouring files, each run with caches of its own (the
// files of one folder share their path aliases); every resolution gives the same target
// whatever was resolved before it.
std::vector<std::vector<ImportTarget>> resolve_imports(
    const std::filesystem::path& root, const model::ProjectSources& sources,
    const model::FileTable& files, const std::vector<std::optional<model::FileRisks>>& results,
    Language language, unsigned threads) {
  const std::size_t count = sources.files.size();
  std::vector<std::vector<ImportTarget>> targets(count);
  // With 8 threads, 10000 files give min(10000, 32, max(8, 39)) = 32 runs, and 1000 files give
  // max(8, 3) = 8. With no files there is still one run, whose range is empty.
  const std::size_t runs = std::max<std::size_t>(
      1, std::min({count, std::size_t{threads} * kResolveRunsPerThread,
                   std::max<std::size_t>(threads, count / kFewestResolvedPerRun)}));
  for_each_index(
      runs, {.threads = threads, .byte_budget = 0}, [](std::size_t) { return 0; },
      [&](std::size_t run) {
        ResolutionContext resolution{
            .language = language, .files = &files, .sources = &sources, .root = root};
        // Neighbouring runs share their bounds, so each file falls in exactly one: 10 files in 3
        // runs are split as 0-3, 3-6 and 6-10, end not included.
        for (std::size_t i = run * count / runs; i < (run + 1) * count / runs; ++i) {
          // A file without a result keeps an empty list, so the indexes still match those of the
          // files.
          if (!results[i]) continue;
          targets[i].reserve(results[i]->imports.size());
          for (const model::ImportRef& import : results[i]->imports)
            targets[i].push_back(
                resolve_unit_imports(resolution, sources.files[i].path, import.specifier));
        }
      });
  return targets;
}

}  // namespace

// Groups the files into units and numbers these in the order their first files are listed. Test
// files belong to no unit, and their entry in unit_of_file stays empty.
UnitCut cut_units(const model::ProjectSources& sources, unsigned threads,
                  std::vector<std::string> unit_ids) {
  const std::size_t file_count = sources.files.size();
  UnitCut cut;
  cut.files.reserve(file_count);
  for (std::size_t i = 0; i < file_count; ++i)
    cut.files[sources.files[i].path] = i;

  // The ids not given are worked out side by side, in runs of neighbouring files.
  std::vector<std::string> ids = std::move(unit_ids);
  // Given ids are used only when there is one for each file; a list of any other length is dropped
  // and all ids are worked out here.
  if (ids.size() != file_count) {
    ids.assign(file_count, std::string());
    // Rounds up, so a part run still counts, and uses at least one run but no more than the
    // threads when there are any.
    const std::size_t id_runs = std::max<std::size_t>(
        1, std::min<std::size_t>(threads, (file_count + kIdsPerRun - 1) / kIdsPerRun));
    for_each_index(
        id_runs, {.threads = threads, .byte_budget = 0}, [](std::size_t) { return 0; },
        [&](std::size_t run) {
          for (std::size_t i = run * file_count / id_runs; i < (run + 1) * file_count / id_runs;
               ++i) {
            const model::SourceFile& file = sources.files[i];
            if (file.kind != model::FileKind::Test)
              ids[i] = unit_id_of(file, sources.packages[file.package]);
          }
        });
  }
  // Each unit is numbered by its first file, whose id it takes.
  cut.unit_of_file.resize(file_count);
  std::vector<std::size_t> first_file;
  {
    // The map's keys are views into `ids`. The block ends the map's life before the ids are moved
    // out below.
    std::unordered_map<std::string_view, std::size_t> unit_of_id;
    unit_of_id.reserve(file_count);
    for (std::size_t i = 0; i < file_count; ++i) {
      if (sources.files[i].kind == model::FileKind::Test) continue;
      // The number offered is the count of units so far, used only if the id is new: "a/", "b/",
      // "a/" become units 0, 1, 0.
      auto [found, added] = unit_of_id.try_emplace(ids[i], first_file.size());
      if (added) first_file.push_back(i);
      cut.unit_of_file[i] = found->second;
    }
  }
  cut.units.reserve(first_file.size());
  for (std::size_t i : first_file)
    cut.units.push_back(CutUnit{.id = std::move(ids[i]), .package = sources.files[i].package});
  // Going through the files in order leaves each unit's list in the listing's order.
  for (std::size_t i = 0; i < file_count; ++i) {
    if (!cut.unit_of_file[i]) continue;
    CutUnit& unit = cut.units[*cut.unit_of_file[i]];
    unit.files.push_back(i);
    if (sources.files[i].kind == model::FileKind::Ui) unit.has_ui = true;
  }
  // Each unit has an id of its own, so the order is the same whatever sorts it.
  cut.by_id.resize(cut.units.size());
  // Holds unit numbers in the order of their ids: for unit 0 "b/" and unit 1 "a/" it ends as 1, 0.
  // The units themselves keep their numbers, which unit_of_file relies on.
  std::iota(cut.by_id.begin(), cut.by_id.end(), std::size_t{0});
  std::sort(cut.by_id.begin(), cut.by_id.end(),
            [&](std::size_t a, std::size_t b) { return cut.units[a].id < cut.units[b].id; });
  return cut;
}

// Moves the ids and file lists out of cut.units, so from here on they are to be read from
// cut.drafts. The flag makes a second call do nothing; without it the drafts would be rebuilt from
// the emptied units.
void draft_units(UnitCut& cut) {
  if (cut.drafted) return;
  cut.drafts.clear();
  cut.drafts.reserve(cut.units.size());
  for (CutUnit& unit : cut.units)
    cut.drafts.push_back(UnitDraft{.id = std::move(unit.id),
                                   .files = std::move(unit.files),
                                   .package = unit.package,
                                   .has_ui = unit.has_ui});
  cut.drafted = true;
}

model::Report scan_repository_units(const std::filesystem::path& root,
                                    const model::ProjectSources& sources,
                                    const std::vector<std::optional<model::FileRisks>>& results,
                                    Language language, std::optional<Language> given_language,
                                    unsigned threads, std::vector<std::string> unit_ids) {
  UnitCut cut = cut_units(sources, threads, std::move(unit_ids));
  return scan_repository_units(root, sources, results, language, given_language, threads, cut);
}

model::Report scan_repository_units(const std::filesystem::path& root,
                                    const model::ProjectSources& sources,
                                    const std::vector<std::optional<model::FileRisks>>& results,
                                    Language language, std::optional<Language> given_language,
                                    unsigned threads, UnitCut& cut) {
  model::Report report;
  report.language = language;
  const std::size_t file_count = sources.files.size();
  const model::FileTable& files = cut.files;
  draft_units(cut);
  std::vector<UnitDraft>& drafts = cut.drafts;
  const std::vector<std::optional<std::size_t>>& unit_of_file = cut.unit_of_file;

  // The room for the units' records is made beside the steps before they are rated.
  std::vector<model::UnitReport> units;
  // The task writes to `units` by reference, so nothing else may touch that vector before the wait
  // further down.
  SideTask units_room([&units, count = drafts.size()] { units.resize(count); },
                      threads > 1 && drafts.size() >= kFewestBeside);

  // Adding up files.
  std::vector<std::uint64_t> package_tests(sources.packages.size(), 0);
  std::vector<std::vector<ImportTarget>> targets =
      resolve_imports(root, sources, files, results, language, threads);
  auto package_named = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t p = 0; p < sources.packages.size(); ++p) {
      if (sources.packages[p].name == name) return p;
    }
    return std::nullopt;
  };
  for (std::size_t i = 0; i < file_count; ++i) {
    const model::SourceFile& file = sources.files[i];
    // Counts by kind come before the test for a result, so unreadable files are included in them.
    switch (file.kind) {
      case model::FileKind::Source:
        ++report.summary.source_files;
        break;
      case model::FileKind::Test:
        ++report.summary.test_files;
        break;
      case model::FileKind::Ui:
        ++report.summary.ui_files;
        break;
    }
    // An unreadable file is noted on its unit, if it has one, and adds no lines or risks.
    if (!results[i]) {
      if (unit_of_file[i]) ++drafts[*unit_of_file[i]].unreadable_files;
      continue;
    }
    const model::FileRisks& scan = *results[i];
    // The summary counts files with parse errors, whereas a unit adds up the errors themselves.
    if (scan.parse_errors > 0) ++report.summary.parse_errors;

    if (file.kind == model::FileKind::Test) {
      ++package_tests[file.package];
      // Sets make a test count once for a unit or package, even if it imports several files of it.
      std::set<std::size_t> units;
      std::set<std::size_t> packages;
      for (const ImportTarget& target : targets[i]) {
        if (auto* internal = std::get_if<model::ImportInternal>(&target)) {
          if (unit_of_file[internal->file]) units.insert(*unit_of_file[internal->file]);
        } else if (auto* workspace = std::get_if<TargetWorkspace>(&target)) {
          if (auto p = package_named(workspace->package)) packages.insert(*p);
        }
      }
      for (std::size_t u : units)
        ++drafts[u].direct_tests;
      for (std::size_t p : packages) {
        // The test's own package was already counted above.
        if (p != file.package) ++package_tests[p];
      }
      continue;
    }
    report.summary.loc += scan.loc;
  }
  // Each unit takes in its own source files, in the listing's order, side by side with the
  // other units.
  for_each_in_runs(drafts.size(), threads, [&](std::size_t u) {
    // Files without a result are passed over here; the loop above has already counted them as
    // unreadable.
    for (std::size_t i : drafts[u].files) {
      if (results[i])
        add_source_file(drafts, i, sources.files[i], *results[i], unit_of_file, targets[i],
                        language, sources);
    }
  });

  // Nothing reads the import targets past this point: they are freed beside the rest.
  SideTask release_targets(
      [gone = std::move(targets)]() mutable { const auto freed = std::move(gone); },
      threads > 1 && file_count >= kFewestBeside);
  // Fan-in and waves: each unit's imports are listed side by side, then counted on the units
  // they import.
  std::vector<std::vector<std::size_t>> deps(drafts.size());
  for_each_in_runs(
      drafts.size(), threads,
      [&](std::size_t u) {
        deps[u].assign(drafts[u].internal_deps.begin(), drafts[u].internal_deps.end());
      },
      kFewestQuickPieces);
  // Adds one for each importing unit. This stays on one thread because several units may raise the
  // count of the same dependency.
  for (const std::vector<std::size_t>& unit_deps : deps) {
    for (std::size_t dep : unit_deps)
      ++drafts[dep].fan_in;
  }
  Waves waves = order_units_in_waves(deps);

  // Node reach and package runtime.
  const std::vector<bool> reaches_node = units_reaching_node(drafts, deps);
  const std::set<std::size_t> node_bound = node_bound_packages(drafts, sources, reaches_node);

  // Rating and ordering units.
  ClassifyView view{.language = language,
                    .sources = &sources,
                    .drafts = &drafts,
                    .package_tests = &package_tests,
                    .reaches_node = &reaches_node,
                    .node_bound_packages = &node_bound,
                    .waves = &waves};
  // Each unit is rated straight into its place in the order of the ids.
  units_room.wait();
  // The wait above has ended the resize, so the vector now has one record for each draft and can
  // be moved.
  report.units = std::move(units);
  // `k` is a place in the order of ids and by_id[k] the unit's number, so the report comes out
  // sorted whichever thread finishes first.
  for_each_in_runs(drafts.size(), threads,
                   [&](std::size_t k) { report.units[k] = classify_unit(cut.by_id[k], view); });
  // `view` points at `waves`, so this move may only follow the rating of every unit, and `view`
  // must not be used after it.
  SideTask release_waves(
      [gone_deps = std::move(deps), gone_waves = std::move(waves)]() mutable {
        const auto freed_deps = std::move(gone_deps);
        const auto freed_waves = std::move(gone_waves);
      },
      threads > 1 && drafts.size() >= kFewestBeside);
  // The statuses come from the rating just done. The package and dependency rows below also read
  // the rated units, so they have to follow it.
  recount_statuses(report);
  report.summary.units = report.units.size();

  // Packages in dependency order, cycles last.
  add_package_reports(report, sources, package_tests, node_bound, threads);
  // Only an empty listing gets these warnings, so the extra walks of the tree cost nothing in the
  // usual case.
  if (file_count == 0) report.warnings = empty_listing_warnings(root, language, given_language);

  // Dependencies.
  add_dependency_rows(report, language);
  // Both freeing tasks are finished before the report is handed back.
  release_targets.wait();
  release_waves.wait();
  return report;
}

}  // namespace zelvane::analyze
